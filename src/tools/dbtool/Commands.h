// The commands of dozo-dbtool on the storage engine: creating an empty database and
// describing one as JSON. Engine failures come out as the engine's exceptions.
#pragma once

#include <string>

#include "tools/dbtool/CommandLine.h"

namespace dbtool {

void RunCreate(const CreateOptions& options);
// The JSON object describing the database, without a line end.
std::string DescribeDatabase(const InfoOptions& options);

}  // namespace dbtool
