// The scratch file of a fuzz target that needs its input as a file on disk: one file per
// fuzzing process in the temporary folder, rewritten with every input and removed when
// the process ends. Opened as a database it takes one lock try, so that nothing waits.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/storage/file/ABSDiskPageManager.h"
#include "platform/File.h"

namespace fuzz {

class ScratchFile {
 public:
  explicit ScratchFile(const std::string& stem)
      : FPath(platform::TemporaryFolder() + "/fuzz-" + stem + "-" + std::to_string(::getpid()) + ".abs") {}
  ~ScratchFile() { std::remove(FPath.c_str()); }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  const std::string& Path() const { return FPath; }

  // A failure here is the harness's, not the engine's: stop at once.
  void Write(const uint8_t* data, size_t size) const {
    std::FILE* file = std::fopen(FPath.c_str(), "wb");
    if (!file) __builtin_trap();
    if (size > 0 && std::fwrite(data, 1, size, file) != size) __builtin_trap();
    std::fclose(file);
  }

  void OpenDatabase(TABSDiskPageManager& manager, const TABSPassword& password, bool multiUser) const {
    manager.SetLockRetry(1, 0);
    bool repairNeeded = false;
    bool readOnly = false;
    manager.OpenDatabaseFile(FPath, password, multiUser, false, repairNeeded, readOnly);
  }

 private:
  std::string FPath;
};

}  // namespace fuzz
