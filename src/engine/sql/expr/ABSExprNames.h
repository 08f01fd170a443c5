// Names of fields, tables and aliases compare case-insensitively with the locale's upper
// casing, as the engine's definitions compare them.
#pragma once

#include <string_view>

bool SameName(std::string_view left, std::string_view right);
