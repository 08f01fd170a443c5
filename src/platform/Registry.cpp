// The registry stand-in: the whole file is read when a key is opened, so that a key
// reads consistently however the file changes afterwards.
#include "platform/Registry.h"

#include <cstdlib>

namespace platform {

namespace {

constexpr const char* kDefaultRegistryFile = "/etc/dozo/registry.ini";

std::string_view TrimBackslashes(std::string_view key) {
  while (!key.empty() && key.front() == '\\') key.remove_prefix(1);
  while (!key.empty() && key.back() == '\\') key.remove_suffix(1);
  return key;
}

}  // namespace

std::string RegistryFileName() {
  const char* name = std::getenv("DOZO_REGISTRY");
  return name != nullptr && *name != '\0' ? name : kDefaultRegistryFile;
}

bool RegistryKey::OpenReadOnly(std::string_view key, const std::string& fileName) {
  FKey.clear();
  FError = 0;
  const std::string_view path = TrimBackslashes(key);
  if (!FFile.Load(fileName)) {
    FError = FFile.Error();
    return false;
  }
  if (path.empty() || !FFile.SectionExists(path)) return false;
  FKey = path;
  return true;
}

std::optional<std::string> RegistryKey::ReadString(std::string_view name) const {
  if (!IsOpen()) return std::nullopt;
  return FFile.Read(FKey, name);
}

}  // namespace platform
