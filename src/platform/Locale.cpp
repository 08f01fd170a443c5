// The locale settings: which user locale and ANSI code page are in force, the process-wide
// registry of the tables built for them, and case mapping.
//
// The registry is the one piece of global state of the locale unit: locales, code pages
// and their pairings are built once under its lock and kept for the life of the process,
// and the pair in force is published through one atomic pointer, so every reader (each
// comparison, conversion and format) works lock-free on immutable data.
//
// Case mapping of UTF-16 text is ICU's full, locale-aware mapping of the whole text ("ß"
// upper-cases to "SS", a Turkish "i" to "İ"). ANSI text is mapped one character at a time
// through a 256-entry table per code page; where a character's mapping has no form in the
// code page ("µ" would become a Greek capital mu) the character stays as it is.
#include <unicode/uloc.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>

#include "platform/Locale.h"
#include "platform/LocaleState.h"

namespace platform::locale_internal {

namespace {

constexpr int32_t kDefaultCodePage = 1252;
constexpr const char* kDefaultLocale = "en_US";

std::u16string MapCase(std::u16string_view text, const std::string& localeName, bool upper) {
  std::u16string result(text.size() + text.size() / 2 + 4, u'\0');
  const auto convert = upper ? u_strToUpper : u_strToLower;
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode error = U_ZERO_ERROR;
    const int32_t length = convert(result.data(), static_cast<int32_t>(result.size()), text.data(),
                                   static_cast<int32_t>(text.size()), localeName.c_str(), &error);
    if (error == U_BUFFER_OVERFLOW_ERROR) {
      result.assign(static_cast<size_t>(length), u'\0');
      continue;
    }
    if (U_FAILURE(error)) {
      break;
    }
    result.resize(static_cast<size_t>(length));
    return result;
  }
  return std::u16string(text);
}

void BuildAsciiCase(LocaleData& locale) {
  for (char16_t character = 0; character < 128; ++character) {
    const std::u16string_view one(&character, 1);
    const std::u16string upper = MapCase(one, locale.Name, true);
    const std::u16string lower = MapCase(one, locale.Name, false);
    locale.AsciiUpper[character] = upper.size() == 1 && upper[0] < 128 ? upper[0] : 0;
    locale.AsciiLower[character] = lower.size() == 1 && lower[0] < 128 ? lower[0] : 0;
  }
}

void BuildAnsiCase(const LocaleData& locale, const CodePage& page, bool upper, std::array<AnsiCaseEntry, 256>& table) {
  for (int byte = 0; byte < 256; ++byte) {
    AnsiCaseEntry& entry = table[byte];
    entry.Length = 1;
    entry.Bytes[0] = static_cast<char>(byte);
    if (!page.SingleByte) {
      continue;
    }
    const char16_t character = page.ToWide[byte];
    const std::u16string mapped = MapCase(std::u16string_view(&character, 1), locale.Name, upper);
    if (mapped.empty() || mapped.size() > entry.Bytes.size() || !IsEncodable(page, mapped)) {
      continue;
    }
    const std::string bytes = ToAnsi(page, mapped);
    entry.Length = static_cast<uint8_t>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), entry.Bytes.begin());
  }
}

// What the settings in force were made from.
struct Choice {
  std::string Locale;
  int32_t CodePage = kDefaultCodePage;
};

std::string EnvironmentLocale();

class Registry {
 public:
  // The published settings, building the default ones on first use.
  const LocaleSettings& Current() {
    const LocaleSettings* settings = FCurrent.load(std::memory_order_acquire);
    if (settings != nullptr) {
      return *settings;
    }
    const std::lock_guard<std::mutex> lock(FLock);
    settings = FCurrent.load(std::memory_order_acquire);
    if (settings == nullptr) {
      FChoice = Choice{EnvironmentLocale(), kDefaultCodePage};
      settings = &Publish(FChoice);
    }
    return *settings;
  }

  // Applies a change to the choice in force; the choice stays as it was when the change
  // cannot be built (an unknown code page).
  template <typename Change>
  void Apply(Change change) {
    Current();
    const std::lock_guard<std::mutex> lock(FLock);
    Choice next = FChoice;
    change(next);
    Publish(next);
    FChoice = next;
  }

 private:
  const LocaleSettings& Publish(const Choice& choice) {
    const LocaleData& locale = FindLocale(choice.Locale);
    const CodePage& page = FindCodePage(choice.CodePage);
    std::unique_ptr<LocaleSettings>& settings = FSettings[{choice.Locale, choice.CodePage}];
    if (!settings) {
      settings = std::make_unique<LocaleSettings>();
      settings->Locale = &locale;
      settings->Page = &page;
      BuildAnsiCase(locale, page, true, settings->AnsiUpper);
      BuildAnsiCase(locale, page, false, settings->AnsiLower);
      BuildAnsiFormats(locale.Formats, page, settings->Formats);
    }
    FCurrent.store(settings.get(), std::memory_order_release);
    return *settings;
  }

  const LocaleData& FindLocale(const std::string& name) {
    std::unique_ptr<LocaleData>& locale = FLocales[name];
    if (!locale) {
      auto built = std::make_unique<LocaleData>();
      built->Name = name;
      BuildCollation(name, built->Collation);
      BuildAsciiCase(*built);
      BuildLocaleFormats(name, built->Formats);
      locale = std::move(built);
    }
    return *locale;
  }

  const CodePage& FindCodePage(int32_t number) {
    auto found = FCodePages.find(number);
    if (found == FCodePages.end()) {
      found = FCodePages.emplace(number, BuildCodePage(number)).first;
    }
    if (!found->second) {
      throw std::invalid_argument("unknown ANSI code page " + std::to_string(number));
    }
    return *found->second;
  }

  std::mutex FLock;
  Choice FChoice;
  std::map<std::string, std::unique_ptr<LocaleData>> FLocales;
  std::map<int32_t, std::unique_ptr<CodePage>> FCodePages;
  std::map<std::pair<std::string, int32_t>, std::unique_ptr<LocaleSettings>> FSettings;
  std::atomic<const LocaleSettings*> FCurrent{nullptr};
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

bool KnownLanguage(const std::string& name) {
  char language[ULOC_LANG_CAPACITY] = {};
  UErrorCode error = U_ZERO_ERROR;
  uloc_getLanguage(name.c_str(), language, ULOC_LANG_CAPACITY, &error);
  if (U_FAILURE(error) || language[0] == '\0') {
    return false;
  }
  const int32_t count = uloc_countAvailable();
  for (int32_t index = 0; index < count; ++index) {
    char available[ULOC_LANG_CAPACITY] = {};
    error = U_ZERO_ERROR;
    uloc_getLanguage(uloc_getAvailable(index), available, ULOC_LANG_CAPACITY, &error);
    if (U_SUCCESS(error) && std::string_view(available) == language) {
      return true;
    }
  }
  return false;
}

// "de_DE.UTF-8", "de-DE" or "de_DE@euro" -> "de_DE"; ICU keywords after '@' are kept
// when they are ICU's ("de_DE@collation=phonebook"). Empty when the name is no locale.
std::string CanonicalName(std::string name) {
  const size_t charset = name.find('.');
  if (charset != std::string::npos) {
    const size_t keywords = name.find('@', charset);
    name.erase(charset, keywords == std::string::npos ? std::string::npos : keywords - charset);
  }
  const size_t at = name.find('@');
  if (at != std::string::npos && name.find('=', at) == std::string::npos) {
    name.erase(at);  // a POSIX modifier such as "@euro"
  }
  if (name.empty() || name == "C" || name == "POSIX") {
    return {};
  }
  char canonical[ULOC_FULLNAME_CAPACITY] = {};
  UErrorCode error = U_ZERO_ERROR;
  if (name.find('-') != std::string::npos && name.find('_') == std::string::npos) {
    uloc_forLanguageTag(name.c_str(), canonical, ULOC_FULLNAME_CAPACITY, nullptr, &error);
  } else {
    uloc_canonicalize(name.c_str(), canonical, ULOC_FULLNAME_CAPACITY, &error);
  }
  if (U_FAILURE(error) || error == U_STRING_NOT_TERMINATED_WARNING || !KnownLanguage(canonical)) {
    return {};
  }
  return canonical;
}

std::string EnvironmentLocale() {
  for (const char* variable : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] != '\0') {
      const std::string name = CanonicalName(value);
      return name.empty() ? kDefaultLocale : name;
    }
  }
  return kDefaultLocale;
}

// Maps into `out`, whose buffer is reused: callers that map a value per row (UPPER and
// LOWER in expressions) allocate only while their texts grow.
void MapAnsi(std::string_view text, bool upper, std::string& out) {
  const LocaleSettings& settings = Current();
  out.clear();
  if (!settings.Page->SingleByte) {
    // Multi-byte pages: character by character through UTF-16, keeping any character
    // whose mapping the page cannot hold.
    const std::u16string wide = ToWide(*settings.Page, text);
    std::u16string mapped;
    mapped.reserve(wide.size());
    for (size_t index = 0; index < wide.size();) {
      const size_t start = index;
      index += (U16_IS_LEAD(wide[index]) && index + 1 < wide.size() && U16_IS_TRAIL(wide[index + 1])) ? 2 : 1;
      const std::u16string_view character(wide.data() + start, index - start);
      const std::u16string one = MapCase(character, settings.Locale->Name, upper);
      mapped += IsEncodable(*settings.Page, one) ? std::u16string_view(one) : character;
    }
    out = ToAnsi(*settings.Page, mapped);
    return;
  }
  const std::array<AnsiCaseEntry, 256>& table = upper ? settings.AnsiUpper : settings.AnsiLower;
  out.reserve(text.size());
  for (const char character : text) {
    const AnsiCaseEntry& entry = table[static_cast<uint8_t>(character)];
    if (entry.Length == 1) {
      out.push_back(entry.Bytes[0]);
    } else {
      out.append(entry.Bytes.data(), entry.Length);
    }
  }
}

std::u16string MapWide(std::u16string_view text, bool upper) {
  const LocaleData& locale = *Current().Locale;
  const std::array<char16_t, 128>& table = upper ? locale.AsciiUpper : locale.AsciiLower;
  std::u16string result(text.size(), u'\0');
  for (size_t index = 0; index < text.size(); ++index) {
    const char16_t character = text[index];
    if (character >= 128 || table[character] == 0) {
      return MapCase(text, locale.Name, upper);
    }
    result[index] = table[character];
  }
  return result;
}

}  // namespace

const LocaleSettings& Current() { return TheRegistry().Current(); }

}  // namespace platform::locale_internal

namespace platform {

using namespace locale_internal;

void SetUserLocale(const std::string& icuLocaleName) {
  const std::string name = CanonicalName(icuLocaleName);
  if (name.empty()) {
    throw std::invalid_argument("unknown locale '" + icuLocaleName + "'");
  }
  TheRegistry().Apply([&](Choice& choice) { choice.Locale = name; });
}

std::string UserLocale() { return Current().Locale->Name; }

void SetAnsiCodePage(int32_t codePage) {
  TheRegistry().Apply([&](Choice& choice) { choice.CodePage = codePage; });
}

int32_t AnsiCodePage() { return Current().Page->Number; }

std::string UpperAnsi(std::string_view text) {
  std::string result;
  MapAnsi(text, true, result);
  return result;
}
std::string LowerAnsi(std::string_view text) {
  std::string result;
  MapAnsi(text, false, result);
  return result;
}
void UpperAnsi(std::string_view text, std::string& out) { MapAnsi(text, true, out); }
void LowerAnsi(std::string_view text, std::string& out) { MapAnsi(text, false, out); }
std::u16string UpperWide(std::u16string_view text) { return MapWide(text, true); }
std::u16string LowerWide(std::u16string_view text) { return MapWide(text, false); }

}  // namespace platform
