// A disk table's metadata file: the transacted internal file, stored compressed (zlib at
// level 1), that holds the table's definitions in the order the table core serialises
// them (fields, indexes, constraints) followed by the int32 root pages of the record
// page index and of the BLOB page index. It is written when the table is created and
// whenever its structure changes (a field renamed, an index added or dropped), and read
// when the first cursor of a process opens the table.
#pragma once

#include <cstdint>

#include "engine/storage/table/ABSBaseConstraintManager.h"
#include "engine/storage/table/ABSBaseFieldManager.h"
#include "engine/storage/table/ABSBaseIndexManager.h"
#include "engine/storage/internal/ABSInternalDBTransactedAccessFile.h"

// The roots of the two page maps of a table; -1 for a map the table does not have.
struct TABSTablePageIndexRoots {
  int32_t RecordPageIndexRoot = -1;
  int32_t BlobPageIndexRoot = -1;
};

class TABSTableMetadataFile : public TABSInternalDBTransactedAccessFile {
 public:
  static constexpr uint8_t kCompressionMode = 1;

  explicit TABSTableMetadataFile(TABSPageManager& pageManager);

  // Replaces the content with the managers' definitions and the roots.
  void Write(int32_t sessionID, const TABSBaseFieldManager& fieldManager, const TABSBaseIndexManager& indexManager,
             const TABSBaseConstraintManager& constraintManager, const TABSTablePageIndexRoots& roots);
  // Loads the definitions into the managers and answers the roots. Damaged content gives
  // the definitions' read errors (short reads, impossible counts, unknown kinds).
  TABSTablePageIndexRoots Read(int32_t sessionID, TABSBaseFieldManager& fieldManager,
                               TABSBaseIndexManager& indexManager, TABSBaseConstraintManager& constraintManager);
};
