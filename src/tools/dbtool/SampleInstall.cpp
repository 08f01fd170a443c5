// The sample keeps the service's conventions: the registry key's ImagePath is written
// the way service installers write it (the program's path in quotes, then arguments),
// and the configuration file's Path names the database folder with a trailing separator.
#include "tools/dbtool/SampleInstall.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "platform/IniFile.h"
#include "tools/dbtool/CommandLine.h"
#include "tools/dbtool/WhitelistDatabase.h"

namespace dbtool {

namespace {

constexpr const char* kServiceKey = "System\\CurrentControlSet\\Services\\DIZAVUV";

void WriteIni(const std::string& path, const char* section, const char* key, const std::string& value) {
  platform::IniFile file;
  if (!file.Load(path)) throw std::runtime_error("cannot read '" + path + "': " + std::strerror(file.Error()));
  file.WriteString(section, key, value);
  if (!file.Save(path)) throw std::runtime_error("cannot write '" + path + "': " + std::strerror(file.Error()));
}

}  // namespace

std::string InstallSample(const InstallSampleOptions& options, std::FILE* progress) {
  namespace fs = std::filesystem;
  const fs::path root = fs::absolute(options.Folder).lexically_normal();
  const fs::path service = root / "service";
  const fs::path data = root / "data";
  std::error_code error;
  for (const fs::path& folder : {service, data}) {
    fs::create_directories(folder, error);
    if (error) throw std::runtime_error("cannot create '" + folder.string() + "': " + error.message());
  }

  CreateWhitelistOptions whitelist;
  whitelist.Database.File = (data / "dozo.abs").string();
  whitelist.Database.PageSize = 8112;
  whitelist.Database.PagesPerExtent = 16;
  whitelist.Rows = options.Rows;
  whitelist.Seed = options.Seed;
  CreateWhitelist(whitelist, progress);

  const fs::path registry = root / "registry.ini";
  WriteIni(service.string() + "/rarido.ini", "Dozo", "Path", data.string() + "/");
  WriteIni(registry.string(), kServiceKey, "ImagePath", "\"" + (service / "dizavuv").string() + "\" --service");
  return "DOZO_REGISTRY=" + registry.string();
}

}  // namespace dbtool
