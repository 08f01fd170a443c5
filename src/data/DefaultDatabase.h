// Where the mail filter service keeps its whitelist database, so that the browser can
// offer it without a file dialog. The service's registry key names its program; the
// program's folder holds the service's configuration file "rarido.ini", whose "Path"
// in section "Dozo" is the folder of "dozo.abs". Nothing here fails: whatever is
// missing or unreadable on the way means there is no default database (empty result).
#pragma once

#include <string>

// The folder of the service's program, with a trailing "/", from the registry value
// "ImagePath" of the service's key. Empty when the key or value is missing, or the value
// names no folder. The registry file defaults to platform::RegistryFileName().
std::string GetServiceDirectory();
std::string GetServiceDirectory(const std::string& registryFileName);

// The default database's full path, or empty when the service folder is unknown, its
// "rarido.ini" is missing or unreadable, or its "Path" is empty or "/".
std::string GetDefaultDatabasePath();
std::string GetDefaultDatabasePath(const std::string& registryFileName);
