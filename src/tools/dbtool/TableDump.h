// A table as CSV text: a header row of the field names, then one row per record, in the
// table's physical order (record id order) or in the order of one of its indexes.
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
// The dump reads the whole table under one read lock, so it shows the table as it was at
// one moment even while other programs work on it (their commits wait meanwhile).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "tools/dbtool/CommandLine.h"

namespace dbtool {

// Appends one CSV field to `line`.
void AppendCsvField(std::string& line, std::string_view text);

// The engine's errors pass (30396 for a table the database does not have); an index the
// table does not have is reported with the names it does have.
void DumpTable(const DumpOptions& options, std::FILE* out);

}  // namespace dbtool
