// Text as the command-line tools print and read it: UTF-8, whatever the engine stores. Narrow texts (table
// names, CHAR and STRING fields, MEMO values) are in the engine's code page and are
// converted through it; wide texts are UTF-16, whose unpaired surrogates become U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace tools {

std::string WideToUtf8(std::u16string_view text);
std::string AnsiToUtf8(std::string_view text);
// What the user typed (UTF-8; a byte that starts no valid sequence becomes U+FFFD) in the
// engine's code page, whose missing characters become '?'.
std::u16string Utf8ToWide(std::string_view text);
std::string Utf8ToAnsi(std::string_view text);
// A stored name for a message: 'NAME', in UTF-8.
std::string QuotedName(std::string_view name);

}  // namespace tools
