// Appending to and reading from a temporary table's records: the in-memory array, the
// block buffer and the spill file.
//
// The spill file holds the records from ordinal L on, at (ordinal - L) x S; only whole
// blocks are written, so the file always ends at the first record still in the block
// buffer, and reads take whole blocks too. A failed flush leaves the buffer and the count
// as they were.
#include "engine/storage/volatile/ABSTemporaryRecordManager.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/codec/ABSFileStream.h"
#include "engine/types/ABSExcept.h"

namespace {

constexpr int32_t kInvalidRecordSizeError = 10124;
constexpr int32_t kNilRecordError = 10144;
constexpr int32_t kBlockOverflowError = 10126;
constexpr int32_t kWriteError = 10125;
constexpr int32_t kWritePositionError = 10129;
constexpr int32_t kReadPositionError = 10128;
constexpr int32_t kReadError = 10127;
constexpr int32_t kMissingSpillError = 10019;

}  // namespace

// The base class checks the record size first (10124 unless positive), before FMemoryRecordLimit
// divides by recordSize; for example a 1,000,000-byte share and 200-byte records give L = 5000,
// capped at the largest ordinal.
TABSTemporaryRecordManager::TABSTemporaryRecordManager(int32_t recordSize, int32_t growth, int32_t blockSize,
                                                       bool disableTempFiles, uint64_t memoryShare)
    : TABSBaseRecordManager(CheckedRecordSize(recordSize, kInvalidRecordSizeError)),
      FGrowth(std::max(growth, 1)),
      FBlockSize(std::max(blockSize, 1)),
      FDisableTempFiles(disableTempFiles),
      FMemoryRecordLimit(static_cast<int64_t>(
          std::min<uint64_t>(memoryShare / static_cast<uint64_t>(recordSize), TABSRecordID::kMaxOrdinal))),
      FRecords(recordSize, FGrowth) {
  // The block buffer and the read buffer each hold B records, for example 10 x 200 = 2000 bytes.
  FBlock.resize(static_cast<size_t>(FBlockSize) * static_cast<size_t>(RecordSize()));
  FReadBlock.resize(FBlock.size());
}

TABSTemporaryRecordManager::~TABSTemporaryRecordManager() = default;

int64_t TABSTemporaryRecordManager::SpillFileSize() const {
  return FSpillFile ? FSpillFile->GetSize() : 0;
}

void TABSTemporaryRecordManager::EmptyTable(int32_t /*sessionID*/) {
  SetRecordCount(0);
  SetChangeCount(0);
  FBlockCount = 0;
  FRecords.Clear();
  // Dropping the spill file deletes the temporary file, and the read block is forgotten so that no
  // block of the old file is served again.
  FSpillFile.reset();
  FReadBlockNo = -1;
}

bool TABSTemporaryRecordManager::InsertRecord(int32_t /*sessionID*/, const uint8_t* record, TABSRecordID& recordID) {
  if (!record) throw EABSException(kNilRecordError, "Nil pointer occured");
  const int64_t ordinal = RecordCount();
  // At the largest ordinal the insert is refused and nothing is stored or counted.
  if (ordinal >= TABSRecordID::kMaxOrdinal) return false;
  // The array grows only when full and while it is below L (or temporary files are disabled); with
  // G = 1000 and L = 2500 its capacity goes 1000, 2000, 2500, and ordinal 2500 goes to the block
  // buffer.
  if (ordinal >= FRecords.Capacity() && (FDisableTempFiles || FRecords.Capacity() < FMemoryRecordLimit)) GrowArray();
  if (ordinal < FRecords.Capacity()) {
    std::memcpy(FRecords.At(ordinal), record, static_cast<size_t>(RecordSize()));
  } else {
    AppendToBlock(record);
  }
  // The count rises only after the record is stored, so a flush that throws inside AppendToBlock
  // leaves the count as it was.
  SetRecordCount(ordinal + 1);
  // Counted like every other store's change, so that the versions of the table's
  // temporary indexes stay in step and a rollback does not think them stale.
  NoteChange();
  recordID = TABSRecordID::FromOrdinal(ordinal);
  return true;
}

void TABSTemporaryRecordManager::GrowArray() {
  int64_t capacity = FRecords.Capacity() + FGrowth;
  // The last step is cut to L, which is what makes the array stop exactly at the memory limit.
  if (!FDisableTempFiles) capacity = std::min(capacity, FMemoryRecordLimit);
  FRecords.Reserve(capacity);
}

void TABSTemporaryRecordManager::AppendToBlock(const uint8_t* record) {
  // A full buffer is written out just before the next record arrives, so after an append it holds
  // between 1 and B records.
  if (FBlockCount >= FBlockSize) FlushBlock();
  const size_t size = static_cast<size_t>(RecordSize());
  std::memcpy(FBlock.data() + static_cast<size_t>(FBlockCount) * size, record, size);
  ++FBlockCount;
}

void TABSTemporaryRecordManager::FlushBlock() {
  if (FBlockCount > FBlockSize) {
    throw EABSException(kBlockOverflowError, "Invalid record count = %d. Limit is %d", {FBlockCount, FBlockSize});
  }
  if (!FSpillFile) FSpillFile = std::make_unique<TABSFileStream>(std::string(), kABSFileCreate, true);
  // RecordCount does not yet include the record being appended, so this is the ordinal of the
  // first buffered record; with capacity 2500 and B = 10 the first flush writes ordinals 2500 to
  // 2509 at offset 0, the next ordinals 2510 to 2519 at 10 x S.
  const int64_t firstOrdinal = RecordCount() - FBlockCount;
  FSpillFile->SetPositionChecked((firstOrdinal - FRecords.Capacity()) * RecordSize(), kWritePositionError);
  const int64_t bytes = int64_t{FBlockCount} * RecordSize();
  // A short write throws before the buffer is emptied, so its records can still be read from the
  // buffer.
  if (FSpillFile->Write(FBlock.data(), bytes) != bytes) throw EABSException(kWriteError, "Error writing to stream");
  FBlockCount = 0;
}

void TABSTemporaryRecordManager::ReadRecord(int64_t ordinal, uint8_t* destination) {
  const size_t size = static_cast<size_t>(RecordSize());
  // Once records spill the capacity no longer changes, so ordinals at or above it are counted from
  // the start of the spill file.
  const int64_t inMemory = FRecords.Capacity();
  if (ordinal < inMemory) {
    std::memcpy(destination, FRecords.At(ordinal), size);
    return;
  }
  const int64_t firstBuffered = RecordCount() - FBlockCount;
  // The newest records have not reached the file yet and are read from the block buffer.
  if (ordinal >= firstBuffered) {
    std::memcpy(destination, FBlock.data() + static_cast<size_t>(ordinal - firstBuffered) * size, size);
    return;
  }
  if (!FSpillFile) throw EABSException(kMissingSpillError, "Error retreiving record");
  // For example with 2500 records in memory and B = 10, ordinal 2537 is record 7 of block 3, which
  // starts at byte 3 x 10 x S of the file.
  const int64_t blockNo = (ordinal - inMemory) / FBlockSize;
  if (blockNo != FReadBlockNo) {
    // The block number is cleared before reading, so a failed or short read does not leave a
    // half-filled buffer marked as a valid block.
    FReadBlockNo = -1;
    const int64_t bytes = static_cast<int64_t>(FReadBlock.size());
    FSpillFile->SetPositionChecked(blockNo * bytes, kReadPositionError);
    if (FSpillFile->Read(FReadBlock.data(), bytes) != bytes) throw EABSException(kReadError, "Error retreiving record");
    FReadBlockNo = blockNo;
  }
  std::memcpy(destination, FReadBlock.data() + static_cast<size_t>((ordinal - inMemory) % FBlockSize) * size, size);
}

int64_t TABSTemporaryRecordManager::TargetOrdinal(TABSNavigationInfo& navigation) const {
  const int64_t count = RecordCount();
  // The three functions give the next ordinal (-1 past the last), the prior ordinal (counting from
  // the end when p lies beyond it: with 5 records the prior of 9 is 4 and of 0 is -1) and whether
  // an ordinal exists.
  return NavigationTarget(
      navigation, navigation.RecordID.ToOrdinal(), [count](int64_t p) { return p + 1 < count ? p + 1 : -1; },
      [count](int64_t p) { return std::min(p, count) - 1; }, [count](int64_t p) { return p >= 0 && p < count; });
}

void TABSTemporaryRecordManager::GetRecord(int32_t /*sessionID*/, TABSNavigationInfo& navigation) {
  const int64_t ordinal = TargetOrdinal(navigation);
  if (ordinal < 0) return;
  // Without a record buffer only the record id and status move.
  if (navigation.RecordBuffer) ReadRecord(ordinal, navigation.RecordBuffer);
  navigation.RecordID = TABSRecordID::FromOrdinal(ordinal);
  navigation.Status = TABSNavigationStatus::Found;
}

bool TABSTemporaryRecordManager::UpdateRecord(int32_t /*sessionID*/, const uint8_t* /*record*/,
                                              const TABSRecordID& /*recordID*/) {
  return false;
}

bool TABSTemporaryRecordManager::DeleteRecord(int32_t /*sessionID*/, TABSRecordID& /*recordID*/) { return false; }

int32_t TABSTemporaryRecordManager::CompareRecordIds(const TABSRecordID& a, const TABSRecordID& b) const {
  const int64_t left = a.ToOrdinal();
  const int64_t right = b.ToOrdinal();
  return left < right ? -1 : (left > right ? 1 : 0);
}
