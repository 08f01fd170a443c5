// UTF-16 to UTF-8, the code page through the platform's conversion.
#include "tools/common/Utf8.h"

#include <cstdint>

#include "platform/Locale.h"

namespace tools {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

std::string WideToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      AppendUtf8(out, 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
      ++i;
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, c);
    }
  }
  return out;
}

std::string AnsiToUtf8(std::string_view text) {
  // Plain ASCII, by far the most common case, needs no conversion.
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return WideToUtf8(platform::AnsiToWide(text));
  }
  return std::string(text);
}

std::u16string Utf8ToWide(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The length the lead byte announces and the smallest code point that needs it, so
    // that overlong forms are refused like any other malformed sequence.
    const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    char32_t c = kReplacement;
    int used = 1;
    if (length == 1) {
      c = lead;
    } else if (length > 1 && i + static_cast<size_t>(length) <= text.size()) {
      char32_t value = lead & (0x7F >> length);
      bool valid = true;
      for (int k = 1; k < length && valid; ++k) {
        const auto next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
        valid = (next & 0xC0) == 0x80;
        value = (value << 6) | (next & 0x3F);
      }
      if (valid && value >= kSmallest[length] && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF)) {
        c = value;
        used = length;
      }
    }
    if (c >= 0x10000) {
      out += char16_t(0xD800 + ((c - 0x10000) >> 10));
      out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += char16_t(c);
    }
    i += static_cast<size_t>(used);
  }
  return out;
}

std::string Utf8ToAnsi(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return platform::WideToAnsi(Utf8ToWide(text));
  }
  return std::string(text);
}

std::string QuotedName(std::string_view name) {
  // Appended rather than added up: GCC 12 at -O3 sees a false overlap in "'" + temporary.
  std::string quoted(1, '\'');
  quoted += AnsiToUtf8(name);
  quoted += '\'';
  return quoted;
}

}  // namespace tools
