// Cutting date formats into tokens, and writing and reading date-time values with them.
// The calendar arithmetic is ABSDateTime's and the month and day names are the platform
// locale's; this unit adds the token table and the digit and name readers, all over
// string_views so that reading a row's text allocates nothing.
#include "engine/sql/functions/ABSDateFormat.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>

#include "engine/types/ABSExcept.h"
#include "platform/Locale.h"

namespace {

// Token names by code; the literal has none.
constexpr std::array<std::string_view, kDateFormatTypeCount> kTokenNames = {
    "YYYY", "YY",   "YEAR", "Q",  "MONTH", "MON", "MM", "M",  "RM", "DDD", "DD", "DAY",  "DY", "DW",
    "D",    "HH12", "HH24", "HH", "H12",   "H24", "H",  "NN", "N",  "SS",  "S",  "AMPM", ""};
// MatchToken's buffer has this many characters, so it must be at least the length of the longest
// name in kTokenNames ("MONTH").
constexpr size_t kLongestTokenName = 5;

// Month and day names come from the user's locale, as the platform's name functions give
// them: 1-based, days Monday first, empty outside the range.
using TNameOf = std::string_view (*)(int32_t);

// Follows the TNameOf contract, with an empty view outside 1..12, so reading an RM token can use
// the same Name reader as the locale's month names.
std::string_view RomanMonth(int32_t month) {
  static constexpr std::array<std::string_view, 12> kRoman = {"I",   "II",   "III", "IV", "V",  "VI",
                                                              "VII", "VIII", "IX",  "X",  "XI", "XII"};
  return month >= 1 && month <= 12 ? kRoman[size_t(month - 1)] : std::string_view();
}

constexpr char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Only ASCII letters are folded, so this matches locale names containing other letters only when
// their case is exactly the same.
bool EqualIgnoringAsciiCase(std::string_view left, std::string_view right) {
  if (left.size() != right.size()) return false;
  for (size_t i = 0; i < left.size(); ++i) {
    if (UpperAscii(left[i]) != UpperAscii(right[i])) return false;
  }
  return true;
}

// Raised for a token code outside the table, both when a token list is built and in the default
// branches of Format and Parse.
[[noreturn]] void ThrowUnknownType() { throw EABSException(30122, "Unknown DateFormatType"); }

// Every failed read and every out-of-range part raises this error (30051), worded as a failed cast
// from string to date-time.
[[noreturn]] void ThrowNotADate() {
  throw EABSException(30051, "Cannot cast from '%s' to '%s'", {BaseTypeName(bftString), BaseTypeName(bftDateTime)});
}

// The token whose name starts `rest`, longest first; false when none does.
bool MatchToken(std::string_view rest, TDateFormatType& code, size_t& length) {
  // Tries the longest prefix first, so "HH24:" tries "HH24:" and then takes "HH24" (length 4), and
  // "MI" finds no "MI" and takes "M", leaving "I" to become literal text.
  char upper[kLongestTokenName];
  const size_t available = std::min(rest.size(), kLongestTokenName);
  for (size_t i = 0; i < available; ++i) upper[i] = UpperAscii(rest[i]);
  for (size_t candidate = available; candidate > 0; --candidate) {
    const std::string_view head(upper, candidate);
    for (int c = 0; c < dftText; ++c) {
      if (kTokenNames[c] == head) {
        code = TDateFormatType(c);
        length = candidate;
        return true;
      }
    }
  }
  return false;
}

// Decimal digits, at least `width` of them, a minus sign before them when negative.
void AppendNumber(std::string& out, int64_t value, int width) {
  char digits[24];  // every 64-bit value fits
  // Negating in unsigned arithmetic keeps the lowest 64-bit value representable; for example, -5
  // with width 2 gives "-05", with the zeros after the sign.
  const uint64_t magnitude = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
  const size_t length = size_t(std::to_chars(digits, digits + sizeof digits, magnitude).ptr - digits);
  if (value < 0) out.push_back('-');
  if (length < size_t(width)) out.append(size_t(width) - length, '0');
  out.append(digits, length);
}

// Day of the week, Monday 1 to Sunday 7; day number 1 (1 January of year 1) was a Monday.
int32_t DayOfWeek(int32_t dayNumber) {
  // C++ % keeps the sign of the dividend, so negative day numbers are wrapped: day 0 gives -1,
  // then 6, then 7 (Sunday), and day 8 gives 1 (Monday).
  int64_t r = (int64_t(dayNumber) - 1) % 7;
  if (r < 0) r += 7;
  return int32_t(r) + 1;
}

int32_t DayOfYear(int32_t year, int32_t month, int32_t day) {
  // Adds the lengths of the earlier months to the day, so 1 March of a leap year gives 31 + 29 + 1
  // = 61.
  for (int32_t m = 1; m < month; ++m) day += DaysInMonth(year, m);
  return day;
}

// Reads the parts of a date and time off a text, never past its end.
class TDateTextReader {
 public:
  explicit TDateTextReader(std::string_view text) : FText(text) {}

  // Exactly `count` digits.
  int32_t Digits(size_t count) {
    // The position never passes the end (every advance is checked or clamped), so this subtraction
    // cannot wrap; a short text raises the conversion error.
    if (FText.size() - FPos < count) ThrowNotADate();
    int32_t value = 0;
    for (size_t i = 0; i < count; ++i) {
      const char c = FText[FPos + i];
      if (!IsDigit(c)) ThrowNotADate();
      value = value * 10 + (c - '0');
    }
    FPos += count;
    return value;
  }

  // At least one digit and at most `maxCount`.
  int32_t DigitsUpTo(size_t maxCount) {
    size_t count = 0;
    while (count < maxCount && FPos + count < FText.size() && IsDigit(FText[FPos + count])) ++count;
    // When no digit follows, this asks for one, so Digits raises the conversion error; "7/" with
    // up to 2 gives 7, and "123" gives 12.
    return Digits(count == 0 ? 1 : count);
  }

  // The number (1..count) of the longest name that the text continues with; an empty
  // name never matches.
  int32_t Name(TNameOf nameOf, int32_t count) {
    int32_t found = 0;
    size_t foundLength = 0;
    const std::string_view rest = FText.substr(FPos);
    for (int32_t number = 1; number <= count; ++number) {
      const std::string_view name = nameOf(number);
      // The strict > keeps the first of names of equal length, and a longer name that also matches
      // replaces a shorter one, so a long name is not cut at a shorter prefix.
      if (name.size() > foundLength && name.size() <= rest.size() &&
          EqualIgnoringAsciiCase(rest.substr(0, name.size()), name)) {
        found = number;
        foundLength = name.size();
      }
    }
    if (found == 0) ThrowNotADate();
    FPos += foundLength;
    return found;
  }

  // True for PM, false for AM.
  bool AmPm() {
    // substr shortens the view at the end of the text, so a lone "P" compares unequal and raises
    // 30129 rather than reading past the end.
    const std::string_view word = FText.substr(FPos, 2);
    const bool pm = EqualIgnoringAsciiCase(word, "PM");
    if (!pm && !EqualIgnoringAsciiCase(word, "AM")) {
      throw EABSException(30129, "AM/PM word expected, but '%s' found", {word});
    }
    FPos += 2;
    return pm;
  }

  // Clamped so that a literal longer than what remains leaves the reader at the end instead of
  // past it.
  void Skip(size_t count) { FPos += std::min(count, FText.size() - FPos); }

 private:
  std::string_view FText;
  size_t FPos = 0;
};

// A value within [low, high], or the conversion error.
int32_t Checked(int32_t value, int32_t low, int32_t high) {
  if (value < low || value > high) ThrowNotADate();
  return value;
}

}  // namespace

// A result without any date part is a time; a date with a zero time part counts as a date without
// a time.
TABSBaseFieldType TDateFormatResult::DataType() const {
  if (!DateRead) return bftTime;
  return Value.Time == 0 ? bftDate : bftDateTime;
}

TDateFormater::TDateFormater(std::string_view format) {
  std::string literal;
  // Consecutive literal characters, quoted or not, are gathered into one dftText token, which is
  // flushed only before a token or at the end.
  const auto flushLiteral = [&] {
    if (literal.empty()) return;
    FTokens.push_back({dftText, std::move(literal)});
    literal.clear();
  };
  size_t pos = 0;
  while (pos < format.size()) {
    const char c = format[pos];
    if (c == '\'' || c == '"') {
      // An unclosed quote takes the rest of the format as literal text; pos then moves past the
      // end and ends the loop.
      const size_t close = std::min(format.find(c, pos + 1), format.size());
      literal.append(format.substr(pos + 1, close - pos - 1));
      pos = close + 1;
      continue;
    }
    TDateFormatType code;
    size_t length;
    if (MatchToken(format.substr(pos), code, length)) {
      flushLiteral();
      FTokens.push_back({code, {}});
      pos += length;
      continue;
    }
    literal.push_back(c);
    ++pos;
  }
  flushLiteral();
}

// A token list built elsewhere is checked once here, so Format and Parse reach their default
// branch only through codes this check lets pass.
TDateFormater::TDateFormater(std::vector<TDateFormatToken> tokens) : FTokens(std::move(tokens)) {
  for (const TDateFormatToken& token : FTokens) {
    if (token.Code >= kDateFormatTypeCount) ThrowUnknownType();
  }
}

std::string TDateFormater::Format(const TABSDateTime& value) const {
  std::string out;
  Format(value, out);
  return out;
}

void TDateFormater::Format(const TABSDateTime& value, std::string& out) const {
  out.clear();
  // The empty date is written as the date kABSDateDelta stands for, so the calendar parts decode
  // as usual.
  const int32_t dayNumber = value.Date == kABSEmptyDate ? kABSDateDelta : value.Date;
  int32_t year, month, day, hour, minute, second, millisecond;
  DecodeDayNumber(dayNumber, year, month, day);
  DecodeTime(value.Time, hour, minute, second, millisecond);
  for (const TDateFormatToken& token : FTokens) {
    switch (token.Code) {
      case dftYYYY:
      case dftYear:
        AppendNumber(out, year, 4);
        break;
      case dftYY:
        // std::abs keeps the two digits positive for negative years.
        AppendNumber(out, std::abs(year % 100), 2);
        break;
      case dftQ:
        AppendNumber(out, (month - 1) / 3 + 1, 1);
        break;
      case dftMonth:
        out.append(platform::LongMonthName(month));
        break;
      case dftMon:
        out.append(platform::ShortMonthName(month));
        break;
      case dftMM:
        AppendNumber(out, month, 2);
        break;
      case dftM:
        AppendNumber(out, month, 1);
        break;
      case dftRM:
        out.append(RomanMonth(month));
        break;
      case dftDDD:
        out.append(platform::ShortDayName(DayOfWeek(dayNumber)));
        break;
      case dftDay:
        out.append(platform::LongDayName(DayOfWeek(dayNumber)));
        break;
      case dftDD:
        AppendNumber(out, day, 2);
        break;
      case dftD:
        AppendNumber(out, day, 1);
        break;
      case dftDY:
        AppendNumber(out, DayOfYear(year, month, day), 1);
        break;
      case dftDW:
        AppendNumber(out, DayOfWeek(dayNumber), 1);
        break;
      case dftHH12:
      case dftHH:
        // The 12-hour tokens print hour % 12: hour 15 gives "03".
        AppendNumber(out, hour % 12, 2);
        break;
      case dftH12:
      case dftH:
        AppendNumber(out, hour % 12, 1);
        break;
      case dftHH24:
        AppendNumber(out, hour, 2);
        break;
      case dftH24:
        AppendNumber(out, hour, 1);
        break;
      case dftNN:
        AppendNumber(out, minute, 2);
        break;
      case dftN:
        AppendNumber(out, minute, 1);
        break;
      case dftSS:
        AppendNumber(out, second, 2);
        break;
      case dftS:
        AppendNumber(out, second, 1);
        break;
      case dftAMPM:
        out.append(hour > 11 ? "PM" : "AM");
        break;
      case dftText:
        out.append(token.Text);
        break;
      default:
        ThrowUnknownType();
    }
  }
}

TDateFormatResult TDateFormater::Parse(std::string_view text) const {
  TDateTextReader reader(text);
  int32_t year = 0, month = 0, day = 0, quarter = 0, dayOfYear = 0, hour = 0, minute = 0, second = 0;
  bool yearRead = false, monthRead = false, dayRead = false, amPmRead = false, pm = false;
  for (const TDateFormatToken& token : FTokens) {
    switch (token.Code) {
      case dftYYYY:
      case dftYear:
        // Four digits exactly; YEAR reads like YYYY.
        year = reader.Digits(4);
        yearRead = true;
        break;
      case dftYY:
        year = reader.Digits(2);
        // A two-digit year below 30 falls in the 2000s: 29 gives 2029, and 30 gives 1930.
        year += year < 30 ? 2000 : 1900;
        yearRead = true;
        break;
      case dftQ:
        quarter = Checked(reader.Digits(1), 1, 4);
        break;
      case dftMonth:
        month = reader.Name(platform::LongMonthName, 12);
        monthRead = true;
        break;
      case dftMon:
        month = reader.Name(platform::ShortMonthName, 12);
        monthRead = true;
        break;
      case dftRM:
        month = reader.Name(RomanMonth, 12);
        monthRead = true;
        break;
      case dftMM:
        month = reader.Digits(2);
        monthRead = true;
        break;
      case dftM:
        month = reader.DigitsUpTo(2);
        monthRead = true;
        break;
      case dftDD:
        day = reader.Digits(2);
        dayRead = true;
        break;
      case dftD:
        day = reader.DigitsUpTo(2);
        dayRead = true;
        break;
      case dftDDD:
        // Day names are read only to step over them and do not change the date.
        reader.Name(platform::ShortDayName, 7);
        break;
      case dftDay:
        reader.Name(platform::LongDayName, 7);
        break;
      case dftDY:
        dayOfYear = Checked(reader.DigitsUpTo(3), 1, 366);
        break;
      case dftDW:
        // The day of the week is range-checked and then dropped.
        Checked(reader.Digits(1), 1, 7);
        break;
      case dftHH24:
        hour = reader.Digits(2);
        break;
      case dftHH12:
      case dftHH:
      case dftH12:
      case dftH:
      case dftH24:
        hour = reader.DigitsUpTo(2);
        break;
      case dftNN:
        minute = reader.Digits(2);
        break;
      case dftN:
        minute = reader.DigitsUpTo(2);
        break;
      case dftSS:
        second = reader.Digits(2);
        break;
      case dftS:
        second = reader.DigitsUpTo(2);
        break;
      case dftAMPM:
        pm = reader.AmPm();
        amPmRead = true;
        break;
      case dftText:
        // Literal text is skipped by its length, without comparing the characters.
        reader.Skip(token.Text.size());
        break;
      default:
        ThrowUnknownType();
    }
  }

  TDateFormatResult result;
  // A quarter gives its first month when no month is read: Q = 3 gives July.
  if (!monthRead && quarter != 0) {
    month = (quarter - 1) * 3 + 1;
    monthRead = true;
  }
  result.DateRead = yearRead || monthRead || dayRead || dayOfYear != 0;
  if (result.DateRead) {
    // Any date part without a year fails the read.
    if (!yearRead) ThrowNotADate();
    // The day of the year counts only when neither month nor day is read: 60 in 2024 encodes 1
    // January and adds 59, giving 29 February.
    const bool fromDayOfYear = dayOfYear != 0 && !monthRead && !dayRead;
    if (!TryEncodeDayNumber(year, monthRead ? month : 1, dayRead ? day : 1, result.Value.Date)) ThrowNotADate();
    if (fromDayOfYear) {
      if (dayOfYear > (IsLeapYear(year) ? 366 : 365)) ThrowNotADate();
      result.Value.Date += dayOfYear - 1;
    }
  } else {
    // A time-only text gets the date kABSDateDelta, and DataType then reports bftTime.
    result.Value.Date = kABSDateDelta;
  }
  // With AM/PM read, 12 AM becomes 0, 12 PM stays 12, and 3 PM becomes 15; hours above 12 are kept
  // as read.
  if (amPmRead && hour <= 12) hour = hour % 12 + (pm ? 12 : 0);
  // Minutes and seconds were never range-checked when read, so this encode is what rejects values
  // such as 61 minutes.
  if (!TryEncodeTime(hour, minute, second, 0, result.Value.Time)) ThrowNotADate();
  return result;
}
