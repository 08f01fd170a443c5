// Small helpers shared by the codec tests: the native code of an engine exception, and
// a scope in which the temporary folder is a test's own folder.
#pragma once

#include <cstdlib>
#include <string>

#include "support/RaisedCode.h"

namespace codec_test {

// The codec tests name it inside their own namespace.
using ::CodeOf;

// Points TMPDIR at `path` for one scope, so that temporary files can be looked for.
class ScopedTmpDir {
 public:
  explicit ScopedTmpDir(const std::string& path) {
    const char* old = std::getenv("TMPDIR");
    FHad = old != nullptr;
    if (FHad) FOld = old;
    ::setenv("TMPDIR", path.c_str(), 1);
  }
  ~ScopedTmpDir() {
    if (FHad) {
      ::setenv("TMPDIR", FOld.c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  ScopedTmpDir(const ScopedTmpDir&) = delete;
  ScopedTmpDir& operator=(const ScopedTmpDir&) = delete;

 private:
  bool FHad = false;
  std::string FOld;
};

}  // namespace codec_test
