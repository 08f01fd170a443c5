// Reading a result row by row through the dataset and its record buffer.
#include "tools/sql/ResultWriter.h"

#include <algorithm>
#include <vector>

#include "engine/client/ABSDataSet.h"
#include "engine/storage/table/ABSRecordBuffer.h"
#include "tools/common/CsvFormat.h"
#include "tools/common/Utf8.h"

namespace sqlshell {

namespace {

// A BLOB field's bytes as stored (UTF-16 for a wide memo), which the CSV forms expect.
std::string StoredBytes(const TABSField& field) {
  // A null value gives an empty string; otherwise DataSize bytes are copied with their length, so
  // zero bytes inside (as in UTF-16) are kept.
  const TABSVariant value = field.Value();
  if (value.IsNull()) return std::string();
  return std::string(reinterpret_cast<const char*>(value.Data()), size_t(value.DataSize()));
}

// Every field of a row, as the dataset shows it, through the field definitions of its
// cursor (which lay out its record buffer).
class RowReader {
 public:
  // The callback holds the dataset by reference and reads the field when called, so it sees the
  // current row; the reader must not outlive the dataset.
  explicit RowReader(TABSDataSet& dataSet)
      : FDataSet(dataSet),
        FBlobBytes([&dataSet](int32_t fieldNo) { return StoredBytes(dataSet.Fields(fieldNo)); }) {}

  int32_t FieldCount() const { return FDataSet.FieldCount(); }
  std::string Name(int32_t fieldNo) const { return tools::AnsiToUtf8(FDataSet.Fields(fieldNo).FieldName()); }
  // Nullness is read from the active record's buffer by field number.
  bool IsNull(int32_t fieldNo) const { return IsFieldNull(FDataSet.ActiveRecord(), fieldNo); }
  void AppendCsv(std::string& line, int32_t fieldNo) const {
    tools::AppendCsvValue(line, Def(fieldNo), FDataSet.ActiveRecord(), fieldNo, FBlobBytes);
  }
  void AppendPlain(std::string& line, int32_t fieldNo) const {
    tools::AppendPlainValue(line, Def(fieldNo), FDataSet.ActiveRecord(), fieldNo, FBlobBytes);
  }

 private:
  // Definitions come from the dataset's cursor, whose layout the active record buffer follows,
  // using the same field numbers as the dataset.
  const TABSFieldDef& Def(int32_t fieldNo) const { return FDataSet.Cursor()->FieldDefs.Items(fieldNo); }

  TABSDataSet& FDataSet;
  tools::TBlobBytes FBlobBytes;
};

// Characters of a UTF-8 text, for lining columns up.
size_t Width(const std::string& text) {
  // Counts bytes that are not UTF-8 continuation bytes (10xxxxxx), i.e. code points: "é", two
  // bytes, counts 1.
  return size_t(std::count_if(text.begin(), text.end(), [](char c) { return (uint8_t(c) & 0xC0) != 0x80; }));
}

void Pad(std::string& line, const std::string& text, size_t width) {
  line += text;
  // The min keeps the subtraction from wrapping when the text is wider than the column; such text
  // is left unpadded.
  line.append(width - std::min(width, Width(text)), ' ');
}

}  // namespace

// A header line of the field names as CSV fields, then one line per row from First to Eof; the
// count leaves the header out.
int64_t WriteCsv(TABSDataSet& dataSet, std::FILE* out) {
  const RowReader row(dataSet);
  tools::CsvOutput csv(out);
  for (int32_t fieldNo = 0; fieldNo < row.FieldCount(); ++fieldNo) {
    if (fieldNo > 0) csv.Line() += ',';
    tools::AppendCsvField(csv.Line(), row.Name(fieldNo));
  }
  csv.EndLine();
  int64_t rows = 0;
  for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
    for (int32_t fieldNo = 0; fieldNo < row.FieldCount(); ++fieldNo) {
      if (fieldNo > 0) csv.Line() += ',';
      row.AppendCsv(csv.Line(), fieldNo);
    }
    csv.EndLine();
    ++rows;
  }
  return rows;
}

std::string FormatGrid(TABSDataSet& dataSet, int64_t& rows) {
  const RowReader row(dataSet);
  const size_t columns = size_t(row.FieldCount());
  // Row 0 of cells holds the field names, each later row one record, so the row count is the size
  // less one.
  std::vector<std::vector<std::string>> cells(1);
  for (int32_t fieldNo = 0; fieldNo < row.FieldCount(); ++fieldNo) cells[0].push_back(row.Name(fieldNo));
  for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
    std::vector<std::string>& line = cells.emplace_back();
    for (int32_t fieldNo = 0; fieldNo < row.FieldCount(); ++fieldNo) {
      std::string text;
      if (row.IsNull(fieldNo)) {
        text = "NULL";
      } else {
        row.AppendPlain(text, fieldNo);
      }
      // Line breaks and tabs become spaces so that each record stays on one grid line.
      std::replace_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\t'; }, ' ');
      line.push_back(std::move(text));
    }
  }
  rows = int64_t(cells.size()) - 1;

  std::vector<size_t> widths(columns, 0);
  for (const auto& line : cells) {
    // A column is as wide as its widest text, header included, counted in characters.
    for (size_t column = 0; column < columns; ++column) widths[column] = std::max(widths[column], Width(line[column]));
  }
  std::string grid;
  auto writeLine = [&](const std::vector<std::string>& line) {
    std::string text;
    for (size_t column = 0; column < columns; ++column) {
      // The " | " separator is as wide as the rule's "-+-", so the columns line up.
      if (column > 0) text += " | ";
      Pad(text, line[column], widths[column]);
    }
    // No blanks after the last column.
    text.erase(text.find_last_not_of(' ') + 1);
    grid += text;
    grid += '\n';
  };
  // Header, rule, then rows; widths 2 and 4 give the rule "---+-----".
  writeLine(cells[0]);
  std::string rule;
  for (size_t column = 0; column < columns; ++column) {
    if (column > 0) rule += "-+-";
    rule.append(widths[column], '-');
  }
  grid += rule + '\n';
  for (size_t line = 1; line < cells.size(); ++line) writeLine(cells[line]);
  return grid;
}

}  // namespace sqlshell
