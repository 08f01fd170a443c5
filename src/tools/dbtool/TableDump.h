// A table as CSV text (the forms of tools/common/CsvFormat.h): a header row of the field
// names, then one row per record, in the table's physical order (record id order) or in
// the order of one of its indexes.
//
// The dump reads the whole table under one read lock, so it shows the table as it was at
// one moment even while other programs work on it (their commits wait meanwhile).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "tools/dbtool/CommandLine.h"

namespace dbtool {

// The engine's errors pass (30396 for a table the database does not have); an index the
// table does not have is reported with the names it does have.
void DumpTable(const DumpOptions& options, std::FILE* out);

}  // namespace dbtool
