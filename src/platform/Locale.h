// The user's locale, on ICU: the collation every text comparison and index key goes
// through, case mapping, the 8-bit code page of stored text, and the date, time, number
// and currency formats that conversions between text and values use.
//
// The collation is a total order in string-sort mode (punctuation is significant), with a
// case-insensitive variant that ignores case but not accents. Results follow the
// CompareString convention: 1 less, 2 equal, 3 greater, 0 failure. Lengths of -1 mean
// "up to the terminating zero". Printable ASCII takes a fast path that gives exactly the
// collator's answer.
//
// The locale is chosen once from the environment (LC_ALL, LC_COLLATE, LANG), falling back
// to en_US when that names no real locale (C, POSIX); SetUserLocale overrides it. The
// code page is Windows-1252 unless SetAnsiCodePage names another.
//
// An explicit length is a maximum: a zero character inside it still ends the text, so a
// text in a zero-padded slot compares as the text it holds. A null pointer is an empty
// text with length 0 and a failure (0) otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

inline constexpr int kCompareLess = 1;
inline constexpr int kCompareEqual = 2;
inline constexpr int kCompareGreater = 3;

// Settings, meant to be made once at start-up (tests use them too). They are safe to
// call at any time but compete with no one for speed. SetUserLocale takes ICU or POSIX
// names ("de_DE", "de-DE", "de_DE.UTF-8") and throws std::invalid_argument for a name
// that is no known locale; SetAnsiCodePage throws it for a number that is no
// ASCII-compatible code page (1250..1258, 874, 932, 936, 949, 950, 65001 ...).
void SetUserLocale(const std::string& icuLocaleName);
std::string UserLocale();
void SetAnsiCodePage(int32_t codePage);
int32_t AnsiCodePage();

// Collation. Thread-safe; no allocation for texts up to a few hundred characters.
int CompareAnsi(const char* left, int32_t leftLength, const char* right, int32_t rightLength, bool ignoreCase);
int CompareWide(const char16_t* left, int32_t leftLength, const char16_t* right, int32_t rightLength,
                bool ignoreCase);
// The same order through the collator alone, without the ASCII fast path; for tests and
// benchmarks that prove the fast path.
int CompareAnsiByCollator(const char* left, int32_t leftLength, const char* right, int32_t rightLength,
                          bool ignoreCase);
// Whether the current locale's collation met the conditions of the ASCII fast path when
// it was loaded (tests check it so that their proof of the fast path is not empty).
bool CollationFastPathActive();

// Case mapping of whole texts.
std::string UpperAnsi(std::string_view text);
std::string LowerAnsi(std::string_view text);
// The same into `out` (replaced), reusing its buffer; `text` must not lie inside `out`.
void UpperAnsi(std::string_view text, std::string& out);
void LowerAnsi(std::string_view text, std::string& out);
std::u16string UpperWide(std::u16string_view text);
std::u16string LowerWide(std::u16string_view text);

// Code page conversion; characters the code page lacks become '?'.
std::u16string AnsiToWide(std::string_view text);
std::string WideToAnsi(std::u16string_view text);

// Calendar and clock parts as the formats see them.
struct DateParts {
  int32_t Year = 1;  // 1..9999
  int32_t Month = 1;
  int32_t Day = 1;
};
struct TimeParts {
  int32_t Hour = 0;
  int32_t Minute = 0;
  int32_t Second = 0;
  int32_t Millisecond = 0;
};

// The locale's short date (always with a four-digit year), long time and date-and-time
// formats. Formatting and parsing round-trip; parsing fails (false) on anything that is
// not a valid value in that format.
std::string FormatShortDate(const DateParts& date);
std::string FormatLongTime(const TimeParts& time);
// The date, then a blank and the long time; the time is left out when it is midnight.
std::string FormatDateTime(const DateParts& date, const TimeParts& time);
bool ParseShortDate(std::string_view text, DateParts& date);
bool ParseTime(std::string_view text, TimeParts& time);
// Accepts a date alone (midnight) or a date followed by a time.
bool ParseDateTime(std::string_view text, DateParts& date, TimeParts& time);

// Numbers: the shortest decimal text that reads back as the same double, with the
// locale's decimal separator and no grouping, exponent form for very large or small
// values. Currency: the amount rounded to at most 4 decimals, no symbol, no grouping.
std::string FormatFloat(double value);
std::string FormatCurrency(double value);
bool ParseFloat(std::string_view text, double& value);
// The same grammar with '.' as the decimal separator whatever the locale (8-bit text
// converted to a floating-point type reads numbers that way).
bool ParseFloatInvariant(std::string_view text, double& value);
bool ParseCurrency(std::string_view text, double& value);
char16_t DecimalSeparator();

// The locale's month names (1 = January) and day names (1 = Monday .. 7 = Sunday), long
// and abbreviated, in the ANSI code page; empty for a number outside the range. The
// views stay valid while the process runs (published settings are never freed).
std::string_view LongMonthName(int32_t month);
std::string_view ShortMonthName(int32_t month);
std::string_view LongDayName(int32_t dayOfWeek);
std::string_view ShortDayName(int32_t dayOfWeek);

}  // namespace platform
