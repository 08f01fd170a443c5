// Writing the rows of an open dataset (a query's result): as CSV in the tools' common
// forms, header row first (what dozo-sql -c prints), or as a grid of aligned columns
// under a header and a rule (what the interactive shell shows), where NULL reads "NULL"
// and line breaks and tabs inside values become spaces. Both read from the dataset's
// first row to its end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class TABSDataSet;

namespace sqlshell {

// Answers the number of rows written.
int64_t WriteCsv(TABSDataSet& dataSet, std::FILE* out);
// The grid with a line end after each line; `rows` gets the number of rows.
std::string FormatGrid(TABSDataSet& dataSet, int64_t& rows);

}  // namespace sqlshell
