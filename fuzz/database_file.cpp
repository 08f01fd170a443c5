// Fuzz target: arbitrary bytes as a database file. The bytes are written to a temporary
// file, opened as a shared database, and every page is read (map pages straight from the
// file, the others through the page cache); when the file opens, one page is also
// allocated and freed again so that the allocation maps are walked. Any failure must be
// an engine exception: no crash, no hang, no unbounded allocation.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/file/ABSDatabaseFreeSpaceManager.h"
#include "engine/storage/file/ABSDiskPageManager.h"
#include "engine/storage/file/ABSPageTypes.h"
#include "engine/types/ABSExcept.h"
#include "support/FuzzScratchFile.h"

namespace {

const fuzz::ScratchFile& Scratch() {
  static const fuzz::ScratchFile scratch("database");
  return scratch;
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
  Scratch().Write(data, size);
  try {
    TABSDiskPageManager manager;
    Scratch().OpenDatabase(manager, TABSPassword{"fuzz", 0}, true);
    ReadEveryPage(manager);
    AllocateAndFree(manager);
  } catch (const EABSException&) {
  }
  return 0;
}
