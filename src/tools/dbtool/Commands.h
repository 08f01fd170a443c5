// The simple commands of dozo-dbtool on the storage engine: creating an empty database,
// describing one as JSON, listing its tables, and repairing one through the database
// component. Engine failures come out as the engine's exceptions. The other commands have
// units of their own (WhitelistDatabase, TableDump, ConsistencyCheck, Prune).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tools/dbtool/CommandLine.h"

namespace dbtool {

void RunCreate(const CreateOptions& options);
// The JSON object describing the database, without a line end.
std::string DescribeDatabase(const InfoOptions& options);
// The table names in stored order.
std::vector<std::string> ListTables(const InfoOptions& options);
// Copies every table of the file into a new file that then replaces it, silently; the
// percentage done goes to `progress` once the run has taken more than a second. A failed
// repair raises EDatabaseError with the engine's message and leaves the file as it was.
void RunRepair(const InfoOptions& options, std::FILE* progress);

}  // namespace dbtool
