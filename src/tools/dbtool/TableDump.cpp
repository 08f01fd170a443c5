// Reading a table record by record, in physical or index order, under one read lock; the
// text forms of the fields are the tools' common CSV forms.
#include "tools/dbtool/TableDump.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/storage/btree/ABSBTreeRecordIndex.h"
#include "engine/storage/table/ABSRecordBuffer.h"
#include "tools/common/CsvFormat.h"
#include "tools/common/Utf8.h"
#include "tools/dbtool/DatabaseSession.h"

namespace dbtool {

namespace {

// BLOB values are read in pieces of this size.
constexpr size_t kBlobChunk = 1 << 16;

// The bytes of a BLOB field of a record of the table.
std::string BlobBytes(TableCursor& cursor, const uint8_t* record, int32_t fieldNo) {
  // Reads the whole value from position 0. The string grows by one piece, the stream reads into
  // the new tail, and the string is cut back to what arrived; a read of zero or less ends it. For
  // example, a 100 000-byte value takes reads of 65 536, 34 464 and 0 bytes.
  const std::unique_ptr<TABSBlobValue> value = cursor.Table().OpenBlobStream(cursor.State(), record, fieldNo);
  std::string bytes;
  TABSStream& stream = value->Stream();
  stream.SetPosition(0);
  for (;;) {
    const size_t done = bytes.size();
    bytes.resize(done + kBlobChunk);
    const int64_t read = stream.Read(bytes.data() + done, int64_t(kBlobChunk));
    bytes.resize(done + size_t(read > 0 ? read : 0));
    if (read <= 0) return bytes;
  }
}

// Answers the index's ObjectID, the id GetIndex takes later. A temporary index counts as absent,
// both for the name asked for and in the list of names the error shows; that list is built only
// for the error.
int32_t FindIndexID(DatabaseSession& database, TABSDiskTableData& table, const std::string& indexName) {
  const TABSIndexDefs& indexDefs = table.IndexManager().IndexDefs();
  const int32_t found = indexDefs.IndexOf(indexName);
  if (found >= 0 && !indexDefs.Items(found).IsTemporary()) return indexDefs.Items(found).ObjectID;
  std::string names;
  for (int32_t i = 0; i < indexDefs.Count(); ++i) {
    if (indexDefs.Items(i).IsTemporary()) continue;
    names += names.empty() ? "" : ", ";
    names += tools::QuotedName(indexDefs.Items(i).Name);
  }
  // The table's name as stored, whatever letter case the command line used.
  const std::string tableName = database.Data().TableList().FindTable(table.TableName()).TableName;
  throw std::runtime_error("table " + tools::QuotedName(tableName) + " has no index " + tools::QuotedName(indexName) +
                           " (" + (names.empty() ? std::string("it has no indexes") : "its indexes: " + names) + ")");
}

}  // namespace

void DumpTable(const DumpOptions& options, std::FILE* out) {
  DatabaseSession database(options.File, options.Password, DatabaseSession::Access::SharedReadOnly);
  TableCursor cursor(database, options.Table);
  TABSDiskTableData& table = cursor.Table();
  // -1 stands for physical order. The index is looked up before the header row, so a wrong name
  // fails with no output written.
  const int32_t indexID = options.Index.empty() ? -1 : FindIndexID(database, table, options.Index);
  const TABSFieldDefs& fields = cursor.Fields();
  TableCursor::TReadLock readLock(cursor);

  tools::CsvOutput csv(out);
  for (int32_t fieldNo = 0; fieldNo < fields.Count(); ++fieldNo) {
    if (fieldNo > 0) csv.Line() += ',';
    tools::AppendCsvField(csv.Line(), tools::AnsiToUtf8(fields.Items(fieldNo).Name));
  }
  csv.EndLine();

  TABSRecordBuffer record(table.GetRecordBufferSize());
  // The BLOB reader and writeRecord both work on record.Data(), the buffer GetRecord fills, so
  // they see the record fetched last.
  const tools::TBlobBytes blobBytes = [&](int32_t fieldNo) { return BlobBytes(cursor, record.Data(), fieldNo); };
  auto writeRecord = [&] {
    for (int32_t fieldNo = 0; fieldNo < fields.Count(); ++fieldNo) {
      if (fieldNo > 0) csv.Line() += ',';
      tools::AppendCsvValue(csv.Line(), fields.Items(fieldNo), record.Data(), fieldNo, blobBytes);
    }
    csv.EndLine();
  };

  TABSNavigationInfo navigation;
  navigation.RecordBuffer = record.Data();
  if (indexID < 0) {
    navigation.Direction = TABSNavigationDirection::Forward;
    navigation.FromFirst = true;
    // FromFirst is set for the first call only and cleared after the first record, so later calls
    // step forward from the current one. The loop ends on the first status other than Found.
    for (table.GetRecord(cursor.State(), navigation, true); navigation.Status == TABSNavigationStatus::Found;
         table.GetRecord(cursor.State(), navigation)) {
      writeRecord();
      navigation.FromFirst = false;
    }
    return;
  }
  TABSBTreeRecordIndex& index = table.IndexManager().GetIndex(indexID);
  TABSIndexPositionMark mark;
  TABSRecordID recordID;
  // restart is true only on the first call. mark carries the scan's place from call to call, and
  // each entry found gives a record id that is then fetched by id.
  for (bool restart = true; index.ScanRange(cursor.SessionID(), restart, mark, recordID, nullptr, nullptr, true);
       restart = false) {
    navigation.RecordID = recordID;
    table.GetRecord(cursor.State(), navigation);
    // An index entry whose record is missing stops the dump, naming its page and slot, instead of
    // being skipped.
    if (navigation.Status != TABSNavigationStatus::Found) {
      throw std::runtime_error("index " + tools::QuotedName(options.Index) +
                               " lists a record that the table does not hold"
                               " (page " +
                               std::to_string(recordID.PageNo) + ", slot " + std::to_string(recordID.SlotNo) +
                               "); see the check command");
    }
    writeRecord();
  }
}

}  // namespace dbtool
