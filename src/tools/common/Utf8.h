// Text as the command-line tools print it: UTF-8, whatever the engine stores. Narrow texts (table
// names, CHAR and STRING fields, MEMO values) are in the engine's code page and are
// converted through it; wide texts are UTF-16, whose unpaired surrogates become U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace tools {

std::string WideToUtf8(std::u16string_view text);
std::string AnsiToUtf8(std::string_view text);
// A stored name for a message: 'NAME', in UTF-8.
std::string QuotedName(std::string_view name);

}  // namespace tools
