// Fuzz target: damaged disk tables. A database holding one table (NAME STRING(40), COUNT
// INTEGER, STAMP DATETIME, ID AUTOINC, DATA BLOB compressed with zlib; a primary key on ID
// and an index on NAME) with a few hundred records, small BLOB values and two that span
// several pages, is built once per process. Each input is a list of patches to that
// table's pages (record, BLOB, most-updated, index and metadata pages), to single fields
// of stored records (a BLOB reference can so point anywhere) and to the numbers of the
// most-updated file. The patched file is opened through a session and the engine cursor:
// every record is read forward and backward in physical and both index orders with every
// BLOB value streamed whole, records are counted and positioned by number, read and
// counted again under filters (an index range on NAME, and a scan) and located by key
// values, one is edited, one deleted, one inserted, every B-tree is checked, and all is
// rolled back or written.
// Any failure must be an engine exception or an outcome code: no crash, no endless walk,
// no read out of bounds, no unbounded allocation.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/client/ABSLocalCursor.h"
#include "engine/client/ABSLocalSession.h"
#include "engine/codec/ABSCompression.h"
#include "engine/sql/expr/ABSExpression.h"
#include "engine/storage/table/ABSConstraintDef.h"
#include "engine/storage/table/ABSDatabaseDataRegistry.h"
#include "engine/storage/disk/ABSDiskDatabaseData.h"
#include "engine/storage/disk/ABSDiskTableData.h"
#include "engine/storage/internal/ABSInternalDBTransactedAccessFile.h"
#include "engine/storage/file/ABSPage.h"
#include "engine/storage/file/ABSPageTypes.h"
#include "engine/storage/table/ABSRecordBuffer.h"
#include "engine/storage/disk/ABSSmallRecordPage.h"
#include "engine/types/ABSExcept.h"
#include "engine/types/ABSLittleEndian.h"
#include "engine/types/ABSVariant.h"
#include "support/FuzzScratchFile.h"

namespace {

constexpr uint16_t kPageSize = 1024;
constexpr int32_t kRecordCount = 200;
constexpr int32_t kLargeValueSize = 6000;
constexpr int64_t kBlobReadLimit = int64_t(1) << 22;
constexpr const char* kTableName = "T";
constexpr const char* kPrimaryKey = "PK_ID";
constexpr const char* kNameIndex = "BY_NAME";

constexpr int32_t kName = 0;
constexpr int32_t kCount = 1;
constexpr int32_t kStamp = 2;
// Field 3 is the automatic ID.
constexpr int32_t kData = 4;
constexpr int32_t kFieldCount = 5;

const fuzz::ScratchFile& Scratch() {
  static const fuzz::ScratchFile scratch("disktables");
  return scratch;
}

// ---- Connecting ----

// A registry of its own with the scratch file's data object, whose page manager takes
// one lock try, and a session on it; lock waits of the table code are one try too.
class Connection {
 public:
  Connection() {
    FSettings.FileName = Scratch().Path();
    FSettings.PageSize = kPageSize;
    FSettings.MaxConnections = 4;
    FSession.SetDatabaseName("FUZZ");
    FSession.SetDatabaseFileName(FSettings.FileName);
    FSession.SetPageSize(kPageSize);
    FSession.SetMaxConnections(FSettings.MaxConnections);
  }

  void Create() { FSession.CreateDatabase(); }

  void Connect() {
    FRegistry.Add(FSettings.FileName, std::make_unique<TABSDiskDatabaseData>(FSettings, [] {
                    auto pages = std::make_unique<TABSDiskPageManager>();
                    pages->SetLockRetry(1, 0);
                    return pages;
                  }));
    FSession.SetConnected(true);
    TABSDiskTableLockTimings timings;
    timings.OpenPause = 0;
    timings.OpenTries = 1;
    timings.ReadPause = 0;
    timings.ReadTries = 1;
    timings.CommitPause = 0;
    timings.CommitTries = 1;
    FSession.DiskDatabaseData()->SetLockTimings(timings);
  }

  TABSLocalSession& Session() { return FSession; }
  TABSDiskPageManager& Pages() { return FSession.DiskDatabaseData()->DiskPageManager(); }

 private:
  TABSDiskDatabaseSettings FSettings;
  // Declared before the session: the session leaves before its registry goes.
  TABSDatabaseDataRegistry FRegistry;
  TABSLocalSession FSession{FRegistry};
};

// A cursor on the table with a record buffer of its own; lock waits of one try.
class Cursor {
 public:
  explicit Cursor(TABSLocalSession& session) : FCursor(session, kTableName) {
    TABSCursorLockTimings timings;
    timings.TablePause = 0;
    timings.TableTries = 1;
    timings.RecordPause = 0;
    timings.RecordTries = 1;
    FCursor.SetLockTimings(timings);
  }

  void Open() {
    FCursor.OpenTable();
    FBuffer = std::make_unique<TABSRecordBuffer>(FCursor.RecordBufferSize());
    FCursor.RecordBuffer = FBuffer->Data();
  }

  TABSLocalCursor& operator*() { return FCursor; }
  TABSLocalCursor* operator->() { return &FCursor; }
  uint8_t* Buffer() const { return FBuffer->Data(); }
  const TABSFieldDefs& Fields() const { return FCursor.TableData()->FieldManager().FieldDefs(); }
  TABSDiskTableData& Table() const { return static_cast<TABSDiskTableData&>(*FCursor.TableData()); }

  void SetText(int32_t fieldNo, const std::string& text) { SetFieldData(fieldNo, Fields(), text.c_str(), Buffer()); }
  void SetInt(int32_t fieldNo, int32_t value) { SetFieldData(fieldNo, Fields(), &value, Buffer()); }
  void SetStamp(int32_t date, int32_t time) {
    uint8_t stamp[8];
    le::StoreI32(stamp, date);
    le::StoreI32(stamp + 4, time);
    SetFieldData(kStamp, Fields(), stamp, Buffer());
  }
  // Ends an insert or edit that was not posted: open streams, the edit and the BLOB values
  // assigned to the buffer go, and the cursor gets a fresh buffer.
  void Cancel() {
    FCursor.FreeBlobs();
    FCursor.CancelEdit();
    FCursor.FreeRecordBuffer(*FBuffer);
    FBuffer = std::make_unique<TABSRecordBuffer>(FCursor.RecordBufferSize());
    FCursor.RecordBuffer = FBuffer->Data();
  }
  // Writes the bytes as the BLOB field's new value of the record in the buffer.
  void SetBlob(const std::vector<uint8_t>& bytes) {
    TABSStream& stream = FCursor.OpenBlob(kData, TABSBlobOpenMode::Write);
    stream.WriteBuffer(bytes.data(), int64_t(bytes.size()), 1);
    FCursor.CloseBlob(kData);
  }

 private:
  TABSLocalCursor FCursor;
  std::unique_ptr<TABSRecordBuffer> FBuffer;
};

// ---- The undamaged database ----

void DefineTable(TABSLocalCursor& cursor) {
  const auto add = [&cursor](const char* name, TABSAdvancedFieldType type, int32_t size = 0) -> TABSFieldDef& {
    TABSFieldDef& field = cursor.FieldDefs.AddNew();
    field.Name = name;
    field.SetFieldType(type, size);
    return field;
  };
  add("NAME", aftString, 40);
  add("COUNT", aftInteger);
  add("STAMP", aftDateTime);
  add("ID", aftAutoInc);
  TABSFieldDef& data = add("DATA", aftBlob);
  data.BlobBlockSize = 2048;
  data.BlobCompressionAlgorithm = kABSCompressionZlib;
  data.BlobCompressionMode = 1;

  for (const auto& [name, column, primary] : {std::tuple{kPrimaryKey, "ID", true}, {kNameIndex, "NAME", false}}) {
    TABSIndexDef& index = cursor.IndexDefs.AddNew();
    index.Name = name;
    index.Unique = primary ? 1 : 0;
    index.Primary = primary ? 1 : 0;
    TABSIndexColumn indexColumn;
    indexColumn.Name = column;
    index.Columns.push_back(indexColumn);
  }
  auto& key = static_cast<TABSConstraintDefUnique&>(cursor.ConstraintDefs.AddNew(kABSConstraintPrimaryKey));
  key.Name = "C_PK_ID";
  key.TargetName = kPrimaryKey;
  key.Columns.push_back({"ID", -1});
}

// Bytes that zlib cannot shrink, so that a large value stays large once stored.
std::vector<uint8_t> NoiseBytes(size_t count, uint32_t seed) {
  std::vector<uint8_t> bytes(count);
  for (uint8_t& byte : bytes) {
    seed = seed * 1664525u + 1013904223u;
    byte = uint8_t(seed >> 24);
  }
  return bytes;
}

// The BLOB value of record i: none for every seventh, large for two, small otherwise.
std::vector<uint8_t> BlobFor(int32_t i) {
  if (i % 7 == 3) return {};
  if (i == 18 || i == 151) return NoiseBytes(kLargeValueSize + size_t(i), uint32_t(i));
  const std::string text = "value-" + std::to_string(i) + std::string(size_t(i % 40), char('a' + i % 26));
  return std::vector<uint8_t>(text.begin(), text.end());
}

// How the table lays its records out, taken while it is open.
struct RecordLayout {
  int32_t RecordsPerPage = 0;
  int32_t StoredRecordSize = 0;
  int32_t FieldStorageOffset[kFieldCount] = {};
  int32_t FieldStorageSize[kFieldCount] = {};
};

// What the template knows of the undamaged file: its bytes, where its pages start, the
// pages of the table by type, where each stored record's fields lie and where the
// most-updated file's content starts.
struct Template {
  std::vector<uint8_t> Bytes;
  int64_t FirstPageOffset = 0;
  int32_t TotalPages = 0;
  std::vector<int64_t> RecordPages, BlobPages, MostUpdatedPages, IndexPages, MetadataPages;
  // Patch targets chosen by selector: record, BLOB and most-updated pages weigh more.
  std::vector<int64_t> WeightedPages;
  // File offsets of the stored records in use.
  std::vector<int64_t> StoredRecords;
  RecordLayout Layout;
  int64_t MostUpdatedContent = 0;
  int32_t MostUpdatedSize = 0;
  // More steps than this through any order of the table cannot be a walk over
  // different records and index entries: the file cannot hold more of them.
  int64_t StepLimit = 0;
};

void FillTable(Connection& connection) {
  Cursor cursor(connection.Session());
  DefineTable(*cursor);
  cursor->CreateTable();
  cursor.Open();
  connection.Session().StartTransaction();
  for (int32_t i = 0; i < kRecordCount; ++i) {
    cursor->InitRecord(cursor.Buffer());
    cursor.SetText(kName, "name-" + std::to_string((i * 37) % kRecordCount));
    cursor.SetInt(kCount, i * 7 - 100);
    cursor.SetStamp(730000 + i, i * 1000);
    if (cursor->BeginInsert() != crOK) __builtin_trap();
    const std::vector<uint8_t> blob = BlobFor(i);
    if (!blob.empty()) cursor.SetBlob(blob);
    if (cursor->PostRecord() != crOK) __builtin_trap();
  }
  // Holes in record and BLOB pages.
  cursor->SetIndexName("");
  cursor->First();
  for (int32_t i = 0; cursor->GetRecord(grmNext) == crOK; ++i) {
    if (i % 13 == 5 && cursor->DeleteRecord() != crOK) __builtin_trap();
  }
  connection.Session().Commit(true);
}

RecordLayout LayoutOf(Cursor& cursor) {
  RecordLayout layout;
  layout.RecordsPerPage = cursor.Table().Records().RecordsPerPage();
  layout.StoredRecordSize = cursor.Table().Records().StoredRecordSize();
  for (int32_t i = 0; i < kFieldCount; ++i) {
    layout.FieldStorageOffset[i] = cursor.Fields().Items(i).StorageOffset();
    layout.FieldStorageSize[i] = cursor.Fields().Items(i).StorageSize();
  }
  return layout;
}

// Sorts the table's pages by type and finds the stored records in use.
void LocatePages(Template& result) {
  const RecordLayout& layout = result.Layout;
  const int32_t bitmapSize = TABSSmallRecordPage::BitmapSize(layout.RecordsPerPage);
  for (int32_t pageNo = 0; pageNo < result.TotalPages; ++pageNo) {
    const int64_t offset = result.FirstPageOffset + int64_t(pageNo) * kPageSize;
    if (offset + kPageSize > int64_t(result.Bytes.size())) break;
    const uint8_t* page = &result.Bytes[size_t(offset)];
    switch (le::LoadU16(page + kABSPageOffsetType)) {
      case kABSPageTypeTableRecord:
        result.RecordPages.push_back(offset);
        for (int32_t slot = 0; slot < layout.RecordsPerPage; ++slot) {
          if ((page[kABSPageHeaderSize + slot / 8] >> (slot % 8) & 1) == 0) continue;
          result.StoredRecords.push_back(offset + kABSPageHeaderSize + bitmapSize +
                                         int64_t(slot) * layout.StoredRecordSize);
        }
        break;
      case kABSPageTypeTableBlob:
        result.BlobPages.push_back(offset);
        break;
      case kABSPageTypeTableMostUpdated:
        result.MostUpdatedPages.push_back(offset);
        break;
      case kABSPageTypeTableIndex:
        result.IndexPages.push_back(offset);
        break;
      case kABSPageTypeTableMetaData:
        result.MetadataPages.push_back(offset);
        break;
      default:
        break;
    }
  }
  for (const auto& [pages, weight] : {std::pair{&result.RecordPages, 3}, {&result.BlobPages, 3},
                                      {&result.MostUpdatedPages, 40}, {&result.IndexPages, 1},
                                      {&result.MetadataPages, 2}}) {
    for (int32_t i = 0; i < weight; ++i) {
      result.WeightedPages.insert(result.WeightedPages.end(), pages->begin(), pages->end());
    }
  }
}

Template BuildTemplate() {
  Template result;
  {
    Connection connection;
    connection.Create();
    connection.Connect();
    FillTable(connection);
    Cursor cursor(connection.Session());
    cursor.Open();
    result.Layout = LayoutOf(cursor);
    result.FirstPageOffset = connection.Pages().FirstPageOffset();
    result.TotalPages = connection.Pages().Header().TotalPageCount;
  }
  std::ifstream in(Scratch().Path(), std::ios::binary);
  result.Bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  LocatePages(result);
  // The harness must have built what it means to damage.
  if (result.RecordPages.size() < 5 || result.BlobPages.size() < 8 || result.MostUpdatedPages.size() != 1 ||
      result.IndexPages.size() < 4 || result.StoredRecords.size() < size_t(kRecordCount) / 2) {
    __builtin_trap();
  }
  result.MostUpdatedContent = result.MostUpdatedPages[0] + kABSPageHeaderSize + kABSInternalFileHeaderSize;
  // The counters, the change counter and the record count.
  result.MostUpdatedSize = 4 + kFieldCount * 8 + 4 + 4;
  result.StepLimit = int64_t(result.TotalPages) * kPageSize / 4;
  return result;
}

const Template& Undamaged() {
  static const Template undamaged = BuildTemplate();
  return undamaged;
}

// ---- Damage ----

// Reads the input front to back; past its end every read gives zeros.
class InputReader {
 public:
  InputReader(const uint8_t* data, size_t size) : FData(data), FSize(size) {}
  bool AtEnd() const { return FAt >= FSize; }
  uint8_t U8() { return FAt < FSize ? FData[FAt++] : 0; }
  uint16_t U16() {
    const uint8_t low = U8();
    return uint16_t(low | U8() << 8);
  }
  // Up to `count` bytes; fewer at the end of the input.
  std::span<const uint8_t> Bytes(size_t count) {
    if (count > FSize - FAt) count = FSize - FAt;
    const std::span<const uint8_t> bytes(FData + FAt, count);
    FAt += count;
    return bytes;
  }

 private:
  const uint8_t* FData;
  size_t FSize;
  size_t FAt = 0;
};

void Put(std::vector<uint8_t>& bytes, int64_t at, std::span<const uint8_t> patch) {
  std::memcpy(&bytes[size_t(at)], patch.data(), patch.size());
}

// A page number for a BLOB reference: any page of the file, a little past its end, or
// one of the values that mean "no value" or lie far out.
int32_t ChoosePageNo(const Template& undamaged, uint16_t selector) {
  static constexpr int32_t kSpecial[] = {-1, 0, -2, INT32_MIN, INT32_MAX, 1 << 20};
  const int32_t choices = undamaged.TotalPages + 8;
  const int32_t choice = selector % (choices + int32_t(std::size(kSpecial)));
  return choice < choices ? choice : kSpecial[choice - choices];
}

// The input: a list of patches, each a kind byte and its arguments.
//   0..2  page bytes: u16 page selector, u16 offset, u8 length, the bytes
//   3     a stored field: u16 record, u8 field (one more: the null bits), its bytes
//   4     a BLOB reference to a chosen page: u16 record, u16 page selector, u16 id
//   5     a page header field: u16 page selector, u8 field, 4 bytes
//   6     the most-updated content: u8 offset, u8 length, the bytes
std::vector<uint8_t> Damage(const Template& undamaged, InputReader& input) {
  std::vector<uint8_t> bytes = undamaged.Bytes;
  const auto record = [&](uint16_t selector) { return undamaged.StoredRecords[selector % undamaged.StoredRecords.size()]; };
  const auto page = [&](uint16_t selector) { return undamaged.WeightedPages[selector % undamaged.WeightedPages.size()]; };
  while (!input.AtEnd()) {
    switch (input.U8() % 7) {
      case 3: {
        const int64_t stored = record(input.U16());
        const int32_t field = input.U8() % (kFieldCount + 1);
        if (field == kFieldCount) {
          Put(bytes, stored, input.Bytes(size_t(NullBytesFor(kFieldCount))));
        } else {
          Put(bytes, stored + undamaged.Layout.FieldStorageOffset[field],
              input.Bytes(size_t(undamaged.Layout.FieldStorageSize[field])));
        }
        break;
      }
      case 4: {
        // The field is made non-NULL, so that the reference is followed.
        const int64_t stored = record(input.U16());
        bytes[size_t(stored) + kData / 8] &= uint8_t(~(1u << (kData % 8)));
        uint8_t* reference = &bytes[size_t(stored + undamaged.Layout.FieldStorageOffset[kData])];
        le::StoreI32(reference, ChoosePageNo(undamaged, input.U16()));
        le::StoreU16(reference + 4, input.U16());
        break;
      }
      case 5: {
        static constexpr int32_t kHeaderFields[] = {kABSPageOffsetChangeCount, kABSPageOffsetType,
                                                    kABSPageOffsetNextPage, kABSPageOffsetOwnerTableId};
        const int64_t at = page(input.U16());
        Put(bytes, at + kHeaderFields[input.U8() % std::size(kHeaderFields)], input.Bytes(4));
        break;
      }
      case 6: {
        const int32_t offset = input.U8() % undamaged.MostUpdatedSize;
        const size_t length = input.U8() % (undamaged.MostUpdatedSize - offset + 1);
        Put(bytes, undamaged.MostUpdatedContent + offset, input.Bytes(length));
        break;
      }
      default: {
        const int64_t at = page(input.U16());
        const int32_t offset = input.U16() % kPageSize;
        const size_t length = input.U8() % (kPageSize - offset + 1);
        Put(bytes, at + offset, input.Bytes(length));
        break;
      }
    }
  }
  return bytes;
}

// ---- Exercising the table ----

template <class TStep>
void Quietly(TStep step) {
  try {
    step();
  } catch (const EABSException&) {
  }
}

// Streams the current record's BLOB value to its end, in pieces.
void ReadBlob(Cursor& cursor) {
  if (IsFieldNull(cursor.Buffer(), kData)) return;
  struct TCloseStreams {
    Cursor& Owner;
    ~TCloseStreams() { Owner->FreeBlobs(); }
  } closeStreams{cursor};
  try {
    TABSStream& stream = cursor->OpenBlob(kData, TABSBlobOpenMode::Read);
    stream.GetSize();
    std::vector<uint8_t> piece(4096);
    int64_t total = 0;
    int64_t got = 0;
    while (total < kBlobReadLimit && (got = stream.Read(piece.data(), int64_t(piece.size()))) > 0) total += got;
  } catch (const EABSException&) {
  }
}

void ReadFields(Cursor& cursor) {
  char text[64];
  uint8_t value[16];
  for (int32_t fieldNo = 0; fieldNo < kData; ++fieldNo) {
    GetFieldData(fieldNo, cursor.Fields(), fieldNo == kName ? static_cast<void*>(text) : value, cursor.Buffer());
  }
}

// Every record of the current order from one end to the other, each with its values
// (BLOB values when asked: every order reaches the same ones).
void Walk(Cursor& cursor, bool forward, bool withBlobs) {
  if (forward) {
    cursor->First();
  } else {
    cursor->Last();
  }
  int64_t steps = 0;
  while (cursor->GetRecord(forward ? grmNext : grmPrior) == grOK) {
    if (++steps > Undamaged().StepLimit) __builtin_trap();
    ReadFields(cursor);
    if (withBlobs) ReadBlob(cursor);
  }
}

void ReadEverything(Cursor& cursor) {
  for (const char* order : {"", kPrimaryKey, kNameIndex}) {
    Quietly([&] { cursor->SetIndexName(order); });
    Quietly([&] { Walk(cursor, true, order[0] == 0); });
    Quietly([&] { Walk(cursor, false, false); });
    Quietly([&] {
      const int64_t count = cursor->GetRecordCount();
      cursor->SetRecNo(count / 2);
      if (cursor->GetRecord(grmCurrent) == grOK) cursor->GetRecNo();
    });
  }
  Quietly([&] { cursor->SetIndexName(""); });
}

// Reading under filters goes through record search, which takes an index range for the
// NAME bounds and evaluates the rest on each record, or scans for the LIKE alone; then
// records are located by a key value, exactly and by prefix ignoring case.
void SearchEverything(Cursor& cursor) {
  for (const char* text : {"NAME >= 'name-1' AND NAME < 'name-5' AND [COUNT] > 0", "NAME LIKE '%-1%'"}) {
    TABSExpression filter;
    Quietly([&] { filter.ParseFilter(*cursor, text, false, false); });
    if (filter.Root() == nullptr) continue;
    struct TClearFilter {
      Cursor& Owner;
      ~TClearFilter() { Owner->SetFilterExpressions(nullptr, nullptr); }
    } clearFilter{cursor};
    cursor->SetFilterExpressions(&filter, nullptr);
    for (const char* order : {"", kNameIndex}) {
      Quietly([&] { cursor->SetIndexName(order); });
      Quietly([&] { Walk(cursor, true, false); });
      Quietly([&] { Walk(cursor, false, false); });
      Quietly([&] { cursor->GetRecordCount(); });
    }
  }
  Quietly([&] { cursor->SetIndexName(""); });
  for (const bool partial : {false, true}) {
    Quietly([&] {
      TABSVariant key(bftString);
      key.SetAsString(partial ? "NAME-4" : "name-42");
      TABSExpression locate;
      locate.ParseLocate(*cursor, "NAME", std::span<const TABSVariant>(&key, 1), partial, partial);
      if (cursor->LocateRecord(locate)) ReadFields(cursor);
    });
  }
}

// Stands on the n-th record of physical order; false when there is none.
bool StandOn(Cursor& cursor, int32_t n) {
  cursor->First();
  for (int32_t i = 0; i <= n; ++i) {
    if (cursor->GetRecord(grmNext) != grOK) return false;
  }
  return true;
}

// Fills the record being inserted or edited and posts it; a refused or failed change is
// cancelled and the BLOB values assigned to the buffer are given back, as a dataset does.
template <class TFill>
void Post(Cursor& cursor, TFill fill) {
  try {
    fill();
    if (cursor->PostRecord() == crOK) return;
  } catch (const EABSException&) {
    cursor.Cancel();
    throw;
  }
  cursor.Cancel();
}

void EditRecord(Cursor& cursor, int32_t n) {
  if (!StandOn(cursor, n) || cursor->BeginEdit() != crOK) return;
  Post(cursor, [&] {
    cursor.SetText(kName, "edited");
    cursor.SetInt(kCount, -1);
    cursor.SetBlob(NoiseBytes(size_t(n) * 97 % 3000, uint32_t(n)));
  });
}

void DeleteRecord(Cursor& cursor, int32_t n) {
  if (StandOn(cursor, n)) cursor->DeleteRecord();
}

void InsertRecord(Cursor& cursor) {
  cursor->InitRecord(cursor.Buffer());
  cursor.SetText(kName, "inserted");
  cursor.SetInt(kCount, 42);
  cursor.SetStamp(731000, 5);
  if (cursor->BeginInsert() != crOK) return;
  Post(cursor, [&] { cursor.SetBlob(NoiseBytes(1500, 7)); });
}

void ChangeEverything(Cursor& cursor, uint8_t choices) {
  Quietly([&] { EditRecord(cursor, choices % 16); });
  Quietly([&] { DeleteRecord(cursor, (choices >> 4) % 16); });
  Quietly([&] { InsertRecord(cursor); });
  Quietly([&] { cursor.Table().CheckIntegrity(cursor->SessionID()); });
  Quietly([&] { Walk(cursor, true, false); });
}

}  // namespace

// The first input byte chooses the record changes and whether they run inside a
// transaction that is rolled back (odd) or are written at once (even); the rest are the
// patches.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Template& undamaged = Undamaged();
  InputReader input(data, size);
  const uint8_t choices = input.U8();
  const std::vector<uint8_t> bytes = Damage(undamaged, input);
  Scratch().Write(bytes.data(), bytes.size());
  try {
    Connection connection;
    connection.Connect();
    Cursor cursor(connection.Session());
    cursor.Open();
    ReadEverything(cursor);
    SearchEverything(cursor);
    const bool inTransaction = (choices & 1) != 0;
    if (inTransaction) connection.Session().StartTransaction();
    ChangeEverything(cursor, uint8_t(choices >> 1));
    if (inTransaction) Quietly([&] { connection.Session().Rollback(); });
    Quietly([&] { cursor->CloseTable(); });
  } catch (const EABSException&) {
  }
  return 0;
}
