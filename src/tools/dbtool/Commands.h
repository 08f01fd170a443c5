// The simple commands of dozo-dbtool on the storage engine: creating an empty database,
// describing one as JSON and listing its tables. Engine failures come out as the
// engine's exceptions. The other commands have units of their own (WhitelistDatabase,
// TableDump, ConsistencyCheck).
#pragma once

#include <string>
#include <vector>

#include "tools/dbtool/CommandLine.h"

namespace dbtool {

void RunCreate(const CreateOptions& options);
// The JSON object describing the database, without a line end.
std::string DescribeDatabase(const InfoOptions& options);
// The table names in stored order.
std::vector<std::string> ListTables(const InfoOptions& options);

}  // namespace dbtool
