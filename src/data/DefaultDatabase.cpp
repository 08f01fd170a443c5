// The search for the service's default database: registry key, program folder,
// configuration file, database folder.
#include "data/DefaultDatabase.h"

#include <exception>
#include <optional>
#include <string_view>

#include "platform/IniFile.h"
#include "platform/Registry.h"

namespace {

constexpr std::string_view kServiceKey = "System\\CurrentControlSet\\Services\\DIZAVUV";

// The program of a service command line as services write it: a quoted path (which may
// hold blanks) or the text up to the first blank, either followed by arguments.
std::string_view ProgramOf(std::string_view imagePath) {
  while (!imagePath.empty() && (imagePath.front() == ' ' || imagePath.front() == '\t')) imagePath.remove_prefix(1);
  if (!imagePath.empty() && imagePath.front() == '"') {
    imagePath.remove_prefix(1);
    return imagePath.substr(0, imagePath.find('"'));
  }
  return imagePath.substr(0, imagePath.find_first_of(" \t"));
}

}  // namespace

std::string GetServiceDirectory() { return GetServiceDirectory(platform::RegistryFileName()); }

std::string GetServiceDirectory(const std::string& registryFileName) {
  try {
    platform::RegistryKey key;
    if (!key.OpenReadOnly(kServiceKey, registryFileName)) return {};
    const std::optional<std::string> imagePath = key.ReadString("ImagePath");
    if (!imagePath) return {};
    // A bare program name says nothing about where the service lives; taking it as the
    // root folder would read an unrelated "/rarido.ini".
    const std::string_view program = ProgramOf(*imagePath);
    const size_t lastSeparator = program.rfind('/');
    if (lastSeparator == std::string_view::npos) return {};
    return std::string(program.substr(0, lastSeparator + 1));
  } catch (const std::exception&) {
    return {};
  }
}

std::string GetDefaultDatabasePath() { return GetDefaultDatabasePath(platform::RegistryFileName()); }

std::string GetDefaultDatabasePath(const std::string& registryFileName) {
  try {
    const std::string serviceDirectory = GetServiceDirectory(registryFileName);
    if (serviceDirectory.empty()) return {};
    platform::IniFile configuration;
    if (!configuration.Load(serviceDirectory + "rarido.ini")) return {};
    std::string folder = configuration.ReadString("Dozo", "Path", "");
    if (folder.empty() || folder == "/") return {};
    if (folder.back() != '/') folder += '/';
    return folder + "dozo.abs";
  } catch (const std::exception&) {
    return {};
  }
}
