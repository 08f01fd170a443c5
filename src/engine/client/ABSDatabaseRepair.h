// The two halves of a database repair that do not depend on the database component:
// copying one table, with its definitions, records and BLOB values, from the damaged
// database (its handle in repair mode) into the new one, and putting the new file in the
// old one's place.
//
// The copy reads the source in physical order and writes through a local cursor, so the
// new table gets fresh pages, indexes built from the records, and the constraints
// checked again; its auto-increment counters start where the old table's stood; a
// record the new table refuses ends the copy. Records go in batches of
// one transaction each, so that a large table is neither committed record by record nor
// held in memory whole.
//
// The replacement is one rename over the old file after the new file was flushed to disk,
// followed by a flush of the folder, so that at every moment the old name holds either
// the old database or the whole new one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class TABSLocalSession;

class TABSDatabaseRepair {
 public:
  // Told the percentage done; false stops the copy.
  using TProgress = std::function<bool(int32_t percentDone)>;

  static constexpr int32_t kRecordsPerTransaction = 10000;

  // Percent of the way from `low` to `high` after `done` of `total` records (`low` for
  // no records).
  static int32_t PercentAt(int32_t low, int32_t high, int64_t done, int64_t total);

  // Copies table `tableName` of `source` into `target` as `targetName` (empty: the same
  // name), where it must not exist yet. Progress runs from `low` to `high` with the
  // records copied. Answers false when the progress asked to stop (the records copied
  // so far stay); failures raise 20199 "Problem occured while copying table '%s': '%s'"
  // with the cause's message.
  static bool CopyTable(TABSLocalSession& source, TABSLocalSession& target, const std::string& tableName,
                        int32_t low, int32_t high, const TProgress& progress, const std::string& targetName = {});

  // Makes `newFile` the file `fileName` (flushed, renamed over it, the folder flushed).
  // Raises EDatabaseError with the system's message when the rename fails; `fileName` is
  // unchanged then.
  static void ReplaceFile(const std::string& newFile, const std::string& fileName);
};
