// Fuzz target: damaged B-tree pages. A database holding a record page map of a few
// thousand entries (several levels on 1 KB pages) is built once per process; each input
// is a list of patches to the bytes of that tree's pages. The patched file is opened and
// the tree is checked, walked both ways, searched and changed. Any failure must be an
// engine exception: no crash, no endless walk, no unbounded allocation.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "engine/storage/btree/ABSBTreePageIndex.h"
#include "engine/storage/file/ABSDiskPageManager.h"
#include "engine/storage/file/ABSPageTypes.h"
#include "engine/types/ABSExcept.h"
#include "engine/types/ABSLittleEndian.h"
#include "support/FuzzScratchFile.h"

namespace {

constexpr uint16_t kPageSize = 1024;
constexpr int32_t kEntries = 3000;
constexpr int32_t kMaxRecordsPerPage = 50;
constexpr int32_t kSession = 0;

const fuzz::ScratchFile& Scratch() {
  static const fuzz::ScratchFile scratch("btree");
  return scratch;
}

// The undamaged database: its bytes, where its pages start, its tree's root and the
// file offsets of the tree's pages.
struct Template {
  std::vector<uint8_t> Bytes;
  int32_t RootPageNo = -1;
  std::vector<int64_t> TreePageOffsets;
};

int32_t DataPageNo(int32_t i) { return 100 + 3 * i; }

Template BuildTemplate() {
  Template result;
  int64_t firstPageOffset = 0;
  int32_t totalPages = 0;
  {
    TABSDiskPageManager manager;
    manager.SetLockRetry(1, 0);
    manager.CreateDatabaseFile(Scratch().Path(), TABSPassword{}, 8, kPageSize);
    TABSBTreeRecordPageIndex map(manager, kMaxRecordsPerPage);
    map.CreateRoot(kSession);
    for (int32_t i = 0; i < kEntries; ++i) map.AddAmount(kSession, 1 + i % kMaxRecordsPerPage, DataPageNo(i));
    manager.CommitSession(kSession);
    result.RootPageNo = map.RootPageNo();
    firstPageOffset = manager.FirstPageOffset();
    totalPages = manager.Header().TotalPageCount;
  }
  std::ifstream in(Scratch().Path(), std::ios::binary);
  result.Bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  for (int32_t pageNo = 0; pageNo < totalPages; ++pageNo) {
    const int64_t offset = firstPageOffset + int64_t(pageNo) * kPageSize;
    if (offset + kPageSize > int64_t(result.Bytes.size())) break;
    if (le::LoadU16(&result.Bytes[size_t(offset) + kABSPageOffsetType]) == kABSPageTypeTableIndex) {
      result.TreePageOffsets.push_back(offset);
    }
  }
  if (result.TreePageOffsets.size() < 3) __builtin_trap();  // the harness must build a real tree
  return result;
}

const Template& Undamaged() {
  static const Template undamaged = BuildTemplate();
  return undamaged;
}

// Patches: page selector (1 byte), offset in the page (2 bytes), length (1 byte), bytes.
std::vector<uint8_t> Damage(const Template& undamaged, const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes = undamaged.Bytes;
  size_t at = 0;
  while (at + 4 <= size) {
    const int64_t page = undamaged.TreePageOffsets[data[at] % undamaged.TreePageOffsets.size()];
    const size_t offset = le::LoadU16(data + at + 1) % kPageSize;
    size_t length = data[at + 3];
    at += 4;
    if (length > size - at) length = size - at;
    if (length > kPageSize - offset) length = kPageSize - offset;
    for (size_t i = 0; i < length; ++i) bytes[size_t(page) + offset + i] = data[at + i];
    at += length;
  }
  return bytes;
}

void Quietly(void (*step)(TABSBTreeRecordPageIndex&), TABSBTreeRecordPageIndex& map) {
  try {
    step(map);
  } catch (const EABSException&) {
  }
}

// Damaged links may make a walk visit leaves twice, but never this often unless it loops.
void Walk(TABSBTreeRecordPageIndex& map, bool forward) {
  TABSKeyPath path;
  if (!(forward ? map.FindFirst(kSession, path) : map.FindLast(kSession, path))) return;
  int64_t steps = 0;
  do {
    map.GetValue(kSession, path);
    if (++steps > int64_t(kEntries) * 100) __builtin_trap();
  } while (forward ? map.FindNext(kSession, path) : map.FindPrior(kSession, path));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Template& undamaged = Undamaged();
  const std::vector<uint8_t> bytes = Damage(undamaged, data, size);
  Scratch().Write(bytes.data(), bytes.size());
  try {
    TABSDiskPageManager manager;
    Scratch().OpenDatabase(manager, TABSPassword{}, false);
    TABSBTreeRecordPageIndex map(manager, kMaxRecordsPerPage, undamaged.RootPageNo);
    Quietly([](TABSBTreeRecordPageIndex& m) { m.CheckIntegrity(kSession); }, map);
    Quietly([](TABSBTreeRecordPageIndex& m) { Walk(m, true); }, map);
    Quietly([](TABSBTreeRecordPageIndex& m) { Walk(m, false); }, map);
    Quietly([](TABSBTreeRecordPageIndex& m) { m.GetAmount(kSession, DataPageNo(kEntries / 2)); }, map);
    Quietly([](TABSBTreeRecordPageIndex& m) {
              int32_t pageNo = 0;
              if (m.FindPageWithRoom(kSession, pageNo)) m.AddRecord(kSession, pageNo);
            }, map);
    Quietly([](TABSBTreeRecordPageIndex& m) { m.AddAmount(kSession, 7, DataPageNo(kEntries) + 1); }, map);
    Quietly([](TABSBTreeRecordPageIndex& m) {
              for (int32_t i = 0; i < kEntries; i += 97) m.SubtractAmount(kSession, 1 + i % kMaxRecordsPerPage, DataPageNo(i));
            }, map);
    Quietly([](TABSBTreeRecordPageIndex& m) { m.CheckIntegrity(kSession); }, map);
    manager.RollbackSession(kSession);
  } catch (const EABSException&) {
  }
  return 0;
}
