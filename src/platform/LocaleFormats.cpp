// The locale's formats for conversions between text and values: short date, long time,
// date and time, floating-point numbers and currency amounts, in both directions.
//
// Dates and times. The patterns come from ICU (short date, medium time: the long time
// without a time zone) in the Gregorian calendar with Latin digits and are then carried
// out here on plain year/month/day and hour/minute/second parts, so years 1..9999 follow
// the proleptic Gregorian calendar throughout. The year is always written with four
// digits; day, month, hour, minute and second with one or two as the pattern says. Odd
// spaces in patterns (no-break, narrow no-break) become plain blanks and direction marks
// are dropped, so the texts survive the ANSI code page. When the locale's AM/PM names have
// no distinct form in the code page the time is written on a 24-hour clock instead. A
// pattern with fields other than these falls back to "yyyy-MM-dd" or "HH:mm:ss".
//
// Parsing accepts what formatting produces and is lenient only where nothing can be
// misread: blanks around the text, one or two digits for day, month, hour, minute and
// second, the seconds left out, AM/PM in any letter case, and a time without AM/PM read on
// the 24-hour clock. The year must have four digits (a two-digit year could mean two
// centuries). Milliseconds are neither written nor read: parsing gives 0.
//
// Numbers. FormatFloat writes the shortest text that reads back as the same double, in
// fixed notation when the decimal exponent lies in -5..14 (as a 15-digit general format
// would) and as mantissa "E" exponent otherwise ("1E20", "1.5E-7"); NaN and infinities are
// "NAN", "INF" and "-INF"; zero of either sign is "0". FormatCurrency rounds to 4 decimals
// and drops trailing zeros. Both use the locale's decimal separator and no grouping. The
// parsers take an optional sign, digits with at most one locale decimal separator and an
// optional exponent, with blanks around; '.' is not taken in a locale whose separator
// differs, because there it is the grouping character ("1.500" would be misread).
// Trailing garbage, empty texts and values outside the double (or currency) range fail.
#include <unicode/dcfmtsym.h>
#include <unicode/dtfmtsym.h>
#include <unicode/smpdtfmt.h>

#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/Locale.h"
#include "platform/LocaleState.h"

namespace platform::locale_internal {

namespace {

using WideToken = PatternToken<std::u16string>;
using AnsiToken = PatternToken<std::string>;

bool IsBlank(char16_t character) { return character == u' ' || character == u'\t'; }

// Pattern literals with the spaces and marks that an 8-bit text cannot carry made plain.
void AppendLiteral(std::u16string& literal, char16_t character) {
  switch (character) {
    case 0x00A0:
    case 0x2007:
    case 0x2009:
    case 0x200A:
    case 0x202F:
      literal.push_back(u' ');
      return;
    case 0x061C:
    case 0x200B:
    case 0x200E:
    case 0x200F:
      return;
    default:
      literal.push_back(character);
  }
}

bool IsPatternLetter(char16_t character) {
  return (character >= u'a' && character <= u'z') || (character >= u'A' && character <= u'Z');
}

enum class PatternUse { Date, Time };

// The field a run of pattern letters stands for; false for a field these formats cannot
// carry. Time-zone fields are dropped (kind Literal with no text).
bool Classify(char16_t letter, int32_t count, PatternUse use, FieldKind& kind) {
  if (use == PatternUse::Date) {
    switch (letter) {
      case u'y':
      case u'u':
        kind = FieldKind::Year;
        return true;
      case u'M':
      case u'L':
        kind = FieldKind::Month;
        return count <= 2;
      case u'd':
        kind = FieldKind::Day;
        return true;
      default:
        return false;
    }
  }
  switch (letter) {
    case u'h':
      kind = FieldKind::Hour12;
      return true;
    case u'H':
      kind = FieldKind::Hour24;
      return true;
    case u'K':
      kind = FieldKind::Hour0To11;
      return true;
    case u'k':
      kind = FieldKind::Hour1To24;
      return true;
    case u'm':
      kind = FieldKind::Minute;
      return true;
    case u's':
      kind = FieldKind::Second;
      return true;
    case u'a':
    case u'b':
    case u'B':
      kind = FieldKind::DayPeriod;
      return true;
    case u'z':
    case u'Z':
    case u'v':
    case u'V':
    case u'O':
    case u'X':
    case u'x':
      kind = FieldKind::Literal;
      return true;
    default:
      return false;
  }
}

void PushLiteral(std::vector<WideToken>& tokens, const std::u16string& text) {
  if (text.empty()) {
    return;
  }
  if (!tokens.empty() && tokens.back().Kind == FieldKind::Literal) {
    tokens.back().Literal += text;
    return;
  }
  WideToken token;
  token.Literal = text;
  tokens.push_back(std::move(token));
}

// Splits an ICU date/time pattern into tokens; false when it has a field we cannot carry.
bool Tokenize(const icu::UnicodeString& pattern, PatternUse use, std::vector<WideToken>& tokens) {
  tokens.clear();
  std::u16string literal;
  const int32_t length = pattern.length();
  for (int32_t index = 0; index < length;) {
    const char16_t character = pattern.charAt(index);
    if (character == u'\'') {
      // 'quoted text', with '' standing for one quote inside and outside quotes
      if (index + 1 < length && pattern.charAt(index + 1) == u'\'') {
        literal.push_back(u'\'');
        index += 2;
        continue;
      }
      for (++index; index < length; ++index) {
        if (pattern.charAt(index) == u'\'') {
          if (index + 1 < length && pattern.charAt(index + 1) == u'\'') {
            literal.push_back(u'\'');
            ++index;
            continue;
          }
          break;
        }
        AppendLiteral(literal, pattern.charAt(index));
      }
      ++index;
      continue;
    }
    if (!IsPatternLetter(character)) {
      AppendLiteral(literal, character);
      ++index;
      continue;
    }
    int32_t count = 0;
    while (index < length && pattern.charAt(index) == character) {
      ++count;
      ++index;
    }
    FieldKind kind = FieldKind::Literal;
    if (!Classify(character, count, use, kind)) {
      return false;
    }
    if (kind == FieldKind::Literal) {
      continue;  // a time zone: left out
    }
    PushLiteral(tokens, literal);
    literal.clear();
    WideToken token;
    token.Kind = kind;
    token.Width = static_cast<uint8_t>(kind == FieldKind::Year ? 4 : std::min<int32_t>(count, 2));
    tokens.push_back(std::move(token));
  }
  PushLiteral(tokens, literal);
  // Blanks that stood next to a dropped time zone at either end.
  if (!tokens.empty() && tokens.back().Kind == FieldKind::Literal) {
    std::u16string& last = tokens.back().Literal;
    while (!last.empty() && IsBlank(last.back())) {
      last.pop_back();
    }
  }
  if (!tokens.empty() && tokens.front().Kind == FieldKind::Literal) {
    std::u16string& first = tokens.front().Literal;
    while (!first.empty() && IsBlank(first.front())) {
      first.erase(0, 1);
    }
  }
  std::erase_if(tokens, [](const WideToken& token) { return token.Kind == FieldKind::Literal && token.Literal.empty(); });
  bool hasYear = false;
  bool hasHour = false;
  for (const WideToken& token : tokens) {
    hasYear = hasYear || token.Kind == FieldKind::Year;
    hasHour = hasHour || (token.Kind >= FieldKind::Hour12 && token.Kind <= FieldKind::Hour1To24);
  }
  return use == PatternUse::Date ? hasYear : hasHour;
}

icu::UnicodeString PatternOf(icu::DateFormat* format) {
  icu::UnicodeString pattern;
  if (auto* simple = dynamic_cast<icu::SimpleDateFormat*>(format)) {
    simple->toPattern(pattern);
  }
  return pattern;
}

std::u16string ToU16(const icu::UnicodeString& text) {
  std::u16string result;
  for (int32_t index = 0; index < text.length(); ++index) {
    AppendLiteral(result, text.charAt(index));
  }
  return result;
}

bool IsDigit(char character) { return character >= '0' && character <= '9'; }

char AsciiLower(char character) {
  return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a') : character;
}

bool EqualsIgnoringAsciiCase(std::string_view left, std::string_view right) {
  if (left.size() != right.size()) {
    return false;
  }
  for (size_t index = 0; index < left.size(); ++index) {
    if (AsciiLower(left[index]) != AsciiLower(right[index])) {
      return false;
    }
  }
  return true;
}

bool IsBlankText(const std::string& text) {
  return !text.empty() && text.find_first_not_of(" \t") == std::string::npos;
}

void MergeLiterals(std::vector<AnsiToken>& tokens) {
  std::vector<AnsiToken> merged;
  for (AnsiToken& token : tokens) {
    if (token.Kind == FieldKind::Literal && !merged.empty() && merged.back().Kind == FieldKind::Literal) {
      merged.back().Literal += token.Literal;
    } else {
      merged.push_back(std::move(token));
    }
  }
  tokens = std::move(merged);
}

// The time on a 24-hour clock: hours become 0..23 and the day period goes with the blank
// beside it.
void UseTwentyFourHours(std::vector<AnsiToken>& tokens) {
  for (size_t index = 0; index < tokens.size(); ++index) {
    AnsiToken& token = tokens[index];
    if (token.Kind == FieldKind::Hour12 || token.Kind == FieldKind::Hour0To11) {
      token.Kind = FieldKind::Hour24;
    }
    if (token.Kind != FieldKind::DayPeriod) {
      continue;
    }
    if (index > 0 && IsBlankText(tokens[index - 1].Literal)) {
      tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(index - 1), tokens.begin() + static_cast<std::ptrdiff_t>(index + 1));
      index -= 2;
    } else if (index + 1 < tokens.size() && IsBlankText(tokens[index + 1].Literal)) {
      tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(index), tokens.begin() + static_cast<std::ptrdiff_t>(index + 2));
      index -= 1;
    } else {
      tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(index));
      index -= 1;
    }
  }
  MergeLiterals(tokens);
}

// Marks what parsing may leave out: the seconds with the separator before them, the day
// period with the blank beside it.
void MarkOptional(std::vector<AnsiToken>& tokens) {
  for (size_t index = 0; index < tokens.size(); ++index) {
    const FieldKind kind = tokens[index].Kind;
    if (kind == FieldKind::Second) {
      if (index > 1 && tokens[index - 1].Kind == FieldKind::Literal) {
        tokens[index - 1].SkipCount = 2;
      } else {
        tokens[index].SkipCount = 1;
      }
    } else if (kind == FieldKind::DayPeriod) {
      if (index > 0 && IsBlankText(tokens[index - 1].Literal) && tokens[index - 1].SkipCount == 0) {
        tokens[index - 1].SkipCount = 2;
      } else if (index + 1 < tokens.size() && IsBlankText(tokens[index + 1].Literal)) {
        tokens[index].SkipCount = 2;
      } else {
        tokens[index].SkipCount = 1;
      }
    }
  }
}

std::vector<AnsiToken> ToAnsiTokens(const std::vector<WideToken>& wide, const CodePage& page) {
  std::vector<AnsiToken> tokens;
  for (const WideToken& token : wide) {
    AnsiToken ansi;
    ansi.Kind = token.Kind;
    ansi.Width = token.Width;
    ansi.Literal = ToAnsi(page, token.Literal);
    tokens.push_back(std::move(ansi));
  }
  return tokens;
}

// ---- formatting and parsing -------------------------------------------------------

void AppendNumber(std::string& text, int32_t value, int width) {
  std::array<char, 16> digits{};
  const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value < 0 ? -int64_t{value} : value);
  const auto count = static_cast<int>(result.ptr - digits.data());
  if (value < 0) {
    text.push_back('-');
  }
  text.append(static_cast<size_t>(std::max(0, width - count)), '0');
  text.append(digits.data(), result.ptr);
}

void AppendTokens(std::string& text, const std::vector<AnsiToken>& tokens, const AnsiFormats& formats,
                  const DateParts* date, const TimeParts* time) {
  for (const AnsiToken& token : tokens) {
    switch (token.Kind) {
      case FieldKind::Literal:
        text += token.Literal;
        break;
      case FieldKind::Year:
        AppendNumber(text, date->Year, 4);
        break;
      case FieldKind::Month:
        AppendNumber(text, date->Month, token.Width);
        break;
      case FieldKind::Day:
        AppendNumber(text, date->Day, token.Width);
        break;
      case FieldKind::Hour12:
        AppendNumber(text, time->Hour % 12 == 0 ? 12 : time->Hour % 12, token.Width);
        break;
      case FieldKind::Hour24:
        AppendNumber(text, time->Hour, token.Width);
        break;
      case FieldKind::Hour0To11:
        AppendNumber(text, time->Hour % 12, token.Width);
        break;
      case FieldKind::Hour1To24:
        AppendNumber(text, time->Hour == 0 ? 24 : time->Hour, token.Width);
        break;
      case FieldKind::Minute:
        AppendNumber(text, time->Minute, token.Width);
        break;
      case FieldKind::Second:
        AppendNumber(text, time->Second, token.Width);
        break;
      case FieldKind::DayPeriod:
        text += time->Hour < 12 ? formats.Am : formats.Pm;
        break;
    }
  }
}

struct ParsedParts {
  int32_t Year = -1;
  int32_t Month = -1;
  int32_t Day = -1;
  int32_t Hour = -1;
  int32_t Minute = 0;
  int32_t Second = 0;
  int32_t Period = -1;  // 0 AM, 1 PM, -1 not given
  FieldKind HourKind = FieldKind::Hour24;
};

// Reads minDigits..maxDigits digits at position.
bool ReadNumber(std::string_view text, size_t& position, size_t minDigits, size_t maxDigits, int32_t& value) {
  size_t count = 0;
  int32_t result = 0;
  while (count < maxDigits && position + count < text.size() && IsDigit(text[position + count])) {
    result = result * 10 + (text[position + count] - '0');
    ++count;
  }
  if (count < minDigits) {
    return false;
  }
  position += count;
  value = result;
  return true;
}

bool StartsWithIgnoringAsciiCase(std::string_view text, size_t position, std::string_view prefix) {
  return text.size() - position >= prefix.size() && EqualsIgnoringAsciiCase(text.substr(position, prefix.size()), prefix);
}

bool MatchToken(const AnsiToken& token, const AnsiFormats& formats, std::string_view text, size_t& position,
                ParsedParts& parts) {
  switch (token.Kind) {
    case FieldKind::Literal:
      if (text.substr(position, token.Literal.size()) != token.Literal) {
        return false;
      }
      position += token.Literal.size();
      return true;
    case FieldKind::Year:
      return ReadNumber(text, position, 4, 4, parts.Year);
    case FieldKind::Month:
      return ReadNumber(text, position, 1, 2, parts.Month);
    case FieldKind::Day:
      return ReadNumber(text, position, 1, 2, parts.Day);
    case FieldKind::Hour12:
    case FieldKind::Hour24:
    case FieldKind::Hour0To11:
    case FieldKind::Hour1To24:
      parts.HourKind = token.Kind;
      return ReadNumber(text, position, 1, 2, parts.Hour);
    case FieldKind::Minute:
      return ReadNumber(text, position, 1, 2, parts.Minute);
    case FieldKind::Second:
      return ReadNumber(text, position, 1, 2, parts.Second);
    case FieldKind::DayPeriod: {
      // The longer name first, in case one begins with the other.
      const bool amFirst = formats.Am.size() >= formats.Pm.size();
      for (int pass = 0; pass < 2; ++pass) {
        const bool am = (pass == 0) == amFirst;
        const std::string& name = am ? formats.Am : formats.Pm;
        if (StartsWithIgnoringAsciiCase(text, position, name)) {
          position += name.size();
          parts.Period = am ? 0 : 1;
          return true;
        }
      }
      return false;
    }
  }
  return false;
}

// Matches tokens[index..] from position, trying each optional group with and then
// without it. With whole set the text must be used up.
bool MatchTokens(const std::vector<AnsiToken>& tokens, const AnsiFormats& formats, std::string_view text,
                 size_t index, size_t position, const ParsedParts& parts, bool whole, ParsedParts& result,
                 size_t& end) {
  if (index == tokens.size()) {
    if (whole && position != text.size()) {
      return false;
    }
    result = parts;
    end = position;
    return true;
  }
  const AnsiToken& token = tokens[index];
  ParsedParts next = parts;
  size_t after = position;
  if (MatchToken(token, formats, text, after, next) &&
      MatchTokens(tokens, formats, text, index + 1, after, next, whole, result, end)) {
    return true;
  }
  return token.SkipCount != 0 &&
         MatchTokens(tokens, formats, text, index + token.SkipCount, position, parts, whole, result, end);
}

std::string_view TrimBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) {
    return {};
  }
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

bool IsLeapYear(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int32_t DaysInMonth(int32_t year, int32_t month) {
  static constexpr std::array<int32_t, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[static_cast<size_t>(month - 1)];
}

bool ToDate(const ParsedParts& parts, DateParts& date) {
  if (parts.Year < 1 || parts.Year > 9999 || parts.Month < 1 || parts.Month > 12 || parts.Day < 1 ||
      parts.Day > DaysInMonth(parts.Year, parts.Month)) {
    return false;
  }
  date = DateParts{parts.Year, parts.Month, parts.Day};
  return true;
}

bool ToTime(const ParsedParts& parts, TimeParts& time) {
  int32_t hour = parts.Hour;
  const bool twelveHour = parts.HourKind == FieldKind::Hour12 || parts.HourKind == FieldKind::Hour0To11;
  if (parts.Period >= 0 && twelveHour) {
    const int32_t low = parts.HourKind == FieldKind::Hour12 ? 1 : 0;
    const int32_t high = low + 11;
    if (hour < low || hour > high) {
      return false;
    }
    hour = hour % 12 + (parts.Period == 1 ? 12 : 0);
  } else if (parts.HourKind == FieldKind::Hour1To24) {
    if (hour < 1 || hour > 24) {
      return false;
    }
    hour %= 24;
  } else if (hour < 0 || hour > 23) {
    return false;
  }
  if (parts.Minute > 59 || parts.Second > 59) {
    return false;
  }
  time = TimeParts{hour, parts.Minute, parts.Second, 0};
  return true;
}

bool ParseTimeText(const AnsiFormats& formats, std::string_view text, TimeParts& time) {
  ParsedParts parts;
  size_t end = 0;
  return MatchTokens(formats.Time, formats, text, 0, 0, ParsedParts{}, true, parts, end) && ToTime(parts, time);
}

// ---- numbers ------------------------------------------------------------------------

// The grammar of the module comment; the digits go to from_chars with '.' as separator.
bool ParseDecimal(std::string_view text, char separator, bool allowSpecial, double& value) {
  text = TrimBlanks(text);
  if (text.empty()) {
    return false;
  }
  bool negative = false;
  size_t position = 0;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    ++position;
  }
  const std::string_view body = text.substr(position);
  if (allowSpecial && EqualsIgnoringAsciiCase(body, "INF")) {
    value = negative ? -HUGE_VAL : HUGE_VAL;
    return true;
  }
  if (allowSpecial && position == 0 && EqualsIgnoringAsciiCase(body, "NAN")) {
    value = std::nan("");
    return true;
  }
  std::string plain;
  plain.reserve(body.size());
  size_t digits = 0;
  size_t index = 0;
  for (; index < body.size() && IsDigit(body[index]); ++index, ++digits) {
    plain.push_back(body[index]);
  }
  if (index < body.size() && body[index] == separator) {
    plain.push_back('.');
    for (++index; index < body.size() && IsDigit(body[index]); ++index, ++digits) {
      plain.push_back(body[index]);
    }
  }
  if (digits == 0) {
    return false;
  }
  if (index < body.size() && (body[index] == 'e' || body[index] == 'E')) {
    plain.push_back('e');
    ++index;
    if (index < body.size() && (body[index] == '+' || body[index] == '-')) {
      plain.push_back(body[index++]);
    }
    size_t exponentDigits = 0;
    for (; index < body.size() && IsDigit(body[index]); ++index, ++exponentDigits) {
      plain.push_back(body[index]);
    }
    if (exponentDigits == 0) {
      return false;
    }
  }
  if (index != body.size()) {
    return false;
  }
  double parsed = 0;
  const auto result = std::from_chars(plain.data(), plain.data() + plain.size(), parsed, std::chars_format::general);
  if (result.ec != std::errc() || result.ptr != plain.data() + plain.size()) {
    return false;
  }
  value = negative ? -parsed : parsed;
  return true;
}

// The fixed text of value with 4 decimals and the trailing zeros (and a bare point) cut.
std::string FixedFourDecimals(double value) {
  std::array<char, 400> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, 4);
  std::string text(buffer.data(), result.ptr);
  const size_t point = text.find('.');
  if (point != std::string::npos) {
    while (text.back() == '0') {
      text.pop_back();
    }
    if (text.back() == '.') {
      text.pop_back();
    }
  }
  if (text == "-0") {
    text = "0";
  }
  return text;
}

bool InCurrencyRange(double value) {
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  const double scaled = value * 10000.0;
  return scaled > -kLimit && scaled < kLimit;
}

// Copies names[first ..] (wrapping round) into `target`; a list shorter than ICU
// promises leaves the names empty rather than reading past it.
template <size_t N>
void CopyNames(const icu::UnicodeString* names, int32_t count, int32_t first, std::array<std::u16string, N>& target) {
  if (names == nullptr || count < first + int32_t(N) - (first > 0 ? 1 : 0)) return;
  for (size_t i = 0; i < N; ++i) {
    int32_t index = first + int32_t(i);
    if (first > 0 && index >= count) index = first - 1 + (index - count);
    target[i] = ToU16(names[index]);
  }
}

}  // namespace

void BuildLocaleFormats(const std::string& localeName, LocaleFormats& formats) {
  UErrorCode error = U_ZERO_ERROR;
  icu::Locale locale(localeName.c_str());
  locale.setKeywordValue("calendar", "gregorian", error);
  error = U_ZERO_ERROR;
  locale.setKeywordValue("numbers", "latn", error);

  const std::unique_ptr<icu::DateFormat> dateFormat(icu::DateFormat::createDateInstance(icu::DateFormat::kShort, locale));
  const std::unique_ptr<icu::DateFormat> timeFormat(icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, locale));
  if (!dateFormat || !Tokenize(PatternOf(dateFormat.get()), PatternUse::Date, formats.Date)) {
    Tokenize(icu::UnicodeString(u"yyyy-MM-dd"), PatternUse::Date, formats.Date);
  }
  if (!timeFormat || !Tokenize(PatternOf(timeFormat.get()), PatternUse::Time, formats.Time)) {
    Tokenize(icu::UnicodeString(u"HH:mm:ss"), PatternUse::Time, formats.Time);
  }

  error = U_ZERO_ERROR;
  const icu::DateFormatSymbols symbols(locale, error);
  int32_t count = 0;
  const icu::UnicodeString* periods = U_SUCCESS(error) ? symbols.getAmPmStrings(count) : nullptr;
  if (periods != nullptr && count >= 2) {
    formats.Am = ToU16(periods[0]);
    formats.Pm = ToU16(periods[1]);
  }

  if (U_SUCCESS(error)) {
    // The count is an output of each getter, so every list is fetched before use.
    const icu::UnicodeString* names = symbols.getMonths(count);
    CopyNames(names, count, 0, formats.LongMonths);
    names = symbols.getShortMonths(count);
    CopyNames(names, count, 0, formats.ShortMonths);
    // ICU counts weekdays from 1 = Sunday; ours start on Monday.
    names = symbols.getWeekdays(count);
    CopyNames(names, count, 2, formats.LongDays);
    names = symbols.getShortWeekdays(count);
    CopyNames(names, count, 2, formats.ShortDays);
  }

  error = U_ZERO_ERROR;
  const icu::DecimalFormatSymbols numbers(locale, error);
  const icu::UnicodeString separator = numbers.getConstSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol);
  formats.DecimalSeparator = U_SUCCESS(error) && separator.length() == 1 ? separator.charAt(0) : u'.';
}

void BuildAnsiFormats(const LocaleFormats& formats, const CodePage& page, AnsiFormats& ansi) {
  ansi.Date = ToAnsiTokens(formats.Date, page);
  ansi.Time = ToAnsiTokens(formats.Time, page);
  ansi.Am = ToAnsi(page, formats.Am);
  ansi.Pm = ToAnsi(page, formats.Pm);
  for (size_t i = 0; i < 12; ++i) {
    ansi.LongMonths[i] = ToAnsi(page, formats.LongMonths[i]);
    ansi.ShortMonths[i] = ToAnsi(page, formats.ShortMonths[i]);
  }
  for (size_t i = 0; i < 7; ++i) {
    ansi.LongDays[i] = ToAnsi(page, formats.LongDays[i]);
    ansi.ShortDays[i] = ToAnsi(page, formats.ShortDays[i]);
  }
  bool hasPeriod = false;
  for (const AnsiToken& token : ansi.Time) {
    hasPeriod = hasPeriod || token.Kind == FieldKind::DayPeriod;
  }
  const bool periodsUsable = !ansi.Am.empty() && !ansi.Pm.empty() && IsEncodable(page, formats.Am) &&
                             IsEncodable(page, formats.Pm) && !EqualsIgnoringAsciiCase(ansi.Am, ansi.Pm) &&
                             !IsDigit(ansi.Am[0]) && !IsDigit(ansi.Pm[0]);
  if (!hasPeriod || !periodsUsable) {
    UseTwentyFourHours(ansi.Time);
  }
  MarkOptional(ansi.Time);

  const std::u16string separator(1, formats.DecimalSeparator);
  const std::string ansiSeparator = ToAnsi(page, separator);
  const bool separatorUsable = ansiSeparator.size() == 1 && IsEncodable(page, separator) &&
                               !IsDigit(ansiSeparator[0]) && std::strchr("+-eE \t", ansiSeparator[0]) == nullptr;
  ansi.DecimalSeparator = separatorUsable ? ansiSeparator[0] : '.';
}

}  // namespace platform::locale_internal

namespace platform {

using namespace locale_internal;

std::string FormatShortDate(const DateParts& date) {
  const AnsiFormats& formats = Current().Formats;
  std::string text;
  AppendTokens(text, formats.Date, formats, &date, nullptr);
  return text;
}

std::string FormatLongTime(const TimeParts& time) {
  const AnsiFormats& formats = Current().Formats;
  std::string text;
  AppendTokens(text, formats.Time, formats, nullptr, &time);
  return text;
}

std::string FormatDateTime(const DateParts& date, const TimeParts& time) {
  const AnsiFormats& formats = Current().Formats;
  std::string text;
  AppendTokens(text, formats.Date, formats, &date, nullptr);
  if (time.Hour != 0 || time.Minute != 0 || time.Second != 0 || time.Millisecond != 0) {
    text.push_back(' ');
    AppendTokens(text, formats.Time, formats, nullptr, &time);
  }
  return text;
}

bool ParseShortDate(std::string_view text, DateParts& date) {
  const AnsiFormats& formats = Current().Formats;
  ParsedParts parts;
  size_t end = 0;
  return MatchTokens(formats.Date, formats, TrimBlanks(text), 0, 0, ParsedParts{}, true, parts, end) &&
         ToDate(parts, date);
}

bool ParseTime(std::string_view text, TimeParts& time) {
  return ParseTimeText(Current().Formats, TrimBlanks(text), time);
}

bool ParseDateTime(std::string_view text, DateParts& date, TimeParts& time) {
  const AnsiFormats& formats = Current().Formats;
  text = TrimBlanks(text);
  ParsedParts parts;
  size_t end = 0;
  DateParts parsedDate;
  if (!MatchTokens(formats.Date, formats, text, 0, 0, ParsedParts{}, false, parts, end) || !ToDate(parts, parsedDate)) {
    return false;
  }
  TimeParts parsedTime;
  const std::string_view rest = text.substr(end);
  if (!rest.empty() && (!IsBlank(static_cast<unsigned char>(rest[0])) || !ParseTimeText(formats, TrimBlanks(rest), parsedTime))) {
    return false;
  }
  date = parsedDate;
  time = parsedTime;
  return true;
}

std::string FormatFloat(double value) {
  if (std::isnan(value)) {
    return "NAN";
  }
  if (std::isinf(value)) {
    return value > 0 ? "INF" : "-INF";
  }
  if (value == 0) {
    return "0";
  }
  const char separator = Current().Formats.DecimalSeparator;
  std::array<char, 64> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
  // Shortest scientific form: [-]d[.ddd]e(+|-)xx
  const std::string_view scientific(buffer.data(), static_cast<size_t>(result.ptr - buffer.data()));
  const size_t exponentAt = scientific.find('e');
  int32_t exponent = 0;
  std::from_chars(scientific.data() + exponentAt + (scientific[exponentAt + 1] == '+' ? 2 : 1),
                  scientific.data() + scientific.size(), exponent);
  const bool negative = scientific[0] == '-';
  std::string digits;
  for (const char character : scientific.substr(0, exponentAt)) {
    if (IsDigit(character)) {
      digits.push_back(character);
    }
  }
  std::string text = negative ? "-" : "";
  if (exponent >= -5 && exponent <= 14) {
    if (exponent < 0) {
      text += '0';
      text += separator;
      text.append(static_cast<size_t>(-exponent - 1), '0');
      text += digits;
    } else {
      const auto whole = static_cast<size_t>(exponent) + 1;
      if (digits.size() <= whole) {
        text += digits;
        text.append(whole - digits.size(), '0');
      } else {
        text.append(digits, 0, whole);
        text += separator;
        text.append(digits, whole, std::string::npos);
      }
    }
    return text;
  }
  text += digits[0];
  if (digits.size() > 1) {
    text += separator;
    text.append(digits, 1, std::string::npos);
  }
  text += 'E';
  AppendNumber(text, exponent, 1);
  return text;
}

std::string FormatCurrency(double value) {
  if (!std::isfinite(value)) {
    return FormatFloat(value);
  }
  std::string text = FixedFourDecimals(value);
  const size_t point = text.find('.');
  if (point != std::string::npos) {
    text[point] = Current().Formats.DecimalSeparator;
  }
  return text;
}

bool ParseFloat(std::string_view text, double& value) {
  return ParseDecimal(text, Current().Formats.DecimalSeparator, true, value);
}

bool ParseFloatInvariant(std::string_view text, double& value) { return ParseDecimal(text, '.', true, value); }

bool ParseCurrency(std::string_view text, double& value) {
  double parsed = 0;
  if (!ParseDecimal(text, Current().Formats.DecimalSeparator, false, parsed) || !InCurrencyRange(parsed)) {
    return false;
  }
  const std::string rounded = FixedFourDecimals(parsed);
  std::from_chars(rounded.data(), rounded.data() + rounded.size(), value);
  return true;
}

char16_t DecimalSeparator() {
  const LocaleSettings& settings = Current();
  const char separator = settings.Formats.DecimalSeparator;
  return settings.Page->SingleByte ? settings.Page->ToWide[static_cast<uint8_t>(separator)]
                                   : static_cast<char16_t>(static_cast<unsigned char>(separator));
}

namespace {

// The name at a 1-based position, or empty outside the list.
template <size_t N>
std::string_view NameAt(const std::array<std::string, N>& names, int32_t position) {
  return position >= 1 && position <= int32_t(N) ? std::string_view(names[size_t(position - 1)]) : std::string_view();
}

}  // namespace

std::string_view LongMonthName(int32_t month) { return NameAt(Current().Formats.LongMonths, month); }
std::string_view ShortMonthName(int32_t month) { return NameAt(Current().Formats.ShortMonths, month); }
std::string_view LongDayName(int32_t dayOfWeek) { return NameAt(Current().Formats.LongDays, dayOfWeek); }
std::string_view ShortDayName(int32_t dayOfWeek) { return NameAt(Current().Formats.ShortDays, dayOfWeek); }

}  // namespace platform
