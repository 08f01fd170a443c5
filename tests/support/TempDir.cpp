// Test folders under the system's temporary folder, named after the running test.
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace testing_support {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "dozo-test-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
  FPath = tmpl;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(FPath, ignored);
}

std::string TempDir::File(const std::string& name) const { return FPath + "/" + name; }

std::string HelperPath(const std::string& name) { return std::string(DOZO_TEST_BIN_DIR) + "/" + name; }

}  // namespace testing_support
