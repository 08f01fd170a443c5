// Reading a table record by record, in physical or index order, and writing each field
// in the text form the dump promises. Values are taken straight from the record buffer
// in their base type's encoding, so that every declared type of a base type (the
// auto-increment kinds included) prints alike.
#include "tools/dbtool/TableDump.h"

#include <charconv>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "engine/storage/btree/ABSBTreeRecordIndex.h"
#include "engine/storage/table/ABSRecordBuffer.h"
#include "engine/types/ABSDateTime.h"
#include "engine/types/ABSExtended.h"
#include "engine/types/ABSLittleEndian.h"
#include "tools/dbtool/DatabaseSession.h"
#include "tools/dbtool/Utf8.h"

namespace dbtool {

namespace {

// Output is handed to the file in pieces of about this size.
constexpr size_t kFlushSize = 1 << 16;
// BLOB values are read in pieces of this size.
constexpr size_t kBlobChunk = 1 << 16;

template <class Number>
void AppendNumber(std::string& out, Number value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void AppendDigits(std::string& out, int32_t value, int32_t width) {
  if (value < 0) {
    out += '-';
    value = -value;
  }
  char buffer[16];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  for (auto pad = width - int32_t(result.ptr - buffer); pad > 0; --pad) out += '0';
  out.append(buffer, result.ptr);
}

void AppendDate(std::string& out, int32_t dayNumber) {
  int32_t year = 0;
  int32_t month = 0;
  int32_t day = 0;
  DecodeDayNumber(dayNumber, year, month, day);
  AppendDigits(out, year, 4);
  out += '-';
  AppendDigits(out, month, 2);
  out += '-';
  AppendDigits(out, day, 2);
}

void AppendTime(std::string& out, int32_t time) {
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;
  int32_t millisecond = 0;
  DecodeTime(time, hour, minute, second, millisecond);
  AppendDigits(out, hour, 2);
  out += ':';
  AppendDigits(out, minute, 2);
  out += ':';
  AppendDigits(out, second, 2);
  if (millisecond != 0) {
    out += '.';
    AppendDigits(out, millisecond, 3);
  }
}

void AppendHex(std::string& out, const uint8_t* bytes, int32_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int32_t i = 0; i < count; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
}

// The text of a zero-terminated narrow or wide text of at most `bytes` bytes.
std::string NarrowText(const uint8_t* data, int32_t bytes) {
  int32_t length = 0;
  while (length < bytes && data[length] != 0) ++length;
  return AnsiToUtf8(std::string_view(reinterpret_cast<const char*>(data), size_t(length)));
}

std::string WideText(const uint8_t* data, int32_t bytes) {
  std::u16string text;
  for (int32_t at = 0; at + 1 < bytes; at += 2) {
    const char16_t c = char16_t(le::LoadU16(data + at));
    if (c == 0) break;
    text += c;
  }
  return WideToUtf8(text);
}

// The field texts of records of one table.
class FieldFormatter {
 public:
  explicit FieldFormatter(TableCursor& cursor) : FCursor(cursor), FFields(cursor.Fields()) {}

  // The field's text ("" for NULL) appended to `out`.
  void Append(std::string& out, const uint8_t* record, int32_t fieldNo) {
    if (IsFieldNull(record, fieldNo)) return;
    const TABSFieldDef& field = FFields.Items(fieldNo);
    const uint8_t* data = record + field.MemoryOffset();
    switch (field.BaseType()) {
      case bftChar:
      case bftString:
        AppendCsvField(out, NarrowText(data, field.MemorySize()));
        break;
      case bftWideChar:
      case bftWideString:
        AppendCsvField(out, WideText(data, field.MemorySize()));
        break;
      case bftShortInt:
        AppendNumber(out, le::LoadI8(data));
        break;
      case bftSmallInt:
        AppendNumber(out, le::LoadI16(data));
        break;
      case bftInteger:
        AppendNumber(out, le::LoadI32(data));
        break;
      case bftLargeInt:
        AppendNumber(out, le::LoadI64(data));
        break;
      case bftByte:
        AppendNumber(out, le::LoadU8(data));
        break;
      case bftWord:
        AppendNumber(out, le::LoadU16(data));
        break;
      case bftCardinal:
        AppendNumber(out, le::LoadU32(data));
        break;
      case bftSingle:
        AppendNumber(out, le::LoadF32(data));
        break;
      case bftFloat:
      case bftCurrency:
        AppendNumber(out, le::LoadF64(data));
        break;
      case bftExtended:
        AppendNumber(out, double(LoadExtended(data)));
        break;
      case bftDate:
        if (le::LoadI32(data) != kABSEmptyDate) AppendDate(out, le::LoadI32(data));
        break;
      case bftTime:
        AppendTime(out, le::LoadI32(data));
        break;
      case bftDateTime:
        if (le::LoadI32(data) == kABSEmptyDate) break;
        AppendDate(out, le::LoadI32(data));
        out += ' ';
        AppendTime(out, le::LoadI32(data + 4));
        break;
      case bftLogical:
        out += le::LoadI16(data) != 0 ? "true" : "false";
        break;
      case bftBytes:
      case bftVarBytes:
        AppendHex(out, data, field.MemorySize());
        break;
      case bftBlob:
        out += "[";
        AppendNumber(out, BlobBytes(record, fieldNo).size());
        out += " bytes]";
        break;
      case bftMemo:
        AppendCsvField(out, AnsiToUtf8(BlobBytes(record, fieldNo)));
        break;
      case bftWideMemo: {
        const std::string bytes = BlobBytes(record, fieldNo);
        AppendCsvField(out, WideText(reinterpret_cast<const uint8_t*>(bytes.data()), int32_t(bytes.size())));
        break;
      }
      default:
        break;
    }
  }

 private:
  std::string BlobBytes(const uint8_t* record, int32_t fieldNo) {
    const std::unique_ptr<TABSBlobValue> value = FCursor.Table().OpenBlobStream(FCursor.State(), record, fieldNo);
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

  TableCursor& FCursor;
  const TABSFieldDefs& FFields;
};

int32_t FindIndexID(DatabaseSession& database, TABSDiskTableData& table, const std::string& indexName) {
  const TABSIndexDefs& indexDefs = table.IndexManager().IndexDefs();
  const int32_t found = indexDefs.IndexOf(indexName);
  if (found >= 0 && !indexDefs.Items(found).IsTemporary()) return indexDefs.Items(found).ObjectID;
  std::string names;
  for (int32_t i = 0; i < indexDefs.Count(); ++i) {
    if (indexDefs.Items(i).IsTemporary()) continue;
    names += names.empty() ? "" : ", ";
    names += QuotedName(indexDefs.Items(i).Name);
  }
  // The table's name as stored, whatever letter case the command line used.
  const std::string tableName = database.Data().TableList().FindTable(table.TableName()).TableName;
  throw std::runtime_error("table " + QuotedName(tableName) + " has no index " + QuotedName(indexName) + " (" +
                           (names.empty() ? std::string("it has no indexes") : "its indexes: " + names) + ")");
}

// Collects the output and hands it to the file in large pieces.
class CsvOutput {
 public:
  explicit CsvOutput(std::FILE* out) : FOut(out) {}
  ~CsvOutput() { Flush(); }
  CsvOutput(const CsvOutput&) = delete;
  CsvOutput& operator=(const CsvOutput&) = delete;

  std::string& Line() { return FBuffer; }
  void EndLine() {
    FBuffer += "\r\n";
    if (FBuffer.size() >= kFlushSize) Flush();
  }
  void Flush() {
    if (!FBuffer.empty()) std::fwrite(FBuffer.data(), 1, FBuffer.size(), FOut);
    FBuffer.clear();
  }

 private:
  std::FILE* FOut;
  std::string FBuffer;
};

}  // namespace

void AppendCsvField(std::string& line, std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    line.append(text);
    return;
  }
  line += '"';
  for (const char c : text) {
    if (c == '"') line += '"';
    line += c;
  }
  line += '"';
}

void DumpTable(const DumpOptions& options, std::FILE* out) {
  DatabaseSession database(options.File, options.Password, DatabaseSession::Access::SharedReadOnly);
  TableCursor cursor(database, options.Table);
  TABSDiskTableData& table = cursor.Table();
  const int32_t indexID = options.Index.empty() ? -1 : FindIndexID(database, table, options.Index);
  const TABSFieldDefs& fields = cursor.Fields();
  TableCursor::TReadLock readLock(cursor);

  CsvOutput csv(out);
  for (int32_t fieldNo = 0; fieldNo < fields.Count(); ++fieldNo) {
    if (fieldNo > 0) csv.Line() += ',';
    AppendCsvField(csv.Line(), AnsiToUtf8(fields.Items(fieldNo).Name));
  }
  csv.EndLine();

  FieldFormatter formatter(cursor);
  TABSRecordBuffer record(table.GetRecordBufferSize());
  auto writeRecord = [&] {
    for (int32_t fieldNo = 0; fieldNo < fields.Count(); ++fieldNo) {
      if (fieldNo > 0) csv.Line() += ',';
      formatter.Append(csv.Line(), record.Data(), fieldNo);
    }
    csv.EndLine();
  };

  TABSNavigationInfo navigation;
  navigation.RecordBuffer = record.Data();
  if (indexID < 0) {
    navigation.Direction = TABSNavigationDirection::Forward;
    navigation.FromFirst = true;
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
  for (bool restart = true; index.ScanRange(cursor.SessionID(), restart, mark, recordID, nullptr, nullptr, true);
       restart = false) {
    navigation.RecordID = recordID;
    table.GetRecord(cursor.State(), navigation);
    if (navigation.Status != TABSNavigationStatus::Found) {
      throw std::runtime_error("index " + QuotedName(options.Index) +
                               " lists a record that the table does not hold"
                               " (page " +
                               std::to_string(recordID.PageNo) + ", slot " + std::to_string(recordID.SlotNo) +
                               "); see the check command");
    }
    writeRecord();
  }
}

}  // namespace dbtool
