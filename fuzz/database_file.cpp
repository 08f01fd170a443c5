// Fuzz target: arbitrary bytes as a database file. The bytes are written to a temporary
// file, opened as a shared database, and every page is read (map pages straight from the
// file, the others through the page cache); when the file opens, one page is also
// allocated and freed again so that the allocation maps are walked. Any failure must be
// an engine exception: no crash, no hang, no unbounded allocation.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/storage/ABSDatabaseFreeSpaceManager.h"
#include "engine/storage/ABSDiskPageManager.h"
#include "engine/storage/ABSPageTypes.h"
#include "engine/types/ABSExcept.h"
#include "platform/File.h"

namespace {

// One scratch file per fuzzing process, removed when the process ends.
struct ScratchFile {
  std::string Path = platform::TemporaryFolder() + "/fuzz-database-" + std::to_string(::getpid()) + ".abs";
  ~ScratchFile() { std::remove(Path.c_str()); }
};

const std::string& FuzzFilePath() {
  static const ScratchFile scratch;
  return scratch.Path;
}

void WriteInput(const uint8_t* data, size_t size) {
  std::FILE* file = std::fopen(FuzzFilePath().c_str(), "wb");
  if (!file) __builtin_trap();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) __builtin_trap();
  std::fclose(file);
}

void ReadEveryPage(TABSDiskPageManager& manager) {
  const int32_t total = manager.Header().TotalPageCount;
  std::vector<uint8_t> header(kABSPageHeaderSize);
  for (int32_t pageNo = 0; pageNo < total; ++pageNo) {
    try {
      if (manager.FreeSpaceManager()->IsMapPage(pageNo)) {
        manager.ReadPagePart(header.data(), pageNo, kABSPageHeaderSize, 0);
      } else {
        TABSPinnedPage page(manager.GetPage(0, pageNo, kABSAnyPageType));
      }
    } catch (const EABSException&) {
    }
  }
}

void AllocateAndFree(TABSDiskPageManager& manager) {
  // Growth extends the file by at least one extent; keep that small for the fuzzer.
  if (int64_t(manager.PageSize()) * manager.Header().PageCountInExtent > (1 << 20)) return;
  try {
    TABSDatabaseFreeSpaceManager& fsm = *manager.FreeSpaceManager();
    const int32_t pageNo = fsm.AllocatePageNo();
    fsm.FreePageNo(pageNo);
  } catch (const EABSException&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WriteInput(data, size);
  try {
    TABSDiskPageManager manager;
    manager.SetLockRetry(1, 0);
    bool multiUser = true;
    bool repairNeeded = false;
    bool readOnly = false;
    manager.OpenDatabaseFile(FuzzFilePath(), TABSPassword{"fuzz", 0}, multiUser, false, repairNeeded, readOnly);
    ReadEveryPage(manager);
    AllocateAndFree(manager);
  } catch (const EABSException&) {
  }
  return 0;
}
