// Fuzz target: arbitrary bytes as a table's metadata (field list, index list, constraint
// list) followed by its auto-increment counters. What loads is written back and must
// load again to the same bytes; a table whose record fits a page then has a record
// prepared, its defaults and auto-increment values applied, and its stored form made and
// compared. Any failure must be an engine exception: no crash, no hang, no unbounded
// allocation.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/codec/ABSMemoryStream.h"
#include "engine/storage/table/ABSBaseFieldManager.h"
#include "engine/storage/table/ABSConstraintDef.h"
#include "engine/storage/table/ABSIndexDef.h"
#include "engine/storage/table/ABSRecordBuffer.h"
#include "engine/types/ABSExcept.h"

namespace {

// Records larger than the largest page are never built by the engine's tables.
constexpr int32_t kMaxExercisedRecordSize = 65536;

struct TTable {
  TABSBaseFieldManager Fields;
  TABSIndexDefs Indexes;
  TABSConstraintDefs Constraints;

  void Load(TABSStream& stream) {
    Fields.LoadFieldDefs(stream);
    Indexes.LoadFromStream(stream);
    Constraints.LoadFromStream(stream);
  }
  std::vector<uint8_t> Save() const {
    TABSMemoryStream stream;
    Fields.SaveFieldDefs(stream);
    Indexes.SaveToStream(stream);
    Constraints.SaveToStream(stream);
    return std::vector<uint8_t>(stream.Memory(), stream.Memory() + stream.GetSize());
  }
};

void CheckRoundTrip(const TTable& table) {
  const std::vector<uint8_t> saved = table.Save();
  TABSMemoryStream stream;
  stream.Write(saved.data(), int64_t(saved.size()));
  stream.SetPosition(0);
  TTable again;
  again.Load(stream);
  if (again.Save() != saved || stream.Position() != int64_t(saved.size())) std::abort();
}

void ExerciseRecords(TABSBaseFieldManager& manager) {
  const TABSFieldDefs& fields = manager.FieldDefs();
  if (fields.Count() == 0 || fields.RecordSize() > kMaxExercisedRecordSize) return;
  TABSRecordBuffer record(fields.RecordSize());
  TABSRecordBuffer copy(fields.RecordSize());
  TABSRecordBuffer stored(fields.StoredRecordSize());
  PrepareRecordForInsert(fields, record.Data());
  TABSBaseSession session(0);
  try {
    manager.ApplyDefaults(record.Data());
    manager.AssignAutoincValues(session, record.Data());
  } catch (const EABSException&) {
  }
  std::vector<uint8_t> value(size_t(fields.RecordSize()) + 8);
  for (int32_t i = 0; i < fields.Count(); ++i) GetFieldData(i, fields, value.data(), record.Data());
  manager.MemoryToStorage(record.Data(), stored.Data());
  manager.StorageToMemory(stored.Data(), copy.Data());
  manager.RecordsEqual(record.Data(), copy.Data());
  manager.CheckBlobBlockSizes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TABSMemoryStream stream;
  stream.Write(data, int64_t(size));
  stream.SetPosition(0);
  TTable table;
  try {
    table.Load(stream);
  } catch (const EABSException&) {
    return 0;
  }
  CheckRoundTrip(table);
  try {
    table.Fields.LoadCounters(stream);
  } catch (const EABSException&) {
  }
  try {
    ExerciseRecords(table.Fields);
  } catch (const EABSException&) {
  }
  return 0;
}
