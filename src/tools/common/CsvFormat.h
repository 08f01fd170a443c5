// Rows as CSV text, as the command-line tools print them (dozo-dbtool's table dump and
// dozo-sql's query results) and the browser exports its rows: a header row of the column
// names, then one row per record.
//
// Fields are quoted as RFC 4180 asks (a field holding a comma, a quote, CR or LF is put
// in quotes and its quotes doubled) and lines end in CR LF; texts are UTF-8. NULL is an
// empty field. Values are written in a form that reads back unambiguously: DATE as
// 2024-05-31, TIME as 13:45:00 and DATETIME as 2024-05-31 13:45:00, each with ".mmm"
// when the milliseconds are not 0; LOGICAL as true or false; integers and floating-point
// numbers (CURRENCY too) in their shortest exact decimal form; BYTES and VARBYTES in hex;
// MEMO and WIDEMEMO as their text; BLOB and GRAPHIC values, whose bytes mean nothing in a
// text file, as "[N bytes]".
//
// Values are taken straight from a record buffer in their base type's encoding, so that
// every declared type of a base type (the auto-increment kinds included) prints alike;
// the caller supplies the bytes of BLOB fields, which the record only refers to.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "engine/storage/table/ABSFieldDef.h"
#include "engine/types/ABSDateTime.h"

namespace tools {

// Appends one CSV field to `line`.
void AppendCsvField(std::string& line, std::string_view text);
// Appends a text in the engine's code page as a CSV field in UTF-8, as a STRING value is
// written.
void AppendCsvText(std::string& line, std::string_view text);
// Appends a DATETIME value in its form (no quoting is ever needed); nothing for the empty
// date.
void AppendCsvDateTime(std::string& line, const TABSDateTime& value);

// The bytes of a BLOB field of the record being written.
using TBlobBytes = std::function<std::string(int32_t fieldNo)>;

// Appends the text of field `fieldNo` of `record` (nothing for NULL), quoted as a CSV
// field where it needs to be.
void AppendCsvValue(std::string& line, const TABSFieldDef& field, const uint8_t* record, int32_t fieldNo,
                    const TBlobBytes& blobBytes);
// The same text without CSV quoting, for showing on a screen.
void AppendPlainValue(std::string& line, const TABSFieldDef& field, const uint8_t* record, int32_t fieldNo,
                      const TBlobBytes& blobBytes);

// Collects output lines and hands them to a file in large pieces.
class CsvOutput {
 public:
  explicit CsvOutput(std::FILE* out) : FOut(out) {}
  ~CsvOutput() { Flush(); }
  CsvOutput(const CsvOutput&) = delete;
  CsvOutput& operator=(const CsvOutput&) = delete;

  // The line being written.
  std::string& Line() { return FBuffer; }
  // Ends the line with CR LF.
  void EndLine();
  void Flush();

 private:
  std::FILE* FOut;
  std::string FBuffer;
};

}  // namespace tools
