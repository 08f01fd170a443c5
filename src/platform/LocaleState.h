// Inside the locale unit: the immutable tables that one choice of user locale and ANSI
// code page produce, shared by Locale.cpp (settings, case mapping), LocaleCollation.cpp,
// CodePage.cpp and LocaleFormats.cpp. Nothing outside src/platform/Locale*.cpp and
// CodePage.cpp includes this header; the public face is Locale.h.
//
// A settings change builds (or finds) a LocaleSettings for the new pair and publishes it
// with one atomic store. Published objects are never freed while the process runs (a
// handful at most: one per locale and code page pair ever chosen), so readers take no
// lock and no reference count on the hot paths.
#pragma once

#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::locale_internal {

struct CollatorCloser {
  void operator()(UCollator* collator) const { ucol_close(collator); }
};
using CollatorPtr = std::unique_ptr<UCollator, CollatorCloser>;

// What the ASCII fast path knows of one printable ASCII character (0x20..0x7E), all of
// it measured on the collator when the locale is loaded.
struct AsciiCollationEntry {
  uint8_t Primary = 0;   // dense rank of the primary weight; 0: not a fast-path character
  uint8_t Full = 0;      // dense rank of the full (tertiary) weight
  bool Starter = false;  // first character of a contraction or context mapping
  char16_t Fold = 0;     // case-folded form, for the case-insensitive tie-break
};

struct CollationData {
  CollatorPtr CaseSensitive;    // tertiary strength
  CollatorPtr CaseInsensitive;  // secondary strength
  uint32_t FoldOptions = U_FOLD_CASE_DEFAULT;
  bool FastPath = false;
  bool FullRanksUnique = false;
  std::array<AsciiCollationEntry, 128> Ascii{};
};

enum class FieldKind : uint8_t {
  Literal,
  Year,
  Month,
  Day,
  Hour12,     // 1..12 with a day period
  Hour24,     // 0..23
  Hour0To11,  // 0..11 with a day period
  Hour1To24,  // 1..24, 24 meaning midnight
  Minute,
  Second,
  DayPeriod
};

template <typename Text>
struct PatternToken {
  FieldKind Kind = FieldKind::Literal;
  uint8_t Width = 1;  // letters in the pattern: 2 pads to two digits
  // Tokens from here on that parsing may leave out together (seconds with the separator
  // before them, the day period with the blank beside it); 0 = mandatory.
  uint8_t SkipCount = 0;
  Text Literal;
};

// The locale's formats as ICU gives them, in UTF-16.
struct LocaleFormats {
  std::vector<PatternToken<std::u16string>> Date;
  std::vector<PatternToken<std::u16string>> Time;
  std::u16string Am;
  std::u16string Pm;
  char16_t DecimalSeparator = u'.';
  // Month names January first; day names Monday first.
  std::array<std::u16string, 12> LongMonths;
  std::array<std::u16string, 12> ShortMonths;
  std::array<std::u16string, 7> LongDays;
  std::array<std::u16string, 7> ShortDays;
};

struct LocaleData {
  std::string Name;  // canonical ICU name, e.g. "en_US"
  CollationData Collation;
  // Case of each ASCII character as the locale maps it; 0 where that is not one ASCII
  // character (the Turkish dotted and dotless i).
  std::array<char16_t, 128> AsciiUpper{};
  std::array<char16_t, 128> AsciiLower{};
  LocaleFormats Formats;
};

struct CodePage {
  int32_t Number = 0;
  std::string ConverterName;
  bool SingleByte = false;
  std::array<char16_t, 256> ToWide{};  // single-byte code pages only
  // UTF-16 code unit -> byte, single-byte code pages only; 0 means "none" except for
  // U+0000 itself.
  std::vector<uint8_t> FromWide;
};

// One character's case mapping inside a single-byte code page (up to 3 bytes: "ß"
// upper-cases to "SS").
struct AnsiCaseEntry {
  uint8_t Length = 1;
  std::array<char, 3> Bytes{};
};

// The formats with their literals in the ANSI code page, as the 8-bit texts carry them.
struct AnsiFormats {
  std::vector<PatternToken<std::string>> Date;
  std::vector<PatternToken<std::string>> Time;
  std::string Am;
  std::string Pm;
  char DecimalSeparator = '.';
  std::array<std::string, 12> LongMonths;
  std::array<std::string, 12> ShortMonths;
  std::array<std::string, 7> LongDays;
  std::array<std::string, 7> ShortDays;
};

struct LocaleSettings {
  const LocaleData* Locale = nullptr;
  const CodePage* Page = nullptr;
  std::array<AnsiCaseEntry, 256> AnsiUpper{};  // single-byte code pages only
  std::array<AnsiCaseEntry, 256> AnsiLower{};
  AnsiFormats Formats;
};

// The published settings; loads the defaults (environment locale, Windows-1252) on first
// use.
const LocaleSettings& Current();

// Builders, each in the unit that owns the subject.
void BuildCollation(const std::string& localeName, CollationData& collation);
void BuildLocaleFormats(const std::string& localeName, LocaleFormats& formats);
// nullptr when no converter of that number exists or it is not ASCII-compatible.
std::unique_ptr<CodePage> BuildCodePage(int32_t number);
void BuildAnsiFormats(const LocaleFormats& formats, const CodePage& page, AnsiFormats& ansi);

// UTF-16 text of an ANSI text, on the stack when it is short; the hot paths (collation)
// use it so that comparing does not allocate.
class WideBuffer {
 public:
  WideBuffer() = default;
  WideBuffer(const WideBuffer&) = delete;
  WideBuffer& operator=(const WideBuffer&) = delete;

  void Assign(const CodePage& page, const char* text, size_t length);
  const char16_t* Data() const { return FData; }
  int32_t Size() const { return static_cast<int32_t>(FSize); }

 private:
  std::array<char16_t, 256> FStack{};
  std::u16string FHeap;
  const char16_t* FData = nullptr;
  size_t FSize = 0;
};

std::u16string ToWide(const CodePage& page, std::string_view text);
std::string ToAnsi(const CodePage& page, std::u16string_view text);
// True when the whole text has a form in the code page (no '?' stand-in needed).
bool IsEncodable(const CodePage& page, std::u16string_view text);

}  // namespace platform::locale_internal
