// A temporary folder for one test, removed with everything in it when the test ends.
// Every test that touches the file system works inside one of these.
#pragma once

#include <string>

namespace testing_support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return FPath; }
  // Path() + "/" + name.
  std::string File(const std::string& name) const;

 private:
  std::string FPath;
};

// The full path of a helper program built with the tests.
std::string HelperPath(const std::string& name);

}  // namespace testing_support
