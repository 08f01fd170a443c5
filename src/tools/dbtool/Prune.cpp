// Each batch is a SELECT TOP of the keys whose last hit is before the cutoff (read
// outside the transaction, under a short read lock), then one transaction deleting those
// keys by the primary key with the date condition repeated: a row the service touched
// since the SELECT no longer matches and stays. New or touched rows never match again,
// so every batch either removes rows or finds others; a batch that removes nothing and
// finds exactly the keys of the one before would repeat forever, and ends the run with
// an error instead.
#include "tools/dbtool/Prune.h"

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

#include "engine/client/ABSDatabase.h"
#include "engine/client/query/ABSQuery.h"
#include "tools/dbtool/WhitelistDatabase.h"

namespace dbtool {

namespace {

constexpr char kDatabaseName[] = "Prune";
constexpr char kCutoffParam[] = "Cutoff";
const std::string kOlderCondition = std::string(kLastHitField) + " < :" + kCutoffParam;

using Key = std::pair<std::string, std::string>;

// Rolls back a batch that did not reach its commit, so a failure leaves no half batch.
class BatchTransaction {
 public:
  explicit BatchTransaction(TABSDatabase& database) : FDatabase(database) { FDatabase.StartTransaction(); }
  ~BatchTransaction() {
    try {
      if (FDatabase.InTransaction()) FDatabase.Rollback();
    } catch (...) {
      // The failure that brought us here is the one worth reporting.
    }
  }
  BatchTransaction(const BatchTransaction&) = delete;
  BatchTransaction& operator=(const BatchTransaction&) = delete;

  void Commit() { FDatabase.Commit(); }

 private:
  TABSDatabase& FDatabase;
};

void OpenDatabase(TABSDatabase& database, const PruneOptions& options) {
  database.SetDatabaseName(kDatabaseName);
  database.SetDatabaseFileName(options.File);
  database.SetPassword(options.Password);
  database.SetSilentMode(true);
  database.SetMultiUser(true);
  database.SetReadOnly(options.DryRun);
  database.Open();
  if (!database.TableExists(kWhitelistTable)) {
    throw std::runtime_error("'" + options.File + "' holds no whitelist table " + kWhitelistTable);
  }
}

void PrepareQuery(TABSQuery& query, const std::string& sql, const TABSDateTime& cutoff) {
  query.SetDatabaseName(kDatabaseName);
  query.SetSQLText(sql);
  query.Params().ParamByName(kCutoffParam).SetAsDateTime(cutoff);
}

int64_t CountOlder(const TABSDateTime& cutoff) {
  TABSQuery count;
  PrepareQuery(count, std::string("SELECT COUNT(*) AS N FROM ") + kWhitelistTable + " WHERE " + kOlderCondition,
               cutoff);
  count.Open();
  return count.FieldByName("N").AsLargeInt();
}

std::vector<Key> FindOlder(TABSQuery& find) {
  std::vector<Key> keys;
  find.Open();
  for (find.First(); !find.Eof(); find.Next()) {
    keys.emplace_back(find.FieldByName(kSenderField).AsString(), find.FieldByName(kRecipientField).AsString());
  }
  find.Close();
  return keys;
}

}  // namespace

TABSDateTime PruneCutoff(const TABSDateTime& now, int64_t days) {
  const int64_t date = int64_t{now.Date} - days;
  if (date < kABSMinDayNumber) return TABSDateTime{kABSMinDayNumber, 0};
  return TABSDateTime{int32_t(date), now.Time};
}

int64_t PruneWhitelist(const PruneOptions& options, const TABSDateTime& now, int32_t batchRows,
                       const PruneBatchEvent& afterBatch) {
  const TABSDateTime cutoff = PruneCutoff(now, options.Days);
  TABSDatabase database;
  OpenDatabase(database, options);
  if (options.DryRun) return CountOlder(cutoff);

  TABSQuery find;
  PrepareQuery(find,
               "SELECT TOP " + std::to_string(std::max(batchRows, 1)) + " " + kSenderField + ", " + kRecipientField +
                   " FROM " + kWhitelistTable + " WHERE " + kOlderCondition,
               cutoff);
  TABSQuery remove;
  PrepareQuery(remove,
               std::string("DELETE FROM ") + kWhitelistTable + " WHERE (" + kSenderField + " = :Sender) AND (" +
                   kRecipientField + " = :Recipient) AND (" + kOlderCondition + ")",
               cutoff);
  TABSParam& sender = remove.Params().ParamByName("Sender");
  TABSParam& recipient = remove.Params().ParamByName("Recipient");

  int64_t removed = 0;
  std::vector<Key> previousIdle;
  for (;;) {
    const std::vector<Key> keys = FindOlder(find);
    if (keys.empty()) break;
    int64_t batchRemoved = 0;
    BatchTransaction transaction(database);
    for (const Key& key : keys) {
      sender.SetAsString(key.first);
      recipient.SetAsString(key.second);
      remove.ExecSQL();
      batchRemoved += std::max<int64_t>(remove.RowsAffected(), 0);
    }
    transaction.Commit();
    removed += batchRemoved;
    if (afterBatch) afterBatch(removed);
    if (batchRemoved > 0) {
      previousIdle.clear();
    } else if (keys == previousIdle) {
      throw std::runtime_error("the entry of sender '" + keys.front().first + "' and recipient '" +
                               keys.front().second + "' is older than the cutoff but cannot be removed");
    } else {
      previousIdle = keys;
    }
  }
  return removed;
}

std::string PruneSummary(const PruneOptions& options, int64_t count) {
  return std::string(options.DryRun ? "would remove " : "removed ") + std::to_string(count) + " entries older than " +
         std::to_string(options.Days) + " days";
}

}  // namespace dbtool
