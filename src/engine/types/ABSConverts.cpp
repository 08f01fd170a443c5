// The conversion table. A source value is first read into a small tagged form (text,
// integer, real, date, time, date-time, logical, currency); each target type then takes it
// from that form, so the rules are written once per target rather than once per pair.
#include "engine/types/ABSConverts.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/types/ABSExcept.h"
#include "engine/types/ABSExtended.h"
#include "engine/types/ABSLittleEndian.h"
#include "platform/Locale.h"

namespace {

// Thrown inside a conversion; ConvertValueInto reports it (and every other failure inside)
// as 30051.
struct TConversionFailed {};

// Fail throws a type known only in this file; ConvertValueInto's catch turns it, and any other
// exception raised inside, into 30051.
[[noreturn]] void Fail() { throw TConversionFailed{}; }

enum class TKind { Ansi, Wide, Integer, Real, Date, Time, DateTime, Logical, Currency, None };

// Every source type is read into one of these forms; a type not listed, such as bftBlob, gets None
// and cannot be a source.
TKind KindOf(TABSBaseFieldType type) {
  switch (type) {
    case bftChar:
    case bftString:
    case bftMemo:
      return TKind::Ansi;
    case bftWideChar:
    case bftWideString:
    case bftWideMemo:
      return TKind::Wide;
    case bftShortInt:
    case bftSmallInt:
    case bftInteger:
    case bftLargeInt:
    case bftByte:
    case bftWord:
    case bftCardinal:
      return TKind::Integer;
    case bftSingle:
    case bftFloat:
    case bftExtended:
      return TKind::Real;
    case bftDate:
      return TKind::Date;
    case bftTime:
      return TKind::Time;
    case bftDateTime:
      return TKind::DateTime;
    case bftLogical:
      return TKind::Logical;
    case bftCurrency:
      return TKind::Currency;
    default:
      return TKind::None;
  }
}

// A source value read from its buffer.
struct TSource {
  TKind Kind = TKind::None;
  TABSBaseFieldType Type = bftUnknown;
  std::string_view Ansi;
  std::u16string_view Wide;
  // Wide then views this member, so the view stays valid only while this TSource itself lives.
  std::u16string WideCopy;  // only for UTF-16 text that is not 2-byte aligned
  int64_t Integer = 0;
  // long double, so that an EXTENDED source keeps its full precision.
  long double Real = 0;
  TABSDateTime DateTime;  // DATE uses .Date, TIME uses .Time
  bool Logical = false;
  double Currency = 0;

  // Wide text is narrowed through platform::WideToAnsi; ANSI text is copied as it stands.
  std::string AnsiText() const { return Kind == TKind::Wide ? platform::WideToAnsi(Wide) : std::string(Ansi); }
};

// A negative size means unknown and passes unchecked; a known size below what the type needs
// fails.
void RequireSize(int32_t size, int32_t needed) {
  if (size >= 0 && size < needed) Fail();
}

// The default case reads an unsigned 32-bit value, which serves bftCardinal; only integer types
// reach this function.
int64_t LoadInteger(const uint8_t* p, TABSBaseFieldType type) {
  switch (type) {
    case bftShortInt: return le::LoadI8(p);
    case bftSmallInt: return le::LoadI16(p);
    case bftInteger: return le::LoadI32(p);
    case bftLargeInt: return le::LoadI64(p);
    case bftByte: return le::LoadU8(p);
    case bftWord: return le::LoadU16(p);
    default: return le::LoadU32(p);
  }
}

long double LoadReal(const uint8_t* p, TABSBaseFieldType type) {
  switch (type) {
    case bftSingle: return le::LoadF32(p);
    case bftFloat: return le::LoadF64(p);
    default: return LoadExtended(p);
  }
}

void ReadSource(const uint8_t* p, int32_t size, TABSBaseFieldType type, TSource& s) {
  s.Type = type;
  s.Kind = KindOf(type);
  switch (s.Kind) {
    case TKind::Ansi: {
      const char* text = reinterpret_cast<const char*>(p);
      size_t length;
      // Unknown size: up to the terminator. MEMO of known size: exactly size bytes, zero bytes
      // included. Other text: up to the terminator within size, so a STRING of size 8 holding
      // "abc" gives 3.
      if (size < 0) length = std::strlen(text);
      else if (type == bftMemo) length = size_t(size);
      else length = strnlen(text, size_t(size));
      s.Ansi = std::string_view(text, length);
      break;
    }
    case TKind::Wide: {
      size_t length = 0;
      const size_t limit = size < 0 ? std::numeric_limits<size_t>::max() : size_t(size) / 2;
      // A WIDEMEMO of known size is exactly size / 2 characters, an odd last byte dropped: size 9
      // gives 4. Other wide text stops at a zero character.
      if (type == bftWideMemo && size >= 0) length = limit;
      else
        while (length < limit && le::LoadU16(p + 2 * length) != 0) ++length;
      // Aligned text is viewed in place; text at an odd address is copied into WideCopy first.
      if (reinterpret_cast<uintptr_t>(p) % alignof(char16_t) == 0) {
        s.Wide = std::u16string_view(reinterpret_cast<const char16_t*>(p), length);
      } else {
        s.WideCopy.resize(length);
        std::memcpy(s.WideCopy.data(), p, length * 2);
        s.Wide = s.WideCopy;
      }
      break;
    }
    case TKind::Integer:
      // The needed size is the type's own fixed width from GetDataSize.
      RequireSize(size, GetDataSize(type, 0));
      s.Integer = LoadInteger(p, type);
      break;
    case TKind::Real:
      RequireSize(size, GetDataSize(type, 0));
      s.Real = LoadReal(p, type);
      break;
    case TKind::Date:
      RequireSize(size, 4);
      s.DateTime.Date = le::LoadI32(p);
      break;
    case TKind::Time:
      RequireSize(size, 4);
      s.DateTime.Time = le::LoadI32(p);
      break;
    case TKind::DateTime:
      RequireSize(size, 8);
      s.DateTime.Date = le::LoadI32(p);
      s.DateTime.Time = le::LoadI32(p + 4);
      break;
    case TKind::Logical:
      RequireSize(size, 2);
      s.Logical = le::LoadI16(p) != 0;
      break;
    case TKind::Currency:
      RequireSize(size, 8);
      s.Currency = le::LoadF64(p);
      break;
    case TKind::None:
      // Any other source type fails before a value is read.
      Fail();
  }
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Reads `width` digits at `pos` and the separator after them. False when the group has a
// different number of digits, or the text ends before the last group.
bool ReadGroup(std::string_view text, size_t& pos, int width, bool last, int32_t& value) {
  // Example: widths 4, 2, 2 match "dddd-dd-dd" with any non-digit characters as the separators; a
  // group of 3 or 5 digits fails.
  size_t end = pos;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  if (end - pos != size_t(width)) return false;
  value = 0;
  for (size_t i = pos; i < end; ++i) value = value * 10 + (text[i] - '0');
  pos = end;
  if (pos < text.size()) ++pos;  // the separator: any character that is not a digit
  else if (!last) return false;
  return true;
}

bool ReadGroups(std::string_view text, const int* widths, int count, int32_t* values) {
  size_t pos = 0;
  for (int i = 0; i < count; ++i) {
    if (!ReadGroup(text, pos, widths[i], i == count - 1, values[i])) return false;
  }
  // Comparing pos with the size rejects any text left over after the last group and its separator.
  return pos == text.size();
}

bool PartsToDayNumber(const platform::DateParts& date, int32_t& dayNumber) {
  // TryEncodeDayNumber and TryEncodeTime return false for parts that make no valid day or time,
  // which the callers treat as a failed parse.
  return TryEncodeDayNumber(date.Year, date.Month, date.Day, dayNumber);
}

bool PartsToTime(const platform::TimeParts& time, int32_t& value) {
  return TryEncodeTime(time.Hour, time.Minute, time.Second, time.Millisecond, value);
}

int64_t TruncToInt64(long double value) {
  // Both bounds are exact in long double; the upper one is 2^63.
  if (!std::isfinite(value)) Fail();
  long double t = std::trunc(value);
  if (t < -9223372036854775808.0L || t >= 9223372036854775808.0L) Fail();
  return int64_t(t);
}

int32_t TruncToInt32(long double value) {
  int64_t v = TruncToInt64(value);
  // The value is first truncated to 64 bits, then refused outside the int32 range.
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) Fail();
  return int32_t(v);
}

// ---- the source value in each target kind ----

int64_t ToInteger(const TSource& s, TABSBaseFieldType target) {
  switch (s.Kind) {
    case TKind::Ansi:
    case TKind::Wide: {
      // A LARGEINT takes the full 64-bit range; the narrower types take a 32-bit value
      // that is then truncated. CARDINAL also reads its own upper half, so that every
      // value it holds comes back from its text.
      int64_t lo = std::numeric_limits<int32_t>::min();
      // Example: the text "4294967295" is accepted for a CARDINAL target but fails for INTEGER,
      // whose upper bound is the int32 maximum.
      int64_t hi = std::numeric_limits<int32_t>::max();
      if (target == bftLargeInt) {
        lo = std::numeric_limits<int64_t>::min();
        hi = std::numeric_limits<int64_t>::max();
      } else if (target == bftCardinal) {
        hi = std::numeric_limits<uint32_t>::max();
      }
      int64_t value;
      std::string text = s.AnsiText();
      if (!TryParseInteger(text, lo, hi, value)) Fail();
      return value;
    }
    case TKind::Integer: return s.Integer;
    // A real is truncated toward zero: 3.9 gives 3, -3.9 gives -3.
    case TKind::Real: return TruncToInt64(s.Real);
    case TKind::Date:
    // The empty date reads as 0 rather than its stored number.
    case TKind::DateTime: return s.DateTime.Date == kABSEmptyDate ? 0 : s.DateTime.Date;
    case TKind::Time: return s.DateTime.Time;
    case TKind::Logical: return s.Logical ? 1 : 0;
    case TKind::Currency: return TruncToInt64(s.Currency);
    default: Fail();
  }
}

long double ToReal(const TSource& s) {
  switch (s.Kind) {
    case TKind::Ansi:
    case TKind::Wide: {
      long double value;
      if (!TryParseReal(s.AnsiText(), value)) Fail();
      return value;
    }
    case TKind::Integer: return (long double)s.Integer;
    case TKind::Real: return s.Real;
    case TKind::Date: return s.DateTime.Date == kABSEmptyDate ? 0 : s.DateTime.Date;
    case TKind::Time: return s.DateTime.Time;
    case TKind::DateTime: {
      long double days = s.DateTime.Date == kABSEmptyDate ? 0 : s.DateTime.Date;
      // The time becomes the fraction of a day: a day number of 5 with half a day's milliseconds
      // gives 5.5.
      return days + (long double)s.DateTime.Time / kABSMSecsPerDay;
    }
    case TKind::Logical: return s.Logical ? 1 : 0;
    case TKind::Currency: return s.Currency;
    default: Fail();
  }
}

int32_t ToDate(const TSource& s) {
  switch (s.Kind) {
    case TKind::Ansi: {
      TABSDateTime dt;
      int32_t day;
      platform::DateParts parts;
      // ANSI text is tried as a fixed date-time, then as a fixed date, then through the platform
      // short-date format; wide text only through the last.
      if (TryParseFixedDateTime(s.Ansi, dt)) return dt.Date;
      if (TryParseFixedDate(s.Ansi, day)) return day;
      if (platform::ParseShortDate(s.Ansi, parts) && PartsToDayNumber(parts, day)) return day;
      Fail();
    }
    case TKind::Wide: {
      int32_t day;
      platform::DateParts parts;
      if (platform::ParseShortDate(s.AnsiText(), parts) && PartsToDayNumber(parts, day)) return day;
      Fail();
    }
    // An integer is taken as a day number and narrowed by the int32_t cast.
    case TKind::Integer: return int32_t(s.Integer);
    case TKind::Real: return TruncToInt32(s.Real);
    case TKind::Date:
    case TKind::DateTime: return s.DateTime.Date;
    default: Fail();
  }
}

int32_t ToTime(const TSource& s) {
  switch (s.Kind) {
    case TKind::Ansi: {
      int32_t time;
      platform::TimeParts parts;
      // ANSI text is tried in the fixed form first, then through the platform time format; wide
      // text only through the latter.
      if (TryParseFixedTime(s.Ansi, time)) return time;
      if (platform::ParseTime(s.Ansi, parts) && PartsToTime(parts, time)) return time;
      Fail();
    }
    case TKind::Wide: {
      int32_t time;
      platform::TimeParts parts;
      if (platform::ParseTime(s.AnsiText(), parts) && PartsToTime(parts, time)) return time;
      Fail();
    }
    case TKind::Integer: return int32_t(s.Integer);
    // A real is taken as a count of milliseconds, truncated and reduced modulo kABSMSecsPerDay.
    case TKind::Real: return int32_t(TruncToInt64(s.Real) % kABSMSecsPerDay);
    case TKind::Date: return s.DateTime.Date == kABSEmptyDate ? 0 : s.DateTime.Date % kABSMSecsPerDay;
    case TKind::Time:
    case TKind::DateTime: return s.DateTime.Time;
    default: Fail();
  }
}

TABSDateTime RealToDateTime(long double value) {
  // The day is the integer part and the time the fraction, rounded to the nearest
  // millisecond so that a value read from a DATETIME converts back to the same DATETIME.
  if (!std::isfinite(value)) Fail();
  // Rounding the total milliseconds before splitting makes floor keep the time inside one day.
  // Example: 2.5 gives day 2 and half a day's milliseconds; -0.25 gives day -1 and three quarters
  // of a day.
  long double total = std::round(value * kABSMSecsPerDay);
  long double days = std::floor(total / kABSMSecsPerDay);
  // A day number outside the int32 range fails.
  if (days < std::numeric_limits<int32_t>::min() || days > std::numeric_limits<int32_t>::max()) Fail();
  return {int32_t(days), int32_t(total - days * kABSMSecsPerDay)};
}

TABSDateTime ToDateTime(const TSource& s) {
  switch (s.Kind) {
    case TKind::Ansi: {
      TABSDateTime dt;
      platform::DateParts date;
      platform::TimeParts time;
      if (TryParseFixedDateTime(s.Ansi, dt)) return dt;
      // A date alone gives time 0.
      if (TryParseFixedDate(s.Ansi, dt.Date)) return {dt.Date, 0};
      if (platform::ParseDateTime(s.Ansi, date, time) && PartsToDayNumber(date, dt.Date) && PartsToTime(time, dt.Time))
        return dt;
      Fail();
    }
    case TKind::Wide: {
      TABSDateTime dt;
      platform::DateParts date;
      platform::TimeParts time;
      if (platform::ParseDateTime(s.AnsiText(), date, time) && PartsToDayNumber(date, dt.Date) &&
          PartsToTime(time, dt.Time))
        return dt;
      Fail();
    }
    // An integer is a day number at time 0; a TIME source gets day 0.
    case TKind::Integer: return {int32_t(s.Integer), 0};
    case TKind::Real: return RealToDateTime(s.Real);
    case TKind::Date: return {s.DateTime.Date, 0};
    case TKind::Time: return {0, s.DateTime.Time};
    case TKind::DateTime: return s.DateTime;
    default: Fail();
  }
}

bool ToLogical(const TSource& s) {
  switch (s.Kind) {
    case TKind::Ansi:
    case TKind::Wide: {
      std::string text = s.AnsiText();
      // Only "1" and "TRUE" in any letter case give true; all other text gives false, so a text
      // source never fails here. Blanks are not trimmed: " true" is false.
      if (text == "1") return true;
      if (text.size() != 4) return false;
      for (size_t i = 0; i < 4; ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if (c != "TRUE"[i]) return false;
      }
      return true;
    }
    case TKind::Integer: return s.Integer != 0;
    case TKind::Real: return s.Real != 0;
    case TKind::Date: return s.DateTime.Date != kABSEmptyDate;
    case TKind::Time: return s.DateTime.Time != 0;
    // A DATETIME is false only when both its date is the empty date and its time is 0.
    case TKind::DateTime: return !(s.DateTime.Date == kABSEmptyDate && s.DateTime.Time == 0);
    case TKind::Logical: return s.Logical;
    case TKind::Currency: return s.Currency != 0;
    default: Fail();
  }
}

double ToCurrency(const TSource& s) {
  double amount;
  // DATE, TIME and LOGICAL sources reach the default and fail; a DATETIME goes through ToReal, so
  // day 5 at noon becomes the amount 5.5.
  switch (s.Kind) {
    case TKind::Ansi:
    case TKind::Wide:
      if (!platform::ParseCurrency(s.AnsiText(), amount)) Fail();
      break;
    case TKind::Integer: amount = double(s.Integer); break;
    case TKind::Real: amount = double(s.Real); break;
    case TKind::DateTime: amount = double(ToReal(s)); break;
    case TKind::Currency: amount = s.Currency; break;
    default: Fail();
  }
  // CheckCurrency throws 10439, but inside ConvertValueInto's catch that is reported as 30051.
  CheckCurrency(amount);
  return amount;
}

// NaN and infinity become the words "NAN", "INF" and "-INF"; an EXTENDED is narrowed to double
// before formatting.
std::string FormatReal(long double value, TABSBaseFieldType type) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  double shortest = double(value);
  if (type == bftSingle) {
    // The shortest text of the single itself, not of its double widening
    // (0.1 rather than 0.100000001490116).
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, float(value));
    // If to_chars fails, shortest keeps the double widening of the single.
    if (ec == std::errc()) std::from_chars(buffer, end, shortest);
  }
  return platform::FormatFloat(shortest);
}

bool DateToParts(int32_t dayNumber, platform::DateParts& parts) {
  // Day numbers outside kABSMinDayNumber .. kABSMaxDayNumber return false, which makes ToText fail
  // instead of decoding them.
  if (dayNumber < kABSMinDayNumber || dayNumber > kABSMaxDayNumber) return false;
  DecodeDayNumber(dayNumber, parts.Year, parts.Month, parts.Day);
  return true;
}

bool TimeToParts(int32_t time, platform::TimeParts& parts) {
  // A time counts milliseconds from 0 up to, not including, kABSMSecsPerDay.
  if (time < 0 || time >= kABSMSecsPerDay) return false;
  DecodeTime(time, parts.Hour, parts.Minute, parts.Second, parts.Millisecond);
  return true;
}

std::string ToText(const TSource& s) {
  switch (s.Kind) {
    case TKind::Ansi:
    case TKind::Wide: return s.AnsiText();
    case TKind::Integer: return std::to_string(s.Integer);
    case TKind::Real: return FormatReal(s.Real, s.Type);
    case TKind::Date: {
      // The empty date becomes empty text, as a DATETIME with the empty date and time 0 does
      // below.
      if (s.DateTime.Date == kABSEmptyDate) return std::string();
      platform::DateParts date;
      if (!DateToParts(s.DateTime.Date, date)) Fail();
      return platform::FormatShortDate(date);
    }
    case TKind::Time: {
      platform::TimeParts time;
      if (!TimeToParts(s.DateTime.Time, time)) Fail();
      return platform::FormatLongTime(time);
    }
    case TKind::DateTime: {
      if (s.DateTime.Date == kABSEmptyDate && s.DateTime.Time == 0) return std::string();
      platform::DateParts date;
      platform::TimeParts time;
      if (!DateToParts(s.DateTime.Date, date) || !TimeToParts(s.DateTime.Time, time)) Fail();
      return platform::FormatDateTime(date, time);
    }
    // "True" and "False" read back the same through ToLogical, which matches "TRUE" in any letter
    // case.
    case TKind::Logical: return s.Logical ? "True" : "False";
    case TKind::Currency: return platform::FormatCurrency(s.Currency);
    default: Fail();
  }
}

// The cast keeps only the low bits the target holds: 300 stored as a BYTE becomes 44.
void StoreInteger(uint8_t* p, TABSBaseFieldType type, int64_t v) {
  switch (type) {
    case bftShortInt: le::StoreI8(p, int8_t(v)); break;
    case bftSmallInt: le::StoreI16(p, int16_t(v)); break;
    case bftInteger: le::StoreI32(p, int32_t(v)); break;
    case bftLargeInt: le::StoreI64(p, v); break;
    case bftByte: le::StoreU8(p, uint8_t(v)); break;
    case bftWord: le::StoreU16(p, uint16_t(v)); break;
    default: le::StoreU32(p, uint32_t(v)); break;
  }
}

// A finite value that turns infinite in the narrower type fails, so 1e40 cannot become a SINGLE;
// an infinite source is stored as infinity.
void StoreReal(uint8_t* p, TABSBaseFieldType type, long double v) {
  switch (type) {
    case bftSingle: {
      float f = float(v);
      if (std::isinf(f) && std::isfinite(v)) Fail();
      le::StoreF32(p, f);
      break;
    }
    case bftFloat: {
      double d = double(v);
      if (std::isinf(d) && std::isfinite(v)) Fail();
      le::StoreF64(p, d);
      break;
    }
    default: StoreExtended(p, v); break;
  }
}

void SetAnsiResult(TABSConvertedValue& result, TABSBaseFieldType type, std::string&& text) {
  // The size counts the terminator the string supplies: "abc" gives DataSize 4.
  int32_t size = int32_t(text.size() + 1);
  result.SetText(type, std::move(text), size);
}

void SetWideResult(TABSConvertedValue& result, TABSBaseFieldType type, std::u16string_view text) {
  // Example: 3 characters make 6 bytes plus the pushed zero, 7 in all; with the string's own
  // terminator DataSize is 8.
  std::string bytes(text.size() * 2, '\0');
  std::memcpy(bytes.data(), text.data(), bytes.size());
  bytes.push_back('\0');  // with the one SetText adds: a 2-byte terminator
  int32_t size = int32_t(bytes.size() + 1);
  result.SetText(type, std::move(bytes), size);
}

// Each target takes the source through one To function, then stores the result in that target's
// width.
void Convert(const TSource& s, TABSBaseFieldType to, TABSConvertedValue& result) {
  switch (to) {
    case bftChar:
    case bftString:
      SetAnsiResult(result, to, ToText(s));
      break;
    case bftWideChar:
    case bftWideString:
      // A wide source is copied as it stands, an ANSI source is widened, and any other kind is
      // first formatted as ANSI text and then widened.
      if (s.Kind == TKind::Wide) SetWideResult(result, to, s.Wide);
      else SetWideResult(result, to, platform::AnsiToWide(s.Kind == TKind::Ansi ? std::string(s.Ansi) : ToText(s)));
      break;
    case bftShortInt:
    case bftSmallInt:
    case bftInteger:
    case bftLargeInt:
    case bftByte:
    case bftWord:
    case bftCardinal: {
      int64_t v = ToInteger(s, to);
      StoreInteger(result.SetFixed(to, GetDataSize(to, 0)), to, v);
      break;
    }
    case bftSingle:
    case bftFloat:
    case bftExtended: {
      long double v = ToReal(s);
      StoreReal(result.SetFixed(to, GetDataSize(to, 0)), to, v);
      break;
    }
    case bftDate: {
      int32_t v = ToDate(s);
      le::StoreI32(result.SetFixed(to, 4), v);
      break;
    }
    case bftTime: {
      int32_t v = ToTime(s);
      le::StoreI32(result.SetFixed(to, 4), v);
      break;
    }
    case bftDateTime: {
      TABSDateTime v = ToDateTime(s);
      uint8_t* p = result.SetFixed(to, 8);
      le::StoreI32(p, v.Date);
      le::StoreI32(p + 4, v.Time);
      break;
    }
    case bftLogical: {
      bool v = ToLogical(s);
      // True is stored as -1, false as 0.
      le::StoreI16(result.SetFixed(to, 2), v ? -1 : 0);
      break;
    }
    case bftCurrency: {
      double v = ToCurrency(s);
      le::StoreF64(result.SetFixed(to, 8), v);
      break;
    }
    case bftBlob: {
      // The size leaves out the string's own terminator, which stays behind the counted bytes as
      // the extra zero ConvertValue copies.
      std::string bytes = s.AnsiText();
      int32_t size = int32_t(bytes.size());
      result.SetText(to, std::move(bytes), size);
      break;
    }
    default:
      Fail();
  }
}

[[noreturn]] void RaiseCannotCast(int32_t code, TABSBaseFieldType fromType, TABSBaseFieldType toType) {
  throw EABSException(code, "Cannot cast from '%s' to '%s'", {BaseTypeName(fromType), BaseTypeName(toType)});
}

}  // namespace

uint8_t* TABSConvertedValue::SetFixed(TABSBaseFieldType type, int32_t size) {
  DataType = type;
  DataSize = size;
  FUseText = false;
  // Zeroing the whole fixed buffer leaves every byte past the stored width 0.
  std::memset(FFixed, 0, sizeof FFixed);
  return FFixed;
}

void TABSConvertedValue::SetText(TABSBaseFieldType type, std::string&& bytes, int32_t size) {
  DataType = type;
  DataSize = size;
  // The caller's size counts the terminator for text but not for a BLOB.
  FText = std::move(bytes);
  // The string's own terminator supplies the text's last zero (or the BLOB's extra one).
  FUseText = true;
}

bool ConversionExists(TABSBaseFieldType fromType, TABSBaseFieldType toType) {
  TKind from = KindOf(fromType);
  // MEMO, WIDEMEMO, bftUnknown and every type ordered after bftCurrency are refused as targets
  // whatever the source.
  if (from == TKind::None || toType == bftUnknown || toType == bftMemo || toType == bftWideMemo ||
      toType > bftCurrency)
    return false;
  TKind to = KindOf(toType);
  // Numbers and DATETIME convert to every other target but BLOB; DATE not to CURRENCY; TIME not to
  // CURRENCY or DATE; LOGICAL and CURRENCY not to DATE, TIME or DATETIME, and LOGICAL not to
  // CURRENCY. Example: TIME to DATETIME is allowed, TIME to DATE is not.
  switch (from) {
    case TKind::Ansi:
    case TKind::Wide:
      // A MEMO becomes any type a text becomes, except a BLOB.
      return toType != bftBlob || (fromType != bftMemo && fromType != bftWideMemo);
    case TKind::Integer:
    case TKind::Real:
    case TKind::DateTime:
      return toType != bftBlob;
    case TKind::Date:
      return toType != bftBlob && to != TKind::Currency;
    case TKind::Time:
      return toType != bftBlob && to != TKind::Currency && to != TKind::Date;
    case TKind::Logical:
    case TKind::Currency:
      return toType != bftBlob && to != TKind::Date && to != TKind::Time && to != TKind::DateTime &&
             (from == TKind::Currency || to != TKind::Currency);
    default:
      return false;
  }
}

void ConvertValueInto(const void* data, int32_t size, TABSBaseFieldType fromType, TABSBaseFieldType toType,
                      TABSConvertedValue& result) {
  // A conversion missing from the table throws 30052 before the data is looked at; null data, a
  // failed parse and any other exception inside become 30051.
  if (!ConversionExists(fromType, toType)) RaiseCannotCast(30052, fromType, toType);
  try {
    if (!data) Fail();
    TSource source;
    ReadSource(static_cast<const uint8_t*>(data), size, fromType, source);
    Convert(source, toType, result);
  } catch (...) {
    RaiseCannotCast(30051, fromType, toType);
  }
}

TABSConvertedBuffer ConvertValue(const void* data, int32_t size, TABSBaseFieldType fromType,
                                 TABSBaseFieldType toType) {
  TABSConvertedValue converted;
  ConvertValueInto(data, size, fromType, toType, converted);
  TABSConvertedBuffer result;
  // A BLOB keeps its extra zero byte behind the counted ones.
  const int32_t extra = toType == bftBlob ? 1 : 0;
  result.Data = TABSMemoryBlock(converted.DataSize + extra);
  std::memcpy(result.Data.Data(), converted.Data(), size_t(converted.DataSize + extra));
  result.Size = converted.DataSize;
  return result;
}

bool IsValidCurrency(double amount) {
  // Both bounds are exact in long double: the scaled amount must lie strictly between
  // -2^63 and 2^63.
  long double scaled = (long double)amount * 10000.0L;
  return scaled > -9223372036854775808.0L && scaled < 9223372036854775808.0L;
}

void CheckCurrency(double amount) {
  if (!IsValidCurrency(amount)) {
    throw EABSException(10439, "'%s' is not a valid currency value", {FormatReal(amount, bftFloat)});
  }
}

bool TryParseFixedDateTime(std::string_view text, TABSDateTime& result) {
  // The fixed forms are four-digit year then two-digit groups, separated by any non-digits, as
  // "dddd-dd-dd dd:dd:dd"; the milliseconds are always 0.
  static constexpr int kWidths[] = {4, 2, 2, 2, 2, 2};
  int32_t v[6];
  if (!ReadGroups(text, kWidths, 6, v)) return false;
  return TryEncodeDayNumber(v[0], v[1], v[2], result.Date) && TryEncodeTime(v[3], v[4], v[5], 0, result.Time);
}

bool TryParseFixedDate(std::string_view text, int32_t& dayNumber) {
  static constexpr int kWidths[] = {4, 2, 2};
  int32_t v[3];
  return ReadGroups(text, kWidths, 3, v) && TryEncodeDayNumber(v[0], v[1], v[2], dayNumber);
}

bool TryParseFixedTime(std::string_view text, int32_t& time) {
  static constexpr int kWidths[] = {2, 2, 2};
  int32_t v[3];
  return ReadGroups(text, kWidths, 3, v) && TryEncodeTime(v[0], v[1], v[2], 0, time);
}

bool TryParseInteger(std::string_view text, int64_t minValue, int64_t maxValue, int64_t& value) {
  size_t pos = 0;
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  if (pos == text.size()) return false;
  // Accumulate the magnitude in 64 unsigned bits; 2^63 is the largest one any range needs.
  uint64_t magnitude = 0;
  for (; pos < text.size(); ++pos) {
    char c = text[pos];
    if (c < '0' || c > '9') return false;
    // Checking against 2^63 / 10 before multiplying keeps magnitude * 10 + 9 below 2^64, so it
    // never wraps; the check after the addition then caps it at 2^63.
    if (magnitude > (uint64_t(1) << 63) / 10) return false;
    magnitude = magnitude * 10 + uint64_t(c - '0');
    if (magnitude > (uint64_t(1) << 63)) return false;
  }
  if (negative) {
    // A magnitude of 2^63 is valid only with a minus sign: "-9223372036854775808" gives the int64
    // minimum, the same digits without a sign fail.
    if (magnitude == (uint64_t(1) << 63)) value = std::numeric_limits<int64_t>::min();
    else value = -int64_t(magnitude);
  } else {
    if (magnitude > uint64_t(std::numeric_limits<int64_t>::max())) return false;
    value = int64_t(magnitude);
  }
  return value >= minValue && value <= maxValue;
}

bool TryParseReal(std::string_view text, long double& value) {
  text = TrimBlanks(text);
  // The plus sign is stripped here because from_chars accepts only a minus: " +1.5e3 " gives 1500.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  // Digits, point, sign and exponent only: no "inf" or "nan" words, no hexadecimal.
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return false;
  }
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // Text from_chars stops short of, such as "1.5.2", fails because end must reach the end of the
  // text.
  return ec == std::errc() && end == text.data() + text.size();
}
