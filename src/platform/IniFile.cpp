// INI files kept as their lines: reading parses each line once, writing changes or adds
// single lines, and saving goes through a new file in the target's folder (same file
// system, so the rename that replaces the old file is atomic).
#include "platform/IniFile.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace platform {

namespace {

// Blanks are only spaces and tabs; a "\r" left by a "\r\n" line end is removed when lines are
// split, not by trimming.
constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// As many link hops as the kernel follows before it gives up with ELOOP.
constexpr int kMaxLinkHops = 40;

// Owns one file descriptor and closes it on destruction; -1 stands for none.
class Descriptor {
 public:
  explicit Descriptor(int fd) : FFd(fd) {}
  ~Descriptor() {
    if (FFd != -1) ::close(FFd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return FFd; }
  bool Valid() const { return FFd != -1; }
  // Closes now, reporting the error that a deferred write may only show here.
  bool Close() {
    // The member is cleared before closing, so the destructor does not close the same number
    // again, whatever close returns.
    const int fd = FFd;
    FFd = -1;
    return ::close(fd) == 0;
  }

 private:
  int FFd;
};

// A new file that is removed again unless Keep is called.
class PendingFile {
 public:
  // Keep clears the path, so the destructor then has nothing to unlink.
  explicit PendingFile(std::string path) : FPath(std::move(path)) {}
  ~PendingFile() {
    if (!FPath.empty()) ::unlink(FPath.c_str());
  }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  void Keep() { FPath.clear(); }

 private:
  std::string FPath;
};

// A write may take fewer bytes than asked, so the loop goes on from where it stopped; EINTR is
// retried, and any other failure returns false with errno left for the caller.
bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// The file that path finally names, following links, even when the last one dangles.
bool ResolveLinks(const std::string& path, std::filesystem::path& target, int& error) {
  // An lstat failure, such as a missing file, ends the walk with success, so a dangling last link
  // yields the name it points to.
  target = path;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat info {};
    if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return true;
    std::error_code code;
    std::filesystem::path next = std::filesystem::read_symlink(target, code);
    if (code) {
      error = code.value();
      return false;
    }
    // A relative link is resolved against the folder of the link itself: "dir/a" pointing to
    // "cfg/b.ini" gives "dir/cfg/b.ini".
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  error = ELOOP;
  return false;
}

// An empty HOME counts as unset; a user database entry too long for the 16 KiB buffer makes the
// lookup fail, which yields an empty string.
std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return home;
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  return {};
}

}  // namespace

// The result views into text; an all-blank text gives an empty view, for example "  a b\t" gives
// "a b".
std::string_view TrimBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  // Only A to Z are folded; every other byte, UTF-8 bytes included, must match exactly.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string UserConfigFolder(std::string_view application) {
  // A relative value is to be ignored, so that the folder does not depend on where the
  // program happens to be started.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string folder;
  if (config != nullptr && config[0] == '/') {
    folder = config;
  } else {
    folder = HomeFolder();
    if (folder.empty()) return {};
    if (folder.back() != '/') folder += '/';
    folder += ".config";
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder.back() != '/') folder += '/';
  folder += application;
  folder += '/';
  return folder;
}

bool IniFile::Load(const std::string& path) {
  // The contents are emptied first, so every failing return below leaves them empty.
  SetText({});
  FError = 0;
  // Not blocking: a FIFO in the file's place must not hang the open.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.Valid()) {
    // A missing file is not an error; it loads as an empty file.
    if (errno == ENOENT) return true;
    FError = errno;
    return false;
  }
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) {
    FError = errno;
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    // Anything but a regular file is refused, a folder with EISDIR and FIFOs, devices and the like
    // with EINVAL.
    FError = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  if (static_cast<uint64_t>(info.st_size) > kMaxFileSize) {
    FError = EFBIG;
    return false;
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd.Get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      FError = errno;
      return false;
    }
    if (got == 0) break;
    text.append(buffer, static_cast<size_t>(got));
    // The file may have grown since fstat.
    if (text.size() > kMaxFileSize) {
      FError = EFBIG;
      return false;
    }
  }
  SetText(text);
  return true;
}

bool IniFile::Save(const std::string& path) {
  FError = 0;
  std::filesystem::path target;
  if (!ResolveLinks(path, target, FError)) return false;
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  // A hidden name next to the target, e.g. "/cfg/app/settings.ini" gives
  // "/cfg/app/.settings.ini.XXXXXX", whose six X mkostemp replaces in place.
  std::string temporary = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  int created;
  do {
    created = ::mkostemp(temporary.data(), O_CLOEXEC);
  } while (created == -1 && errno == EINTR);
  Descriptor fd(created);
  if (!fd.Valid()) {
    FError = errno;
    return false;
  }
  // From here on, any failing return removes the temporary file.
  PendingFile pending(temporary);
  struct stat old {};
  // stat follows links, so replacing is true only when the resolved target exists.
  const bool replacing = ::stat(target.c_str(), &old) == 0;
  // The order matters: the data and permission bits (07777, special bits included) are on disk
  // before the rename can make them the target, and close runs before the rename so a write error
  // that only shows there still stops it; errno of the failed step goes to FError.
  if (!WriteAll(fd.Get(), Text()) || (replacing && ::fchmod(fd.Get(), old.st_mode & 07777) != 0) ||
      ::fsync(fd.Get()) != 0 || !fd.Close() || ::rename(temporary.c_str(), target.c_str()) != 0) {
    FError = errno;
    return false;
  }
  // After the rename the temporary name no longer exists, so it must not be unlinked.
  pending.Keep();
  // The rename itself reaches the disk with the folder; the file is already replaced, so
  // a failure here changes nothing for the caller.
  Descriptor folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folderFd.Valid()) ::fsync(folderFd.Get());
  return true;
}

// The line end style comes from the first line only: "a\r\nb\n" is written back with "\r\n" after
// each line. A final "\n" adds no empty line, so "a\nb\n" and "a\nb" both give two lines.
void IniFile::SetText(std::string_view text) {
  FLines.clear();
  FLineBreak = "\n";
  FByteOrderMark = text.substr(0, kByteOrderMark.size()) == kByteOrderMark;
  if (FByteOrderMark) text.remove_prefix(kByteOrderMark.size());
  const size_t firstBreak = text.find('\n');
  if (firstBreak != std::string_view::npos && firstBreak > 0 && text[firstBreak - 1] == '\r') FLineBreak = "\r\n";
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // One "\r" is stripped from every line, so mixed line ends all become the style found in the
    // first line.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    FLines.push_back(ParseLine(line));
  }
}

std::string IniFile::Text() const {
  std::string text;
  if (FByteOrderMark) text += kByteOrderMark;
  for (const Line& line : FLines) {
    text += line.Text;
    text += FLineBreak;
  }
  return text;
}

// Blank lines and ";" or "#" comments stay Other. A header's name is what lies between "[" and the
// first "]", trimmed, and the rest is ignored: "[ Net ] ;x" is section "Net". A key splits at the
// first "=", so "a = b=c" has key "a" and value "b=c"; no "=" or an empty key leaves the line
// Other.
IniFile::Line IniFile::ParseLine(std::string_view text) {
  Line line;
  line.Text = text;
  const std::string_view trimmed = TrimBlanks(text);
  if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#') return line;
  if (trimmed.front() == '[') {
    const size_t close = trimmed.find(']');
    if (close == std::string_view::npos) {
      line.Kind = LineKind::BrokenSection;
    } else {
      line.Kind = LineKind::Section;
      line.Name = TrimBlanks(trimmed.substr(1, close - 1));
    }
    return line;
  }
  const size_t equals = trimmed.find('=');
  if (equals == std::string_view::npos) return line;
  const std::string_view key = TrimBlanks(trimmed.substr(0, equals));
  if (key.empty()) return line;
  line.Kind = LineKind::Key;
  line.Name = key;
  line.Value = TrimBlanks(trimmed.substr(equals + 1));
  return line;
}

size_t IniFile::FindSection(std::string_view section) const {
  for (size_t i = 0; i < FLines.size(); ++i) {
    if (FLines[i].Kind == LineKind::Section && EqualsIgnoringAsciiCase(FLines[i].Name, section)) return i;
  }
  return std::string::npos;
}

size_t IniFile::FindKey(size_t sectionLine, std::string_view key) const {
  for (size_t i = sectionLine + 1; i < FLines.size(); ++i) {
    const Line& line = FLines[i];
    // A broken header also ends the section, so its keys never count for the section before it.
    if (line.Kind == LineKind::Section || line.Kind == LineKind::BrokenSection) break;
    if (line.Kind == LineKind::Key && EqualsIgnoringAsciiCase(line.Name, key)) return i;
  }
  return std::string::npos;
}

// Each header of the name is tried in order, so with "[A] x=1" then "[A] x=2 y=3", x reads 1 and y
// reads 3.
size_t IniFile::FindKey(std::string_view section, std::string_view key) const {
  for (size_t i = 0; i < FLines.size(); ++i) {
    if (FLines[i].Kind != LineKind::Section || !EqualsIgnoringAsciiCase(FLines[i].Name, section)) continue;
    const size_t found = FindKey(i, key);
    if (found != std::string::npos) return found;
  }
  return std::string::npos;
}

bool IniFile::SectionExists(std::string_view section) const { return FindSection(section) != std::string::npos; }

std::optional<std::string> IniFile::Read(std::string_view section, std::string_view key) const {
  const size_t found = FindKey(section, key);
  if (found == std::string::npos) return std::nullopt;
  return FLines[found].Value;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const {
  std::optional<std::string> value = Read(section, key);
  return value ? *value : std::string(defaultValue);
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  const auto breaksLine = [](std::string_view name) { return name.find_first_of("\r\n") != std::string_view::npos; };
  // A "]" would cut the name when read back, and outer blanks would be trimmed away, so the name
  // would no longer match.
  if (TrimBlanks(section) != section || section.empty() || breaksLine(section) ||
      section.find(']') != std::string_view::npos) {
    throw std::invalid_argument("INI section name cannot be written: " + std::string(section));
  }
  if (TrimBlanks(key) != key || key.empty() || breaksLine(key) || key.find('=') != std::string_view::npos ||
      key.front() == '[' || key.front() == ';' || key.front() == '#') {
    throw std::invalid_argument("INI key name cannot be written: " + std::string(key));
  }
  std::string oneLine(value);
  for (char& c : oneLine) {
    if (c == '\r' || c == '\n') c = ' ';
  }

  const size_t found = FindKey(section, key);
  if (found != std::string::npos) {
    // Everything up to the value stays as the file had it, odd spacing included.
    Line& line = FLines[found];
    // The line parsed as a key, so it holds an "="; the text up to and including the blanks after
    // it is kept. "  Port =  80 ; old" set to 90 becomes "  Port =  90".
    size_t valueStart = line.Text.find('=') + 1;
    while (valueStart < line.Text.size() && kBlanks.find(line.Text[valueStart]) != std::string_view::npos) ++valueStart;
    line.Text.resize(valueStart);
    line.Text += oneLine;
    line.Value = TrimBlanks(oneLine);
    return;
  }
  // The new line is parsed like a read line, so its Name and Value equal what loading the saved
  // file would give.
  const Line newLine = ParseLine(std::string(key) + "=" + oneLine);
  const size_t header = FindSection(section);
  if (header == std::string::npos) {
    // A new section gets a blank line before it, unless the file is empty or already ends blank.
    if (!FLines.empty() && !TrimBlanks(FLines.back().Text).empty()) FLines.push_back(ParseLine({}));
    FLines.push_back(ParseLine("[" + std::string(section) + "]"));
    FLines.push_back(newLine);
    return;
  }
  // The key goes after the last key of the first header of that name, or right after the header
  // when it has none; comments after that last key stay below the new key.
  size_t insertAt = header + 1;
  for (size_t i = header + 1; i < FLines.size(); ++i) {
    if (FLines[i].Kind == LineKind::Section || FLines[i].Kind == LineKind::BrokenSection) break;
    if (FLines[i].Kind == LineKind::Key) insertAt = i + 1;
  }
  FLines.insert(FLines.begin() + static_cast<std::ptrdiff_t>(insertAt), newLine);
}

}  // namespace platform
