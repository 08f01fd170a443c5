// Date and time functions: the current time, TODATE, TOSTRING, EXTRACT, and the reading
// of date constants.
#include "engine/sql/functions/ABSExprNodeDateFunction.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#include "engine/sql/functions/ABSExprNodeStringFunction.h"
#include "engine/types/ABSExcept.h"
#include "platform/Locale.h"

namespace {

// Clears the result into the wanted type only when its current type differs, so rows that keep one
// type skip the clear.
void PrepareResult(TABSVariant& result, TABSBaseFieldType type) {
  if (result.DataType() != type) result.Clear(type);
}

// Relies on the order of TDateFormatType: every code up to dftD is a date token, and the codes
// from dftHH12 through dftAMPM are time tokens. Codes outside both ranges, such as dftText, count
// as neither.
bool IsDateToken(TDateFormatType code) { return code <= dftD; }
bool IsTimeToken(TDateFormatType code) { return code >= dftHH12 && code <= dftAMPM; }

// Names are asked for by number from 1 to `count`, and the longest one decides the width. For
// example, 12 gives the longest month name.
size_t LongestName(std::string_view (*name)(int32_t), int32_t count) {
  size_t longest = 0;
  for (int32_t i = 1; i <= count; ++i) longest = std::max(longest, name(i).size());
  return longest;
}

// The characters a token can write at most.
size_t TokenWidth(const TDateFormatToken& token) {
  // GetDataSize adds these widths up for TOSTRING. For example, a dftYYYY token gives 4 and a
  // dftText token "-" gives 1. Any code not listed counts 2 characters.
  switch (token.Code) {
    case dftYYYY:
    case dftYear:
    case dftRM: return 4;
    case dftQ:
    case dftDW: return 1;
    case dftMonth: return LongestName(platform::LongMonthName, 12);
    case dftMon: return LongestName(platform::ShortMonthName, 12);
    case dftDDD: return LongestName(platform::ShortDayName, 7);
    case dftDay: return LongestName(platform::LongDayName, 7);
    case dftDY: return 3;
    case dftText: return token.Text.size();
    default: return 2;
  }
}

// Reads `width` digits at `pos`.
bool ReadDigits(std::string_view text, size_t& pos, int width, int32_t& value) {
  // Each digit read moves `pos` on by one. On failure `pos` stays at the offending character and
  // `value` holds the digits read so far, which callers discard. For example, "0123" with width 4
  // gives 123.
  value = 0;
  for (int i = 0; i < width; ++i, ++pos) {
    if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') return false;
    value = value * 10 + (text[pos] - '0');
  }
  return true;
}

// Takes exactly one character, and any of the three is accepted at any place. So the separators of
// a constant need not match its canonical form.
bool SkipSeparator(std::string_view text, size_t& pos) {
  if (pos >= text.size() || (text[pos] != ' ' && text[pos] != '-' && text[pos] != ':')) return false;
  ++pos;
  return true;
}

}  // namespace

// The seconds and the milliseconds are both taken from the same `now`, so the milliseconds belong
// to the second that was converted.
TABSDateTime ABSLocalNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // For instants before the epoch the remainder can be negative, which is why it is clamped to 0
  // below.
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  // The POSIX reentrant form writes into `local` rather than into a shared static buffer.
  localtime_r(&seconds, &local);
  TABSDateTime value;
  // tm_year counts from 1900 and tm_mon from 0, hence the +1900 and +1.
  TryEncodeDayNumber(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, value.Date);
  // A leap second (tm_sec 60) is taken as the last millisecond of its minute.
  TryEncodeTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59),
                local.tm_sec > 59 ? 999 : static_cast<int32_t>(millis < 0 ? 0 : millis), value.Time);
  return value;
}

// Reads the groups in order: the date part unless the kind is dckTime, then the time part unless
// it is dckDate. For a timestamp this consumes 10 characters, 1 separator and 8 more, so `pos`
// ends at 19.
bool ABSReadDateConstant(std::string_view text, TABSDateConstantKind kind, TABSDateTime& value) {
  size_t pos = 0;
  int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // Reset first, so a TIME constant leaves the date part at its default and a DATE constant leaves
  // the time part at its default.
  value = TABSDateTime{};
  if (kind != dckTime) {
    if (!ReadDigits(text, pos, 4, year) || !SkipSeparator(text, pos) || !ReadDigits(text, pos, 2, month) ||
        !SkipSeparator(text, pos) || !ReadDigits(text, pos, 2, day))
      return false;
    if (!TryEncodeDayNumber(year, month, day, value.Date)) return false;
    // Only a timestamp has a separator between its date and time groups.
    if (kind == dckTimeStamp && !SkipSeparator(text, pos)) return false;
  }
  if (kind != dckDate) {
    if (!ReadDigits(text, pos, 2, hour) || !SkipSeparator(text, pos) || !ReadDigits(text, pos, 2, minute) ||
        !SkipSeparator(text, pos) || !ReadDigits(text, pos, 2, second))
      return false;
    // Constants carry no fraction of a second, so milliseconds are always 0.
    if (!TryEncodeTime(hour, minute, second, 0, value.Time)) return false;
  }
  // Anything after the last group, such as a fraction, makes the text invalid.
  return pos == text.size();
}

// Only this constructor sets a clock; the TODATE, TOSTRING and EXTRACT nodes leave FClock empty.
TABSExprNodeDateFunction::TABSExprNodeDateFunction(uint8_t op) : TABSExprNode(op), FClock(ABSLocalNow) {}

TABSExprNodeDateFunction::TABSExprNodeDateFunction(uint8_t op, std::string_view format)
    : TABSExprNode(op), FFormater(std::make_unique<TDateFormater>(format)) {}

TABSExprNodeDateFunction::TABSExprNodeDateFunction(uint8_t op, TABSExtractPart part)
    : TABSExprNode(op), FPart(part) {}

TABSAdvancedFieldType TABSExprNodeDateFunction::GetDataType() {
  switch (FOperator) {
    case doCURRENT_TIMESTAMP: return aftDateTime;
    case doCURRENT_DATE: return aftDate;
    case doCURRENT_TIME: return aftTime;
    case doTODATE: {
      // Rows of one format usually share a type; a row may still come out as a date or a
      // time alone (midnight, no date read), which converts into this type losslessly.
      bool date = false;
      bool time = false;
      // A format with neither date nor time tokens falls through to aftDateTime.
      for (const auto& token : FFormater->Tokens()) {
        date = date || IsDateToken(token.Code);
        time = time || IsTimeToken(token.Code);
      }
      if (date && !time) return aftDate;
      if (time && !date) return aftTime;
      return aftDateTime;
    }
    case doTOSTRING: return aftString;
    case doEXTRACT: return aftWord;
    default: return TABSExprNode::GetDataType();
  }
}

int32_t TABSExprNodeDateFunction::GetDataSize() {
  // Only TOSTRING has a width: the sum of its tokens' widths, capped at the int32 maximum.
  if (FOperator != doTOSTRING) return 0;
  size_t size = 0;
  for (const auto& token : FFormater->Tokens()) size += TokenWidth(token);
  return static_cast<int32_t>(std::min<size_t>(size, 0x7fffffff));
}

TABSVariant& TABSExprNodeDateFunction::GetValue() {
  switch (FOperator) {
    case doCURRENT_TIMESTAMP: {
      PrepareResult(FResult, bftDateTime);
      // Each evaluation reads the clock again. CURRENT_TIMESTAMP takes date and time from a single
      // reading.
      FResult.SetAsDateTime(FClock());
      break;
    }
    case doCURRENT_DATE:
      PrepareResult(FResult, bftDate);
      FResult.SetAsDate(FClock().Date);
      break;
    case doCURRENT_TIME:
      PrepareResult(FResult, bftTime);
      FResult.SetAsTime(FClock().Time);
      break;
    case doTODATE:
      ToDate(Child(0).GetValue());
      break;
    case doTOSTRING:
      ToString(Child(0).GetValue());
      break;
    case doEXTRACT:
      Extract(Child(0).GetValue());
      break;
    default:
      RaiseUnknownOperator(30134);
  }
  return FResult;
}

void TABSExprNodeDateFunction::ToDate(const TABSVariant& value) {
  // A NULL input gives a NULL of the type GetDataType declares. A read text gives the type of what
  // the parse actually found, which can differ per row.
  if (value.IsNull()) {
    PrepareResult(FResult, AdvancedToBaseType(GetDataType()));
    FResult.SetNull();
    return;
  }
  const TDateFormatResult read = FFormater->Parse(ABSTextOf(value, FText));
  const TABSBaseFieldType type = read.DataType();
  PrepareResult(FResult, type);
  if (type == bftDate)
    FResult.SetAsDate(read.Value.Date);
  else if (type == bftTime)
    FResult.SetAsTime(read.Value.Time);
  else
    FResult.SetAsDateTime(read.Value);
}

// A time alone is given the date kABSDateDelta so the formatter has a date to work with. A date
// alone keeps the default time. An empty formatted text becomes NULL through ABSSetTextResult.
void TABSExprNodeDateFunction::ToString(const TABSVariant& value) {
  if (value.IsNull()) {
    PrepareResult(FResult, bftString);
    FResult.SetNull();
    return;
  }
  TABSDateTime dateTime;
  switch (value.DataType()) {
    case bftDate:
      dateTime.Date = value.AsDate();
      break;
    case bftTime:
      dateTime.Date = kABSDateDelta;
      dateTime.Time = value.AsTime();
      break;
    default:
      dateTime = value.AsDateTime();  // texts are read as the variant reads dates
      break;
  }
  FFormater->Format(dateTime, FOut);
  ABSSetTextResult(FResult, FOut);
}

// The result is always a word. NULL input, or a date part asked of a value without a usable date,
// gives NULL.
void TABSExprNodeDateFunction::Extract(const TABSVariant& value) {
  PrepareResult(FResult, bftWord);
  if (value.IsNull()) {
    FResult.SetNull();
    return;
  }
  TABSDateTime dateTime;
  bool hasDate = true;
  switch (value.DataType()) {
    case bftDate:
      dateTime.Date = value.AsDate();
      break;
    case bftTime:
      // A time of day has no date parts: asking for one gives NULL.
      hasDate = false;
      dateTime.Time = value.AsTime();
      break;
    default:
      dateTime = value.AsDateTime();
      break;
  }
  // Relies on the enum order: epYear, epMonth and epDay are 0 to 2.
  if (FPart <= epDay) {
    int32_t year = 0, month = 0, day = 0;
    // An empty date or a time alone is not decoded, so `year` stays 0 and the range test below
    // gives NULL.
    if (hasDate && dateTime.Date != kABSEmptyDate) DecodeDayNumber(dateTime.Date, year, month, day);
    if (year < 1 || year > 9999) {
      FResult.SetNull();
      return;
    }
    FResult.SetAsWord(static_cast<uint16_t>(FPart == epYear ? year : FPart == epMonth ? month : day));
    return;
  }
  int32_t hour = 0, minute = 0, second = 0, millisecond = 0;
  DecodeTime(dateTime.Time, hour, minute, second, millisecond);
  // Any part past epMinute is taken as the second; the decoded milliseconds are dropped.
  FResult.SetAsWord(static_cast<uint16_t>(FPart == epHour ? hour : FPart == epMinute ? minute : second));
}
