// The registry stand-in: where its file is, opening keys (missing file, missing key,
// unreadable file, names in any case), and values returned exactly as stored, quotes and
// arguments of a service command line included.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/Registry.h"
#include "support/TempDir.h"
#include "support/TextFiles.h"

namespace {

using platform::RegistryKey;
using testing_support::TempDir;
using testing_support::WriteText;

constexpr const char* kServiceKey = "System\\CurrentControlSet\\Services\\DIZAVUV";

// Key and value names match in any case, backslashes at either end of the key are ignored, and a
// missing value gives nullopt. Values come back verbatim, with quotes and spaces unsplit. The
// earlier similar section with its own ImagePath makes sure the full key path is matched.
TEST(RegistryKey, ReadsStringValuesOfAKey) {
  TempDir dir;
  const std::string registry = dir.File("registry.ini");
  WriteText(registry,
            "[System\\CurrentControlSet\\Services\\Other]\n"
            "ImagePath=/wrong/program\n"
            "[System\\CurrentControlSet\\Services\\DIZAVUV]\n"
            "ImagePath=\"/opt/my service/dizavuv\" --config \"/etc/x y\"\n"
            "Start=2\n");
  const struct {
    const char* Key;
    const char* Value;
    std::optional<std::string> Expected;
  } cases[] = {
      {kServiceKey, "ImagePath", "\"/opt/my service/dizavuv\" --config \"/etc/x y\""},
      {"system\\currentcontrolset\\services\\dizavuv", "imagepath",
       "\"/opt/my service/dizavuv\" --config \"/etc/x y\""},
      {"\\System\\CurrentControlSet\\Services\\DIZAVUV\\", "Start", "2"},
      {kServiceKey, "Description", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Key) + " " + c.Value);
    RegistryKey key;
    ASSERT_TRUE(key.OpenReadOnly(c.Key, registry));
    EXPECT_TRUE(key.IsOpen());
    EXPECT_EQ(key.ReadString(c.Value), c.Expected);
  }
}

// None of these failures sets Error, which stays 0. A header without a closing bracket defines no
// key, and a lone backslash is an empty key. A closed key reads nullopt, and a failed open must
// not create the missing file.
TEST(RegistryKey, MissingKeysDoNotOpen) {
  TempDir dir;
  const std::string registry = dir.File("registry.ini");
  WriteText(registry, "[System\\CurrentControlSet\\Services]\nImagePath=/x\n[System\\CurrentControlSet\n");
  const struct {
    const char* Name;
    std::string File;
    const char* Key;
  } cases[] = {
      {"missing file", dir.File("none.ini"), kServiceKey},
      {"missing key", registry, kServiceKey},
      {"broken header", registry, "System\\CurrentControlSet"},
      {"empty key", registry, "\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    RegistryKey key;
    EXPECT_FALSE(key.OpenReadOnly(c.Key, c.File));
    EXPECT_EQ(key.Error(), 0);
    EXPECT_FALSE(key.IsOpen());
    EXPECT_EQ(key.ReadString("ImagePath"), std::nullopt);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("none.ini")));
}

// A failed reopen also closes the key that was open before, so reads stop seeing the first file.
// The errno from opening a directory is kept in Error.
TEST(RegistryKey, UnreadableFileClosesTheKey) {
  TempDir dir;
  WriteText(dir.File("registry.ini"), "[A]\nV=1\n");
  std::filesystem::create_directory(dir.File("folder.ini"));
  RegistryKey key;
  ASSERT_TRUE(key.OpenReadOnly("A", dir.File("registry.ini")));
  EXPECT_FALSE(key.OpenReadOnly("A", dir.File("folder.ini")));
  EXPECT_EQ(key.Error(), EISDIR);
  EXPECT_FALSE(key.IsOpen());
  EXPECT_EQ(key.ReadString("V"), std::nullopt);
}

// The variable's prior value is saved and restored afterwards. An empty value is treated like an
// unset one and gives the system file path.
TEST(RegistryFileName, EnvironmentOverridesTheSystemFile) {
  const char* old = std::getenv("DOZO_REGISTRY");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("DOZO_REGISTRY", "/tmp/test-registry.ini", 1);
  EXPECT_EQ(platform::RegistryFileName(), "/tmp/test-registry.ini");
  ::setenv("DOZO_REGISTRY", "", 1);
  EXPECT_EQ(platform::RegistryFileName(), "/etc/dozo/registry.ini");
  ::unsetenv("DOZO_REGISTRY");
  EXPECT_EQ(platform::RegistryFileName(), "/etc/dozo/registry.ini");
  if (saved) ::setenv("DOZO_REGISTRY", saved->c_str(), 1);
}

}  // namespace
