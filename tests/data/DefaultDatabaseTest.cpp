// The search for the service's default database, one case per way it can end: no
// registry file, key or value; a service command line quoted, with arguments or without
// a folder; no, broken or unreadable "rarido.ini"; a "Path" that is empty, "/", or a
// folder with or without its trailing separator.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "data/DefaultDatabase.h"
#include "support/TempDir.h"
#include "support/TextFiles.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteText;

// Cases are checked against this pointer, not against its text. Only this exact constant places a
// folder where "rarido.ini" would be.
constexpr const char* kFolder = "<folder>";

// Every "%DIR%" of text replaced by the test's folder.
std::string Expand(std::string text, const std::string& dir) {
  // The search resumes just past the inserted folder, so a folder path containing "%DIR%" is never
  // expanded again. For example, "%DIR%/svc/" with "/tmp/a" becomes "/tmp/a/svc/".
  for (size_t at = text.find("%DIR%"); at != std::string::npos; at = text.find("%DIR%", at + dir.size())) {
    // 5 is the length of "%DIR%".
    text.replace(at, 5, dir);
  }
  return text;
}

struct SearchCase {
  const char* Name;
  const char* Registry;       // the registry file's text; nullptr: no file
  const char* ServiceFolder;  // where "rarido.ini" goes, below the test's folder
  const char* Rarido;         // its text; nullptr: no file; kFolder: a folder in its place
  const char* Directory;      // expected GetServiceDirectory
  const char* Database;       // expected GetDefaultDatabasePath
};

// This is the service key line shared by most cases. It is undefined right after the table so it
// stays local to it.
#define SERVICE_KEY "[System\\CurrentControlSet\\Services\\DIZAVUV]\n"

// Directory is ImagePath's folder with one trailing "/". Database is Path plus "/dozo.abs", with
// no doubled separator; it is empty when Path is empty or "/". Spaces around "=" and after a value
// are trimmed. A malformed "[Dozo" header opens no section, so "/wrong" is skipped. Names match in
// any case.
const SearchCase kSearchCases[] = {
    {"NoRegistryFile", nullptr, "svc", "[Dozo]\nPath=/data\n", "", ""},
    {"NoServiceKey", "[System\\CurrentControlSet\\Services\\Other]\nImagePath=%DIR%/svc/dizavuv\n", "svc",
     "[Dozo]\nPath=/data\n", "", ""},
    {"NoImagePath", SERVICE_KEY "Start=2\n", "svc", "[Dozo]\nPath=/data\n", "", ""},
    {"EmptyImagePath", SERVICE_KEY "ImagePath=\n", "svc", "[Dozo]\nPath=/data\n", "", ""},
    {"ProgramWithoutFolder", SERVICE_KEY "ImagePath=dizavuv --daemon\n", "svc", "[Dozo]\nPath=/data\n", "", ""},
    {"NoRaridoIni", SERVICE_KEY "ImagePath=%DIR%/svc/dizavuv\n", "svc", nullptr, "%DIR%/svc/", ""},
    {"RaridoIniUnreadable", SERVICE_KEY "ImagePath=%DIR%/svc/dizavuv\n", "svc", kFolder, "%DIR%/svc/", ""},
    {"NoDozoSection", SERVICE_KEY "ImagePath=%DIR%/svc/dizavuv\n", "svc", "[Other]\nPath=/data\n", "%DIR%/svc/", ""},
    {"NoPathKey", SERVICE_KEY "ImagePath=%DIR%/svc/dizavuv\n", "svc", "[Dozo]\nLog=/log\n", "%DIR%/svc/", ""},
    {"EmptyPath", SERVICE_KEY "ImagePath=%DIR%/svc/dizavuv\n", "svc", "[Dozo]\nPath=\n", "%DIR%/svc/", ""},
    {"RootPath", SERVICE_KEY "ImagePath=%DIR%/svc/dizavuv\n", "svc", "[Dozo]\nPath=/\n", "%DIR%/svc/", ""},
    {"PathWithoutSeparator", SERVICE_KEY "ImagePath=%DIR%/svc/dizavuv\n", "svc", "[Dozo]\nPath=/var/lib/dozo\n",
     "%DIR%/svc/", "/var/lib/dozo/dozo.abs"},
    {"PathWithSeparator", SERVICE_KEY "ImagePath=%DIR%/svc/dizavuv\n", "svc", "[Dozo]\nPath = /var/lib/dozo/ \n",
     "%DIR%/svc/", "/var/lib/dozo/dozo.abs"},
    {"BrokenRaridoIni", SERVICE_KEY "ImagePath=%DIR%/svc/dizavuv\n", "svc",
     "\xff\xfe junk\n[Dozo\nPath=/wrong\n[Dozo]\nPath=/right\n", "%DIR%/svc/", "/right/dozo.abs"},
    {"UnquotedWithArguments", SERVICE_KEY "ImagePath=%DIR%/svc/dizavuv --config /etc/other/x.ini\n", "svc",
     "[Dozo]\nPath=/data\n", "%DIR%/svc/", "/data/dozo.abs"},
    {"QuotedWithArguments", SERVICE_KEY "ImagePath=\"%DIR%/my svc/dizavuv\" --config \"/etc/x y/z\"\n", "my svc",
     "[Dozo]\nPath=/data\n", "%DIR%/my svc/", "/data/dozo.abs"},
    {"QuotedWithoutClosingQuote", SERVICE_KEY "ImagePath=\"%DIR%/my svc/dizavuv\n", "my svc", "[Dozo]\nPath=/data\n",
     "%DIR%/my svc/", "/data/dozo.abs"},
    {"NamesInAnyCase", "[system\\currentcontrolset\\services\\dizavuv]\nimagepath=%DIR%/svc/dizavuv\n", "svc",
     "[DOZO]\npath=/data\n", "%DIR%/svc/", "/data/dozo.abs"},
};

#undef SERVICE_KEY

class DefaultDatabaseSearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(DefaultDatabaseSearch, EndsAsTheCaseSays) {
  const SearchCase& c = GetParam();
  TempDir dir;
  const std::string registry = dir.File("registry.ini");
  if (c.Registry != nullptr) WriteText(registry, Expand(c.Registry, dir.Path()));
  const std::string serviceFolder = dir.File(c.ServiceFolder);
  // The service folder is made in every case, even when the registry never points to it, so cases
  // differ only in the text under test.
  std::filesystem::create_directories(serviceFolder);
  if (c.Rarido == kFolder) {
    // A directory under the ini's name exists but cannot be read as a file.
    std::filesystem::create_directory(serviceFolder + "/rarido.ini");
  } else if (c.Rarido != nullptr) {
    WriteText(serviceFolder + "/rarido.ini", c.Rarido);
  }
  // Only the expected directory is expanded. Every expected database path is fixed and absolute.
  EXPECT_EQ(GetServiceDirectory(registry), Expand(c.Directory, dir.Path()));
  EXPECT_EQ(GetDefaultDatabasePath(registry), c.Database);
}

// Each case is named by its Name field, and the names must be unique identifiers for gtest.
INSTANTIATE_TEST_SUITE_P(Cases, DefaultDatabaseSearch, ::testing::ValuesIn(kSearchCases),
                         [](const ::testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.Name); });

// The overloads without arguments take the registry file from DOZO_REGISTRY. The test points it at
// its own file and afterwards restores the earlier value or removes the variable.
TEST(DefaultDatabaseSearch, WithoutArgumentsUsesTheRegistryOfTheEnvironment) {
  TempDir dir;
  const std::string registry = dir.File("registry.ini");
  WriteText(registry, "[System\\CurrentControlSet\\Services\\DIZAVUV]\nImagePath=" + dir.Path() + "/dizavuv\n");
  // "rarido.ini" goes straight into the folder because ImagePath names a program there, and that
  // folder is the service directory.
  WriteText(dir.File("rarido.ini"), "[Dozo]\nPath=/srv/dozo\n");
  const char* old = std::getenv("DOZO_REGISTRY");
  // The value is copied because the pointer from getenv may be overwritten by the setenv that
  // follows.
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("DOZO_REGISTRY", registry.c_str(), 1);
  EXPECT_EQ(GetServiceDirectory(), dir.Path() + "/");
  EXPECT_EQ(GetDefaultDatabasePath(), "/srv/dozo/dozo.abs");
  if (saved) {
    ::setenv("DOZO_REGISTRY", saved->c_str(), 1);
  } else {
    ::unsetenv("DOZO_REGISTRY");
  }
}

}  // namespace
