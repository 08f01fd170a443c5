// The stored form of a disk table's counters, written whole and read whole.
#include "engine/storage/disk/ABSTableMostUpdatedFile.h"

#include <limits>

#include "engine/codec/ABSCompression.h"
#include "engine/storage/file/ABSPageTypes.h"
#include "engine/types/ABSExcept.h"
#include "engine/types/ABSLittleEndian.h"

namespace {

constexpr int32_t kCountSize = 4;
constexpr int32_t kCounterSize = 8;
// Change counter and record count behind the counters.
constexpr int32_t kTrailerSize = 8;

[[noreturn]] void RaiseInvalidHeader() { throw EABSException(20164, "Invalid table header data"); }

// Example: 3 counters take 4 + 3 × 8 + 8 = 36 bytes; 0 counters take 12.
int64_t ContentSize(int64_t counterCount) { return kCountSize + counterCount * kCounterSize + kTrailerSize; }

}  // namespace

TABSTableMostUpdatedFile::TABSTableMostUpdatedFile(TABSPageManager& pageManager)
    : TABSInternalDBTransactedAccessFile(pageManager, kABSPageTypeTableMostUpdated) {}

void TABSTableMostUpdatedFile::Write(int32_t sessionID, const TABSBaseFieldManager& fieldManager,
                                     int32_t changeCounter, int64_t recordCount) {
  const std::vector<int64_t>& values = fieldManager.LastValues();
  // The cap grows with the field count: 3 fields give (3 × 8 + 8) × 4 = 128 bytes, so a content
  // over that size is refused before anything is written.
  const int64_t limit = (int64_t{fieldManager.FieldDefs().Count()} * 8 + 8) * 4;
  const int64_t size = ContentSize(int64_t(values.size()));
  // The record count is stored in 32 bits, so a value outside 0 to INT32_MAX is refused instead of
  // being truncated.
  if (size > limit || recordCount < 0 || recordCount > std::numeric_limits<int32_t>::max()) RaiseInvalidHeader();
  std::vector<uint8_t> content(size_t(size), 0);
  uint8_t* at = content.data();
  le::StoreI32(at, int32_t(values.size()));
  at += kCountSize;
  for (const int64_t value : values) {
    le::StoreI64(at, value);
    at += kCounterSize;
  }
  le::StoreI32(at, changeCounter);
  le::StoreI32(at + 4, int32_t(recordCount));
  // The whole content goes out uncompressed from offset 0 and replaces what the file held.
  WriteFile(sessionID, content.data(), 0, kABSCompressionNone, int32_t(size));
}

TABSTableCounters TABSTableMostUpdatedFile::Read(int32_t sessionID, int32_t fieldCount) {
  const std::vector<uint8_t> content = ReadAll(sessionID);
  if (content.size() < size_t(kCountSize)) RaiseInvalidHeader();
  const int32_t count = le::LoadI32(content.data());
  // An exact size match is required, so a truncated or extended content, or counters for a
  // different field count, is rejected before any counter is read.
  if (count != fieldCount || int64_t(content.size()) != ContentSize(count)) RaiseInvalidHeader();
  TABSTableCounters counters;
  counters.LastValues.resize(size_t(count));
  const uint8_t* at = content.data() + kCountSize;
  for (int64_t& value : counters.LastValues) {
    value = le::LoadI64(at);
    at += kCounterSize;
  }
  counters.ChangeCounter = le::LoadI32(at);
  counters.RecordCount = le::LoadI32(at + 4);
  // The stored int32 is signed; a negative count cannot be a real record count.
  if (counters.RecordCount < 0) RaiseInvalidHeader();
  return counters;
}
