// Message composition of the engine's exceptions. Building an exception never fails:
// a format that cannot be filled falls back to the format text itself.
#include "engine/types/ABSExcept.h"

#include <array>
#include <cstdio>

namespace {

constexpr std::string_view kNativeErrorSuffix = " - Native error: ";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Pads `body` to `width`; left-aligned text is always padded with spaces on the right, and `pad`
// is used only on the left. A body already at least `width` long is appended as it stands.
void AppendPadded(std::string& out, std::string_view body, bool leftAlign, char pad, size_t width) {
  if (body.size() >= width) {
    out += body;
  } else if (leftAlign) {
    out += body;
    out.append(width - body.size(), ' ');
  } else {
    out.append(width - body.size(), pad);
    out += body;
  }
}

// Renders one integer conversion with C's rules for precision and zero padding.
std::string RenderInteger(int64_t value, char conversion, int precision) {
  // The magnitude is negated in unsigned arithmetic, so the most negative 64-bit value still
  // yields its digits. 'u' and 'x' keep only the low 32 bits: -1 with 'x' renders "ffffffff".
  const bool negative = conversion == 'd' && value < 0;
  uint64_t magnitude = conversion == 'd' ? (negative ? uint64_t(0) - uint64_t(value) : uint64_t(value))
                                         : uint64_t(uint32_t(value));
  std::array<char, 32> buf{};
  int n = std::snprintf(buf.data(), buf.size(), conversion == 'x' ? "%llx" : "%llu",
                        static_cast<unsigned long long>(magnitude));
  std::string digits(buf.data(), size_t(n));
  if (precision >= 0 && digits.size() < size_t(precision)) digits.insert(0, size_t(precision) - digits.size(), '0');
  // This follows C's rule that precision 0 prints nothing for the value 0, so "%.0d" with 0 gives
  // an empty body.
  if (precision == 0 && magnitude == 0) digits.clear();
  return negative ? "-" + digits : digits;
}

// Both code patterns fit the 24-byte buffer for any int32. For code 42, "%.5d" gives "00042" and
// "%5d" gives "   42".
std::string FormatCode(const char* pattern, int32_t code) {
  std::array<char, 24> buf{};
  int n = std::snprintf(buf.data(), buf.size(), pattern, code);
  return std::string(buf.data(), size_t(n));
}

}  // namespace

bool ABSFormat(std::string_view format, std::initializer_list<TABSFmtArg> args, std::string& out) {
  out.clear();
  // Reserves room for the format plus about 16 characters per argument. This is only a capacity
  // guess.
  out.reserve(format.size() + 16 * args.size());
  auto arg = args.begin();
  size_t i = 0;
  while (i < format.size()) {
    char c = format[i++];
    if (c != '%') {
      out += c;
      continue;
    }
    // A lone '%' at the end of the format is malformed.
    if (i >= format.size()) return false;
    if (format[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    bool leftAlign = false, zeroPad = false;
    for (; i < format.size() && (format[i] == '-' || format[i] == '0'); ++i) {
      if (format[i] == '-') leftAlign = true; else zeroPad = true;
    }
    size_t width = 0;
    for (; i < format.size() && IsDigit(format[i]); ++i) width = width * 10 + size_t(format[i] - '0');
    int precision = -1;
    if (i < format.size() && format[i] == '.') {
      ++i;
      precision = 0;
      for (; i < format.size() && IsDigit(format[i]); ++i) precision = precision * 10 + (format[i] - '0');
    }
    // Widths or precisions above 4096 are rejected, which bounds the padding appended for one
    // placeholder.
    if (i >= format.size() || width > 4096 || precision > 4096) return false;
    char conversion = format[i++];
    if (arg == args.end()) return false;
    switch (conversion) {
      case 's': {
        if (arg->IsInteger()) return false;
        std::string_view text = arg->Text();
        if (precision >= 0 && text.size() > size_t(precision)) text = text.substr(0, size_t(precision));
        AppendPadded(out, text, leftAlign, ' ', width);
        break;
      }
      case 'd':
      case 'u':
      case 'x': {
        if (!arg->IsInteger()) return false;
        std::string body = RenderInteger(arg->Integer(), conversion, precision);
        // As in C, the "0" flag is ignored when "-" or a precision is present. The zeros go after
        // the sign: -42 with "%06d" gives "-00042".
        bool zeros = zeroPad && !leftAlign && precision < 0;
        if (zeros && body.size() < width) {
          size_t signLen = body[0] == '-' ? 1 : 0;
          body.insert(signLen, width - body.size(), '0');
        }
        AppendPadded(out, body, leftAlign, ' ', width);
        break;
      }
      default:
        return false;
    }
    ++arg;
  }
  // Succeeds only when every argument was consumed, so surplus arguments fail as well.
  return arg == args.end();
}

EABSException::EABSException(int32_t code, std::string_view text)
    : Exception(std::string(text) + std::string(kNativeErrorSuffix) + FormatCode("%.5d", code)),
      FNativeError(code) {}

namespace {
std::string FillOrFallback(std::string_view format, std::initializer_list<TABSFmtArg> args) {
  std::string text;
  // On failure the unfilled format is kept, and the arguments are dropped from the message.
  if (!ABSFormat(format, args, text)) text = std::string(format) + " Arguments are invalid!";
  return text;
}
}  // namespace

EABSException::EABSException(int32_t code, std::string_view format, std::initializer_list<TABSFmtArg> args)
    : Exception(FillOrFallback(format, args) + std::string(kNativeErrorSuffix) + FormatCode("%5d", code)),
      FNativeError(code) {}

std::string EABSEngineError::TextOf(int32_t code, std::string_view text) {
  static constexpr std::array<std::string_view, 13> kTexts = {
      "Error adding record",
      "Error updating record",
      "Error deleting record",
      "Error updating record - record was modified by other process",
      "Error deleting record - record was modified by other process",
      "Error updating record - record was deleted by other process",
      "Error deleting record - record was deleted by other process",
      "",  // -8 carries the caught message
      "Cannot update record in temporary mode",
      "Cannot delete record in temporary mode",
      "Cannot cancel operation in temporary mode",
      "Record is locked",
      "Table is locked",
  };
  // Code -8 returns the caller's text, and its empty table slot is never read.
  if (code == -8) return std::string(text);
  // The code maps to index -code-1: -12 gives index 11, "Record is locked". Codes outside -1..-13
  // give an empty text.
  if (code <= -1 && code >= -13) return std::string(kTexts[size_t(-code - 1)]);
  return {};
}

// TextOf is evaluated twice, once for the message after the number and once for FErrorText, so
// both hold the same text.
EABSEngineError::EABSEngineError(int32_t code, std::string_view text)
    : EDatabaseError("Zidizizi Dazida Error # " + std::to_string(code) + " " + TextOf(code, text)),
      FErrorCode(code),
      FErrorText(TextOf(code, text)) {}

void CheckEngineResult(int32_t code, std::string_view text) {
  // Any nonzero code throws, including positive ones, whose ErrorText is then empty.
  if (code != 0) throw EABSEngineError(code, text);
}
