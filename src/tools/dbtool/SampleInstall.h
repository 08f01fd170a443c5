// install-sample: lays out under one folder what the browser finds where the mail filter
// service is installed, so that the browser can be tried without the service: a registry
// stand-in file with the service's key, the service's folder with its configuration
// file naming the database folder, and a generated whitelist database "dozo.abs" there.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace dbtool {

struct InstallSampleOptions {
  std::string Folder;
  int64_t Rows = 1000;
  uint64_t Seed = 1;
};

// Writes DIR/registry.ini, DIR/service/rarido.ini and DIR/data/dozo.abs (which must not
// exist yet); progress of a long generation goes to `progress`. Answers the line that
// points the browser at the stand-in: "DOZO_REGISTRY=<absolute path of registry.ini>".
std::string InstallSample(const InstallSampleOptions& options, std::FILE* progress);

}  // namespace dbtool
