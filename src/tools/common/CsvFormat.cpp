// Each base type's text form, written from the record buffer's own encoding.
#include "tools/common/CsvFormat.h"

#include <charconv>

#include "engine/storage/table/ABSRecordBuffer.h"
#include "engine/types/ABSDateTime.h"
#include "engine/types/ABSExtended.h"
#include "engine/types/ABSLittleEndian.h"
#include "tools/common/Utf8.h"

namespace tools {

namespace {

// Output is handed to the file in pieces of about this size.
constexpr size_t kFlushSize = 1 << 16;

// With no format argument, to_chars writes plain decimal for integers, the 8-bit ones included.
// For floating point it writes the shortest form that reads back exactly.
template <class Number>
void AppendNumber(std::string& out, Number value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

// The sign goes before the padding, so width counts digits only: 7 at width 2 gives 07, -5 at
// width 4 gives -0005, and a longer value is never cut.
void AppendDigits(std::string& out, int32_t value, int32_t width) {
  if (value < 0) {
    out += '-';
    value = -value;
  }
  char buffer[16];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  for (auto pad = width - int32_t(result.ptr - buffer); pad > 0; --pad) out += '0';
  out.append(buffer, result.ptr);
}

// The year is padded to width 4, so year 33 prints as 0033.
void AppendDate(std::string& out, int32_t dayNumber) {
  int32_t year = 0;
  int32_t month = 0;
  int32_t day = 0;
  DecodeDayNumber(dayNumber, year, month, day);
  AppendDigits(out, year, 4);
  out += '-';
  AppendDigits(out, month, 2);
  out += '-';
  AppendDigits(out, day, 2);
}

// Milliseconds are written only when non-zero: 250 gives 13:45:00.250, and 5 gives .005.
void AppendTime(std::string& out, int32_t time) {
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;
  int32_t millisecond = 0;
  DecodeTime(time, hour, minute, second, millisecond);
  AppendDigits(out, hour, 2);
  out += ':';
  AppendDigits(out, minute, 2);
  out += ':';
  AppendDigits(out, second, 2);
  if (millisecond != 0) {
    out += '.';
    AppendDigits(out, millisecond, 3);
  }
}

// Two lowercase digits per byte, high half first: 0xA7 gives a7.
void AppendHex(std::string& out, const uint8_t* bytes, int32_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int32_t i = 0; i < count; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
}

// The text of a zero-terminated narrow or wide text of at most `bytes` bytes.
std::string NarrowText(const uint8_t* data, int32_t bytes) {
  // Stops at the first zero byte or after `bytes`, so a field filled to its full size without a
  // terminator is still read in bounds.
  int32_t length = 0;
  while (length < bytes && data[length] != 0) ++length;
  return AnsiToUtf8(std::string_view(reinterpret_cast<const char*>(data), size_t(length)));
}

// Reads little-endian 16-bit units; an odd last byte is skipped because the loop needs both bytes
// of a unit.
std::string WideText(const uint8_t* data, int32_t bytes) {
  std::u16string text;
  for (int32_t at = 0; at + 1 < bytes; at += 2) {
    const char16_t c = char16_t(le::LoadU16(data + at));
    if (c == 0) break;
    text += c;
  }
  return WideToUtf8(text);
}

}  // namespace

// Quotes only when needed: a,b becomes "a,b" and say "hi" becomes "say ""hi"""; any other text,
// leading spaces included, is appended unchanged.
void AppendCsvField(std::string& line, std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    line.append(text);
    return;
  }
  line += '"';
  for (const char c : text) {
    if (c == '"') line += '"';
    line += c;
  }
  line += '"';
}

void AppendCsvText(std::string& line, std::string_view text) { AppendCsvField(line, AnsiToUtf8(text)); }

// The time is ignored for the empty date; otherwise it is always written, so midnight gives
// 2024-05-31 00:00:00.
void AppendCsvDateTime(std::string& line, const TABSDateTime& value) {
  if (value.Date == kABSEmptyDate) return;
  AppendDate(line, value.Date);
  line += ' ';
  AppendTime(line, value.Time);
}

namespace {

void AppendPlainText(std::string& line, std::string_view text) { line.append(text); }

using TAppendText = void (*)(std::string& line, std::string_view text);

// Texts go through `appendText`: quoted for CSV, or as they are.
void AppendValue(std::string& out, const TABSFieldDef& field, const uint8_t* record, int32_t fieldNo,
                 const TBlobBytes& blobBytes, TAppendText appendText) {
  // A NULL field appends nothing, which leaves an empty CSV field.
  if (IsFieldNull(record, fieldNo)) return;
  const uint8_t* data = record + field.MemoryOffset();
  switch (field.BaseType()) {
    case bftChar:
    case bftString:
      appendText(out, NarrowText(data, field.MemorySize()));
      break;
    case bftWideChar:
    case bftWideString:
      appendText(out, WideText(data, field.MemorySize()));
      break;
    case bftShortInt:
      AppendNumber(out, le::LoadI8(data));
      break;
    case bftSmallInt:
      AppendNumber(out, le::LoadI16(data));
      break;
    case bftInteger:
      AppendNumber(out, le::LoadI32(data));
      break;
    case bftLargeInt:
      AppendNumber(out, le::LoadI64(data));
      break;
    case bftByte:
      AppendNumber(out, le::LoadU8(data));
      break;
    case bftWord:
      AppendNumber(out, le::LoadU16(data));
      break;
    case bftCardinal:
      AppendNumber(out, le::LoadU32(data));
      break;
    case bftSingle:
      AppendNumber(out, le::LoadF32(data));
      break;
    // CURRENCY is read from the record as an 8-byte double, not as a scaled integer.
    case bftFloat:
    case bftCurrency:
      AppendNumber(out, le::LoadF64(data));
      break;
    case bftExtended:
      // Narrowed to double before printing, so digits beyond double precision are not shown.
      AppendNumber(out, double(LoadExtended(data)));
      break;
    case bftDate:
      if (le::LoadI32(data) != kABSEmptyDate) AppendDate(out, le::LoadI32(data));
      break;
    case bftTime:
      AppendTime(out, le::LoadI32(data));
      break;
    case bftDateTime:
      // The day number is in the first four bytes and the time in the next four.
      AppendCsvDateTime(out, TABSDateTime{le::LoadI32(data), le::LoadI32(data + 4)});
      break;
    case bftLogical:
      // Any non-zero 16-bit value is true.
      out += le::LoadI16(data) != 0 ? "true" : "false";
      break;
    case bftBytes:
    case bftVarBytes:
      AppendHex(out, data, field.MemorySize());
      break;
    // The bytes are fetched through the callback only to count them.
    case bftBlob:
      out += "[";
      AppendNumber(out, blobBytes(fieldNo).size());
      out += " bytes]";
      break;
    case bftMemo:
      appendText(out, AnsiToUtf8(blobBytes(fieldNo)));
      break;
    case bftWideMemo: {
      const std::string bytes = blobBytes(fieldNo);
      // The blob's bytes are read as UTF-16LE, stopping at a zero unit.
      appendText(out, WideText(reinterpret_cast<const uint8_t*>(bytes.data()), int32_t(bytes.size())));
      break;
    }
    // Other base types append nothing, as NULL does.
    default:
      break;
  }
}

}  // namespace

void AppendCsvValue(std::string& line, const TABSFieldDef& field, const uint8_t* record, int32_t fieldNo,
                    const TBlobBytes& blobBytes) {
  // Only texts pass through the appender. Numbers, dates, times and hex hold no comma, quote or
  // line break, so they are never quoted. With AppendPlainText, texts are appended unquoted.
  AppendValue(line, field, record, fieldNo, blobBytes, AppendCsvField);
}

void AppendPlainValue(std::string& line, const TABSFieldDef& field, const uint8_t* record, int32_t fieldNo,
                      const TBlobBytes& blobBytes) {
  AppendValue(line, field, record, fieldNo, blobBytes, AppendPlainText);
}

// Flushes only after a complete line. Callers build the line through Line() and then call this.
void CsvOutput::EndLine() {
  FBuffer += "\r\n";
  if (FBuffer.size() >= kFlushSize) Flush();
}

// The destructor calls this too, so lines still buffered are written when the output goes away.
void CsvOutput::Flush() {
  if (!FBuffer.empty()) std::fwrite(FBuffer.data(), 1, FBuffer.size(), FOut);
  FBuffer.clear();
}

}  // namespace tools
