// A disk table's most-updated file: the small transacted internal file that carries what
// changes with every record change and must be seen by every process sharing the file:
// the auto-increment counters (int32 n, then n int64 LastValues in field order), the
// table's change counter (int32) and its record count (int32), stored plain.
//
// The table rewrites it after every insert, update and delete, and in multi-user mode
// reads it back before it relies on the numbers (opening, changing, counting), so that
// it continues from what other processes committed. What is read is checked: a content
// that is not exactly the counters of the table's fields plus the two numbers is damage.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/storage/table/ABSBaseFieldManager.h"
#include "engine/storage/internal/ABSInternalDBTransactedAccessFile.h"

// The numbers the file holds.
struct TABSTableCounters {
  std::vector<int64_t> LastValues;
  int32_t ChangeCounter = 0;
  int64_t RecordCount = 0;
};

class TABSTableMostUpdatedFile : public TABSInternalDBTransactedAccessFile {
 public:
  explicit TABSTableMostUpdatedFile(TABSPageManager& pageManager);

  // Replaces the content with the field manager's counters and the two numbers. 20164
  // "Invalid table header data" when the content would be larger than (fields x 8 + 8)
  // x 4 bytes or the record count does not fit its 32 bits.
  void Write(int32_t sessionID, const TABSBaseFieldManager& fieldManager, int32_t changeCounter,
             int64_t recordCount);
  // The stored numbers. 20164 for a content that is not fieldCount counters followed by
  // the two numbers, or that holds a negative record count.
  TABSTableCounters Read(int32_t sessionID, int32_t fieldCount);
};
