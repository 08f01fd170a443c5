// The settings file's keys, their reading rules and their written forms. The file is
// read and written whole through platform::IniFile, which keeps what it does not know.
#include "data/Settings.h"

#include <array>
#include <charconv>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "platform/File.h"
#include "platform/IniFile.h"

namespace {

constexpr const char* kMissingFileName = "Configuration file specification is missing.";

constexpr std::string_view kMainWindow = "MainWindow";
constexpr std::string_view kFiles = "Files";
constexpr std::string_view kView = "View";
constexpr std::string_view kFilter = "Filter";

constexpr std::string_view kSender = "Sender";
constexpr std::string_view kRecipient = "Recipient";
// Indexed by the match option.
constexpr std::array<std::string_view, 4> kMatchWords = {"Contains", "Exactly", "StartsWith", "EndsWith"};

// A whole decimal number with an optional sign that fits 32 bits.
std::optional<int32_t> ParseInteger(std::string_view text) {
  // std::from_chars takes a minus sign but no plus, so one leading '+' is dropped here; a second
  // '+' is then refused, so "++5" fails instead of reading as 5.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number outside 32 bits (e.g. "2147483648") gives a range error, and any trailing or leading
  // text (e.g. "12px" or " 7") leaves end short of the text's end or fails at once; each gives no
  // value.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A missing key and a value that is not a whole 32-bit number both give defaultValue.
int32_t ReadInteger(const platform::IniFile& file, std::string_view section, std::string_view key,
                    int32_t defaultValue) {
  const std::optional<std::string> text = file.Read(section, key);
  if (!text) return defaultValue;
  return ParseInteger(*text).value_or(defaultValue);
}

// Reads a comma-separated list of words, each trimmed of blanks and compared exactly, so case
// matters. Unknown words are skipped: " Recipient , Foo" gives kScopeRecipient.
uint8_t ParseScope(std::string_view text) {
  uint8_t scope = 0;
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view word = platform::TrimBlanks(text.substr(0, comma));
    if (word == kSender) scope |= kScopeSender;
    if (word == kRecipient) scope |= kScopeRecipient;
    // Without a comma the rest is consumed and the loop ends; "Sender," leaves empty text after
    // the comma, which also ends it.
    text.remove_prefix(comma == std::string_view::npos ? text.size() : comma + 1);
  }
  // No recognised word gives kScopeBoth, never 0, so Load's SetScope cannot throw for this value.
  return scope == 0 ? kScopeBoth : scope;
}

// The form ParseScope reads back: 3 gives "Sender,Recipient"; a scope with neither bit gives "",
// which reads back as kScopeBoth.
std::string ScopeText(uint8_t scope) {
  std::string text;
  if ((scope & kScopeSender) != 0) text += kSender;
  if ((scope & kScopeRecipient) != 0) {
    if (!text.empty()) text += ',';
    text += kRecipient;
  }
  return text;
}

// Case-insensitive; StartsWith is not tested because every other text, including an unknown word,
// falls through to it.
uint8_t ParseMatchOption(std::string_view text) {
  for (const uint8_t option : {kMatchExactly, kMatchEndsWith, kMatchContains}) {
    if (platform::EqualsIgnoringAsciiCase(text, kMatchWords[option])) return option;
  }
  return kMatchStartsWith;
}

std::string_view MatchOptionText(uint8_t option) {
  // An option above 3 is written as "StartsWith", the same value ParseMatchOption gives for an
  // unknown word.
  return option < kMatchWords.size() ? kMatchWords[option] : kMatchWords[kMatchStartsWith];
}

[[noreturn]] void RaiseFileError(std::string_view what, const std::string& fileName, int error) {
  std::string message;
  ABSFormat("Configuration file \"%s\" could not be %s. ErrorCode:%d. ErrorMessage: %s",
            {fileName, what, int32_t{error}, platform::ErrorMessage(error)}, message);
  throw ESettingsException(message);
}

platform::IniFile ReadFile(const std::string& fileName) {
  // Both Load and Save stop here, before any field or file is touched.
  if (fileName.empty()) throw ESettingsException(kMissingFileName);
  platform::IniFile file;
  // The loader's error code goes into the message with its text from platform::ErrorMessage.
  if (!file.Load(fileName)) RaiseFileError("read", fileName, file.Error());
  return file;
}

}  // namespace

std::string DefaultSettingsFileName() {
  const std::string folder = platform::UserConfigFolder("dozo");
  // No user configuration folder gives an empty name, which Load and Save then refuse.
  return folder.empty() ? std::string() : folder + "rirodavi.ini";
}

void TSettings::Load() {
  const platform::IniFile file = ReadFile(FileName);

  // Without a stored key each placement value is -1.
  MainWindow.Left = ReadInteger(file, kMainWindow, "Left", -1);
  MainWindow.Top = ReadInteger(file, kMainWindow, "Top", -1);
  MainWindow.Width = ReadInteger(file, kMainWindow, "Width", -1);
  MainWindow.Height = ReadInteger(file, kMainWindow, "Height", -1);
  // Only "Yes" in any letter case sets Maximized; any other text clears it.
  MainWindow.Maximized = platform::EqualsIgnoringAsciiCase(file.ReadString(kMainWindow, "Maximized", "No"), "Yes");

  LastFile = file.ReadString(kFiles, "LastFile", "");

  MaxItems = ReadInteger(file, kView, "MaxItems", kDefaultMaxItems);
  // "0" or "-5" fall back to 500, so the view limit is always at least 1.
  if (MaxItems <= 0) MaxItems = kDefaultMaxItems;
  NotSeenDays = ReadInteger(file, kView, "NotSeenDays", kDefaultNotSeenDays);
  if (NotSeenDays <= 0) NotSeenDays = kDefaultNotSeenDays;

  Filter.Expression = file.ReadString(kFilter, "Expression", "");
  Filter.SetScope(ParseScope(file.ReadString(kFilter, "Scope", "")));
  // Load passes "Contains" as the default text, while a stored but unknown word reads as
  // StartsWith.
  Filter.MatchOption = ParseMatchOption(file.ReadString(kFilter, "MatchOption", "Contains"));
}

void TSettings::Save() const {
  // The existing file is loaded first so that its other sections and keys are written back; if it
  // cannot be read, nothing is written.
  platform::IniFile file = ReadFile(FileName);

  file.WriteString(kMainWindow, "Left", std::to_string(MainWindow.Left));
  file.WriteString(kMainWindow, "Top", std::to_string(MainWindow.Top));
  file.WriteString(kMainWindow, "Width", std::to_string(MainWindow.Width));
  file.WriteString(kMainWindow, "Height", std::to_string(MainWindow.Height));
  file.WriteString(kMainWindow, "Maximized", MainWindow.Maximized ? "Yes" : "No");
  file.WriteString(kFiles, "LastFile", LastFile);
  file.WriteString(kView, "MaxItems", std::to_string(MaxItems));
  file.WriteString(kView, "NotSeenDays", std::to_string(NotSeenDays));
  file.WriteString(kFilter, "Expression", Filter.Expression);
  file.WriteString(kFilter, "Scope", ScopeText(Filter.Scope()));
  file.WriteString(kFilter, "MatchOption", MatchOptionText(Filter.MatchOption));

  // The user's configuration folder does not exist before the first save; a failure
  // here shows as the failure to write the file.
  std::error_code ignored;
  // A bare file name has an empty parent path.
  std::filesystem::create_directories(std::filesystem::path(FileName).parent_path(), ignored);
  if (!file.Save(FileName)) RaiseFileError("written", FileName, file.Error());
}
