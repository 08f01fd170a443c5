// A second program changing a shared database file through SQL statements of the query
// component, for the client's multi-process tests: `QueryWorker FILE OPERATIONS SEED`
// opens FILE in multi-user mode and runs OPERATIONS random INSERT, UPDATE and DELETE
// statements with parameters on table W (K, HITS), on keys "w<n>" only, so that another
// process may work on other keys at the same time. A statement that fails (a lock held
// too long by the other side) is left out of its record; every UPDATE and DELETE must
// change exactly one row. It prints "started" once connected and at the end the rows it
// should have left, "row K HITS" one a line, then "done".
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <map>
#include <random>
#include <string>

#include "engine/client/ABSDatabase.h"
#include "engine/client/query/ABSQuery.h"
#include "engine/types/ABSExcept.h"

namespace {

// Runs one statement with its parameters; answers the rows it changed.
int64_t Run(TABSQuery& query, const std::string& sql, const std::string& key, int32_t hits) {
  query.SetSQLText(sql);
  query.Params().ParamByName("K").SetAsString(key);
  if (sql.find(":HITS") != std::string::npos) query.Params().ParamByName("HITS").SetAsInteger(hits);
  query.ExecSQL();
  return query.RowsAffected();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: QueryWorker FILE OPERATIONS SEED\n";
    return 2;
  }
  const int32_t operations = std::atoi(argv[2]);
  std::mt19937 random(static_cast<uint32_t>(std::atoi(argv[3])));
  std::map<std::string, int32_t> expected;
  int32_t made = 0;
  try {
    TABSDatabase database;
    database.SetDatabaseName("QueryWorker");
    database.SetDatabaseFileName(argv[1]);
    database.SetMultiUser(true);
    database.SetSilentMode(true);
    database.Open();
    TABSQuery query;
    query.SetDatabaseName("QueryWorker");
    std::cout << "started" << std::endl;
    for (int32_t i = 0; i < operations; ++i) {
      const uint32_t choice = random() % 4;
      try {
        if (choice < 2 || expected.empty()) {
          const std::string key = "w" + std::to_string(made++);
          Run(query, "INSERT INTO W (K, HITS) VALUES (:K, :HITS)", key, 1);
          expected[key] = 1;
          continue;
        }
        auto victim = expected.begin();
        std::advance(victim, static_cast<long>(random() % expected.size()));
        const int64_t changed =
            choice == 2 ? Run(query, "UPDATE W SET HITS = :HITS WHERE K = :K", victim->first, victim->second + 1)
                        : Run(query, "DELETE FROM W WHERE K = :K", victim->first, 0);
        if (changed != 1) {
          std::cout << "lost " << victim->first << " " << changed << std::endl;
          return 1;
        }
        if (choice == 2) {
          ++victim->second;
        } else {
          expected.erase(victim);
        }
      } catch (const EABSException&) {
        // Refused as a whole: the statement changed nothing.
      }
    }
    query.Close();
    database.Close();
  } catch (const Exception& e) {
    std::cout << "failure " << e.Message() << std::endl;
    return 1;
  }
  for (const auto& [key, hits] : expected) std::cout << "row " << key << " " << hits << "\n";
  std::cout << "done" << std::endl;
  return 0;
}
