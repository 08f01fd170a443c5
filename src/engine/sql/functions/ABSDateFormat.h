// TDateFormater: the date formats of the SQL functions TOSTRING and TODATE. A format text
// such as 'DD.MM.YYYY HH24:NN' is cut once into tokens (year, quarter, month, day, hour,
// minute, second and AM/PM parts, and literal text); Format writes a date-time value with
// them and Parse reads one back from a text. The date-function nodes of the expression
// tree each hold one formater for the life of the compiled statement, so a row costs no
// scan of the format, and the appending form of Format reuses the caller's buffer.
//
// Values are the engine's TABSDateTime (ABSDateTime.h): a day number (day 1 = 1 January of
// year 1) and the milliseconds of the day. A DATE value is formatted as that day at time 0;
// a TIME value is formatted with the day number kABSDateDelta (30 December 1899), which is
// also what the empty-date marker stands for here. Milliseconds are neither written nor
// read. Month and day names are the user locale's, in the ANSI code page (platform/Locale.h).
//
// Cutting a format: quoted text (single or double quotes; the other quote inside is an
// ordinary character; an unclosed quote runs to the end) is literal. Elsewhere the longest
// token name that starts at the position wins (five characters down to one, in any letter
// case); characters that start no token collect into one literal with the quoted text
// around them.
//
// Writing (Format) never fails. Numbers without a leading zero except YYYY/YEAR (four
// digits), YY, MM, DD, HH12, HH, HH24, NN and SS (two); HH12, HH, H12 and H write the hour
// modulo 12, so noon and midnight are 0; AMPM writes PM from noon on; DY is the day of the
// year, DW the day of the week from Monday 1 to Sunday 7, RM the month in Roman numerals.
//
// Reading a text (Parse) walks the tokens from its first character:
// - YYYY and YEAR take four digits; YY two, below 30 meaning 2000..2029, else 1930..1999;
//   Q one digit 1..4, setting the first month of the quarter unless the format also reads
//   a month.
// - MM, DD, HH24, NN, SS take exactly two digits; M, D, HH12, HH, H12, H, H24, N, S one
//   digit, or two when a second digit follows; DY one to three digits, the day of the
//   year, which places the date when the format reads neither month nor day; DW one digit
//   1..7, checked and otherwise ignored.
// - MONTH and MON take the locale's long or short month name, RM a Roman month number, DAY
//   and DDD the long or short day name (ignored); names compare without regard to case in
//   the ASCII letters, and the longest name that matches wins.
// - AMPM takes two letters, AM or PM in any case (30129 "AM/PM word expected, but '%s'
//   found" otherwise); wherever it stands in the format, it turns an hour of 0..12 into
//   the 24-hour clock (12 AM is midnight, 12 PM and 0 PM noon); hours above 12 stay.
// - A literal skips as many characters as it has, whatever they are (the end of the text
//   stops it); text after the last token is ignored.
// A text that does not fit (a missing digit or name, the text ending early, an invalid
// date such as 30 February or month 13, an invalid time such as 24:00) raises 30051
// "Cannot cast from 'STRING' to 'DATETIME'", the engine's failed-conversion error. When the
// format reads no year, month or day the date part is 30 December 1899 and the result is a
// time; a format that reads some of them must read the year, and a missing month or day
// is the first one (so 'MM/YYYY' reads the first of the month).
//
// A token code outside the table (only possible in tokens made elsewhere) raises 30122
// "Unknown DateFormatType".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/types/ABSDateTime.h"
#include "engine/types/ABSTypes.h"

// The token codes, in the order of the token table (also the lookup order for names of
// equal length). dftText is literal text.
enum TDateFormatType : uint8_t {
  dftYYYY = 0,
  dftYY = 1,
  dftYear = 2,
  dftQ = 3,
  dftMonth = 4,
  dftMon = 5,
  dftMM = 6,
  dftM = 7,
  dftRM = 8,
  dftDDD = 9,
  dftDD = 10,
  dftDay = 11,
  dftDY = 12,
  dftDW = 13,
  dftD = 14,
  dftHH12 = 15,
  dftHH24 = 16,
  dftHH = 17,
  dftH12 = 18,
  dftH24 = 19,
  dftH = 20,
  dftNN = 21,
  dftN = 22,
  dftSS = 23,
  dftS = 24,
  dftAMPM = 25,
  dftText = 26,
};
inline constexpr int kDateFormatTypeCount = 27;

// One element of a cut format: a token code and, for literal text, the text itself.
struct TDateFormatToken {
  TDateFormatType Code = dftText;
  std::string Text;
  friend bool operator==(const TDateFormatToken&, const TDateFormatToken&) = default;
};

// What Parse read. DateRead tells a time-only result (no year, month or day in the
// format; Value.Date is then 30 December 1899) from a date that happens to be that day.
struct TDateFormatResult {
  TABSDateTime Value;
  bool DateRead = false;

  // The type TODATE gives the value: TIME without a date, DATE when the time of day is
  // midnight, DATETIME otherwise.
  TABSBaseFieldType DataType() const;
};

class TDateFormater {
 public:
  explicit TDateFormater(std::string_view format);
  // Tokens cut elsewhere (a copy of another formater's); 30122 for a code outside the table.
  explicit TDateFormater(std::vector<TDateFormatToken> tokens);

  const std::vector<TDateFormatToken>& Tokens() const { return FTokens; }

  std::string Format(const TABSDateTime& value) const;
  // Replaces the contents of `out`, keeping its capacity for the next row.
  void Format(const TABSDateTime& value, std::string& out) const;

  // 30051 or 30129 when the text does not fit the format (see above).
  TDateFormatResult Parse(std::string_view text) const;

 private:
  std::vector<TDateFormatToken> FTokens;
};
