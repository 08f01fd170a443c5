// The part of the Windows registry that the browser reads: string values of keys under
// HKEY_LOCAL_MACHINE, read only. Linux has no registry, so an INI file stands in for it:
// each section is a key path under HKEY_LOCAL_MACHINE ("System\CurrentControlSet\..."),
// each key in it a value name. Key paths and value names are matched ignoring ASCII case,
// as the registry does. The browser uses it only to find the mail filter service.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/IniFile.h"

namespace platform {

// The stand-in file: $DOZO_REGISTRY when set and not empty, else /etc/dozo/registry.ini.
std::string RegistryFileName();

// One key of HKEY_LOCAL_MACHINE, opened for reading.
class RegistryKey {
 public:
  // Opens the key (backslash-separated path; leading and trailing backslashes do not
  // count) in the stand-in file. False when the file cannot be read (Error() tells why)
  // or has no such key, a missing file included (Error() 0); never creates anything.
  bool OpenReadOnly(std::string_view key, const std::string& fileName = RegistryFileName());
  bool IsOpen() const noexcept { return !FKey.empty(); }
  int Error() const noexcept { return FError; }

  // The value's text, or nothing when the key is not open or has no such value.
  std::optional<std::string> ReadString(std::string_view name) const;

 private:
  IniFile FFile;
  std::string FKey;
  int FError = 0;
};

}  // namespace platform
