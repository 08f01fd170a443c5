// Entry texts. The locale's formats come from the platform layer in the 8-bit code page,
// the calendar arithmetic from the engine's date helpers, so a date here reads exactly as
// the same value reads anywhere else in the program.
#include "app/view/EntryText.h"

#include "engine/types/ABSDateTime.h"
#include "platform/Locale.h"

QString FromAnsi(const std::string& text) { return QString::fromStdU16String(platform::AnsiToWide(text)); }

QString FormatLastHit(double lastHit) {
  TABSDateTime value;
  if (!TryFractionalToDateTime(lastHit, value)) return {};
  platform::DateParts date;
  DecodeDayNumber(value.Date, date.Year, date.Month, date.Day);
  if (date.Year < 1 || date.Year > 9999) return {};
  platform::TimeParts time;
  DecodeTime(value.Time, time.Hour, time.Minute, time.Second, time.Millisecond);
  return FromAnsi(platform::FormatShortDate(date)) + QLatin1Char(' ') + FromAnsi(platform::FormatLongTime(time));
}

std::string DomainOfAddress(std::string_view address) {
  const size_t colon = address.rfind(':');
  if (colon != std::string_view::npos) address.remove_prefix(colon + 1);
  const size_t at = address.find('@');
  if (at == std::string_view::npos) return {};
  std::string_view domain = address.substr(at + 1);
  if (domain.size() > 2 && domain.front() == '[' && domain.back() == ']') domain = domain.substr(1, domain.size() - 2);
  return std::string(domain);
}

QString RowHint(const TDozoEntry& entry) {
  // Built by joining rather than by a format, so that a '%' in an address stays text.
  return FromAnsi(entry.Recipient) + QStringLiteral("\n\nis a whitelisted sender for\n\n- ") +
         FromAnsi(entry.Sender) + QStringLiteral(" (\"Customized per recipient\" mode) or\n- ") +
         FromAnsi(DomainOfAddress(entry.Sender)) +
         QStringLiteral(" users (\"Customized per domain\" mode) or\n- everyone (\"Customized per domain\" mode)");
}
