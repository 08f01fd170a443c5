// INI files that people edit by hand: "[Section]" headers, "Key=Value" lines, comments
// starting with ";" or "#". The file is kept as its lines, so that a program that changes
// a few values writes back every section, key, comment, blank line and oddity it does
// not know, in their order; only the lines of the keys it writes change. The browser's
// settings and the registry stand-in are read through it.
//
// Reading is forgiving: names are matched ignoring ASCII case, blanks around names and
// values do not count, a section written twice reads as one whose first key of a name
// wins, and a line that is none of the above (a stray word, binary junk, a key before
// the first header) is ignored and kept. A header without
// its closing "]" opens a section that no name matches, so that the keys under a broken
// header are not mistaken for those of the section before it.
//
// Saving never leaves a half-written file: the text goes to a new file in the same
// folder, which then replaces the old one in a single rename.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The text rules of INI files, also for words inside values: blanks are spaces and
// tabs, and names compare ignoring ASCII case (no locale: "I" and "i" are always alike).
std::string_view TrimBlanks(std::string_view text);
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

// The folder of the application's per-user configuration files, with a trailing "/":
// $XDG_CONFIG_HOME/<application>/ when that variable holds an absolute path, else
// ~/.config/<application>/ (the home folder from $HOME, else the user database).
// Empty when no home folder can be found. The folder need not exist.
std::string UserConfigFolder(std::string_view application);

class IniFile {
 public:
  // Files larger than this are refused as unreadable (EFBIG) rather than read whole.
  static constexpr size_t kMaxFileSize = 16 * 1024 * 1024;

  // Reads the file; a file that does not exist reads as empty. False when it exists but
  // cannot be read (Error() tells why), leaving the contents empty.
  bool Load(const std::string& path);
  // Writes the contents to path through a new file renamed over the old one; a link is
  // followed, so that the file it names is replaced. An existing file keeps its
  // permission bits, a new one is readable by its owner only. False with Error() when
  // any step fails; the old file is then untouched.
  bool Save(const std::string& path);
  int Error() const noexcept { return FError; }

  // Replaces the contents by the lines of text (line ends "\n", "\r\n"; a UTF-8 byte
  // order mark is kept).
  void SetText(std::string_view text);
  // The contents as a file holds them, in the line end style of the text read ("\n" for
  // a new file), every line ended.
  std::string Text() const;

  bool SectionExists(std::string_view section) const;
  // The trimmed value of the key, or nothing when the section or key is missing.
  std::optional<std::string> Read(std::string_view section, std::string_view key) const;
  std::string ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
  // Sets the key's value in place; a new key goes after the last key of its section, a
  // new section at the end of the file. Line breaks in the value become blanks, since
  // a value is one line. Throws std::invalid_argument for a section or key name that a
  // file could not hold (empty, blanks at either end, a line break, "]" in a section, "="
  // in a key, a key that would read as a header or comment).
  void WriteString(std::string_view section, std::string_view key, std::string_view value);

 private:
  enum class LineKind { Other, Section, BrokenSection, Key };
  struct Line {
    LineKind Kind = LineKind::Other;
    std::string Text;   // as written in the file, without the line end
    std::string Name;   // section name or key, trimmed
    std::string Value;  // a key's value, trimmed
  };

  static Line ParseLine(std::string_view text);
  // Index of the first header of the section, or npos.
  size_t FindSection(std::string_view section) const;
  // Index of the key's line in the section whose header is at sectionLine (npos for
  // none), or npos.
  size_t FindKey(size_t sectionLine, std::string_view key) const;
  size_t FindKey(std::string_view section, std::string_view key) const;

  std::vector<Line> FLines;
  std::string FLineBreak = "\n";
  bool FByteOrderMark = false;
  int FError = 0;
};

}  // namespace platform
