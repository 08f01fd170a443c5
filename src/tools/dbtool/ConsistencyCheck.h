// The consistency check of a database file, which never changes the file: it opens it
// read-only and shared, keeps structural changes out with the tables lock byte and
// commits out with a read lock on every table, and then verifies
//
// - that every page reachable from the system directory (the internal files, and per
//   table its metadata, most-updated and table locks files, record page map and record
//   pages, BLOB page map and BLOB pages, the pages and page lists of large BLOB values
//   and its index B-trees) is claimed once, has its owner's page type and is marked used
//   in the allocation maps (see PageLedger for the maps themselves);
// - that every record page belongs to its table (owner table id, page type) and holds as
//   many records as the record page map says, and every small BLOB page as many bytes as
//   the BLOB page map says, with each BLOB value referenced by exactly one record;
// - that the record count of each table's most-updated file agrees with the records on
//   its pages, and that each index has exactly one entry per record, holding the key of
//   that record (findings that come by the record are reported a few at a time);
// - the integrity of every B-tree (indexes and page maps) as the engine checks it.
#pragma once

#include <cstdint>
#include <string>

#include "tools/dbtool/CheckFindings.h"
#include "tools/dbtool/CommandLine.h"

namespace dbtool {

struct CheckReport {
  CheckFindings Findings;
  int32_t TableCount = 0;
  int64_t RecordCount = 0;
  int32_t TreeCount = 0;
  int32_t UsedPageCount = 0;
  int32_t TotalPageCount = 0;

  bool Consistent() const { return Findings.ErrorCount() == 0; }
};

// Errors that keep the file from being opened at all are the engine's exceptions.
CheckReport CheckDatabase(const InfoOptions& options);

// One line per finding ("error: ..." or "warning: ..."), then "OK: <summary>" when there
// are no errors, else "<n> error(s), <m> warning(s): <summary>".
std::string FormatCheckReport(const CheckReport& report);

}  // namespace dbtool
