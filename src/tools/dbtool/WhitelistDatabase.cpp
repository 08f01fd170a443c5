// Creating the whitelist table and writing the generated rows into it, with a progress
// line for long runs.
#include "tools/dbtool/WhitelistDatabase.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/storage/table/ABSRecordBuffer.h"
#include "engine/storage/table/ABSTableData.h"
#include "engine/types/ABSLittleEndian.h"
#include "platform/File.h"
#include "tools/dbtool/Commands.h"
#include "tools/dbtool/DatabaseSession.h"
#include "tools/dbtool/ProgressLine.h"
#include "tools/dbtool/WhitelistGenerator.h"

namespace dbtool {

namespace {

// Field positions in the order DefineWhitelistTable adds them: sender, recipient, last hit.
constexpr int32_t kSenderNo = 0;
constexpr int32_t kRecipientNo = 1;
constexpr int32_t kLastHitNo = 2;

void FillWhitelist(const CreateWhitelistOptions& options, std::FILE* progress) {
  // Exclusive access and no password, since the file is the one RunCreate has just made. The
  // callback defines and creates the DOZO table.
  DatabaseSession database(options.Database.File, std::string(), DatabaseSession::Access::Exclusive);
  TableCursor cursor(database, kWhitelistTable, [&](TABSDiskTableData& table) {
    DefineWhitelistTable(table, options.AddressSize);
    table.CreateTable();
  });
  TABSDiskTableData& table = cursor.Table();
  const TABSFieldDefs& fields = cursor.Fields();
  const int32_t sessionID = cursor.SessionID();
  const WhitelistGenerator generator(options.Seed, options.AddressSize, options.MixedCase);
  TABSRecordBuffer record(table.GetRecordBufferSize());
  TABSCursorState& state = cursor.State();
  // Each batch of rows is one transaction, committed below.
  state.InTransaction = true;
  ProgressLine progressLine(progress, options.Rows, [&options](int64_t done) {
    return std::to_string(done) + " of " + std::to_string(options.Rows) + " rows";
  });
  for (int64_t index = 0; index < options.Rows; ++index) {
    PutWhitelistRow(fields, generator.Row(index), record.Data());
    // Constraints are checked before the insert. RecordBuffer is set only around the insert, so
    // the state keeps no pointer to the reused buffer.
    table.ConstraintManager().CheckConstraints(sessionID, record.Data(), true, TABSRecordID(), true);
    state.RecordBuffer = record.Data();
    const bool inserted = table.InsertRecord(state);
    state.RecordBuffer = nullptr;
    if (!inserted) throw std::runtime_error("the table refused row " + std::to_string(index + 1));
    const int64_t done = index + 1;
    // Intermediate commits come every kRowsPerTransaction rows, but never on the last row. With 25
    // 000 rows they fall after 10 000 and 20 000, and the final commit takes the rest; with 20 000
    // rows only after 10 000.
    if (done % kRowsPerTransaction == 0 && done < options.Rows) database.Data().Commit(sessionID);
    // The clock is asked only now and then; rows come fast.
    if (done % 1024 == 0) progressLine.Update(done);
  }
  // The final commit also runs for zero rows, which leaves an empty table; only after it is
  // InTransaction cleared.
  database.Data().Commit(sessionID, true);
  state.InTransaction = false;
  // Draws the total only if the line appeared or the run lasted a second.
  progressLine.Finish();
}

}  // namespace

// The record is prepared before any field is set. The addresses go in as C strings, and the last
// hit as eight bytes: the date's int32, then the time's, each little-endian.
void PutWhitelistRow(const TABSFieldDefs& fields, const WhitelistRow& row, uint8_t* record) {
  PrepareRecordForInsert(fields, record);
  SetFieldData(kSenderNo, fields, row.Sender.c_str(), record);
  SetFieldData(kRecipientNo, fields, row.Recipient.c_str(), record);
  uint8_t lastHit[8];
  le::StoreI32(lastHit, row.LastHit.Date);
  le::StoreI32(lastHit + 4, row.LastHit.Time);
  SetFieldData(kLastHitNo, fields, lastHit, record);
}

// Both address fields are STRING of size addressSize. The index is unique and primary, and the
// constraint names that index as its target under the same name, both over sender then recipient.
void DefineWhitelistTable(TABSTableData& table, int32_t addressSize) {
  TABSFieldDefs fields;
  for (const char* name : {kSenderField, kRecipientField}) {
    TABSFieldDef& field = fields.AddNew();
    field.Name = name;
    field.SetFieldType(aftString, addressSize);
  }
  TABSFieldDef& lastHit = fields.AddNew();
  lastHit.Name = kLastHitField;
  lastHit.SetFieldType(aftDateTime);
  table.SetFieldDefs(fields);

  TABSIndexDefs indexes;
  TABSIndexDef& key = indexes.AddNew();
  key.Name = kWhitelistPrimaryKey;
  key.Unique = 1;
  key.Primary = 1;
  for (const char* name : {kSenderField, kRecipientField}) {
    TABSIndexColumn column;
    column.Name = name;
    key.Columns.push_back(column);
  }
  table.SetIndexDefs(indexes);

  TABSConstraintDefs constraints;
  auto& primary = static_cast<TABSConstraintDefUnique&>(constraints.AddNew(kABSConstraintPrimaryKey));
  primary.Name = kWhitelistPrimaryKey;
  primary.TargetName = kWhitelistPrimaryKey;
  for (const char* name : {kSenderField, kRecipientField}) primary.Columns.push_back({name, -1});
  table.SetConstraintDefs(constraints);
}

// The existence test comes before RunCreate, and RunCreate sits outside the try, so a refused or
// failed create deletes nothing. Only a failure while filling removes the file, and the error is
// rethrown unchanged.
void CreateWhitelist(const CreateWhitelistOptions& options, std::FILE* progress) {
  const std::string& file = options.Database.File;
  if (platform::FileExists(file)) {
    throw std::runtime_error("'" + file + "' already exists; create-whitelist makes a new database file");
  }
  RunCreate(options.Database);
  try {
    FillWhitelist(options, progress);
  } catch (...) {
    // Half a whitelist is worth nothing; the file is ours, made a moment ago.
    platform::DeleteFile(file);
    throw;
  }
}

}  // namespace dbtool
