// A second program working on a shared database file through the table dataset, for the
// client's multi-process tests: `DataSetWorker FILE PREFIX OPERATIONS SEED` opens FILE in
// multi-user mode and makes OPERATIONS random changes to table PAIRS (PAIRKEY, HITS), all on keys that
// start with PREFIX (so that several workers never touch each other's rows): it inserts
// new keys, raises HITS of keys it made, and deletes some of them. A change that fails
// (another process held a lock too long) is left out of its record. At the end it prints
// "started" once it has the table open, and at the end the rows its prefix should hold, "row PAIRKEY HITS" one a line, then "done".
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <string>

#include "engine/client/ABSDatabase.h"
#include "engine/client/ABSTable.h"
#include "engine/types/ABSExcept.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: DataSetWorker FILE PREFIX OPERATIONS SEED\n";
    return 2;
  }
  const std::string prefix = argv[2];
  const int32_t operations = std::atoi(argv[3]);
  std::mt19937 random(static_cast<uint32_t>(std::atoi(argv[4])));
  std::map<std::string, int32_t> expected;
  int32_t made = 0;
  try {
    TABSDatabase database;
    database.SetDatabaseName("Worker" + prefix);
    database.SetDatabaseFileName(argv[1]);
    database.SetMultiUser(true);
    database.SetSilentMode(true);
    database.Open();
    TABSTable table;
    table.SetDatabaseName("Worker" + prefix);
    table.SetTableName("PAIRS");
    table.Open();
    std::cout << "started" << std::endl;
    for (int32_t i = 0; i < operations; ++i) {
      const uint32_t choice = random() % 4;
      try {
        if (choice < 2 || expected.empty()) {
          const std::string key = prefix + std::to_string(made++);
          table.Insert();
          table.FieldByName("PAIRKEY").SetAsString(key);
          table.FieldByName("HITS").SetAsInteger(1);
          table.Post();
          expected[key] = 1;
          continue;
        }
        auto victim = expected.begin();
        std::advance(victim, static_cast<long>(random() % expected.size()));
        TABSVariant key(bftString);
        key.SetAsString(victim->first);
        if (!table.Locate("PAIRKEY", key)) {
          std::cout << "lost " << victim->first << std::endl;
          return 1;
        }
        if (choice == 2) {
          table.Edit();
          table.FieldByName("HITS").SetAsInteger(victim->second + 1);
          table.Post();
          ++victim->second;
        } else {
          table.Delete();
          expected.erase(victim);
        }
      } catch (const EABSException&) {
        if (table.State() != dsBrowse) table.Cancel();
      }
    }
    table.Close();
    database.Close();
  } catch (const EABSException& e) {
    std::cout << "failure " << e.Message() << std::endl;
    return 1;
  }
  for (const auto& [key, hits] : expected) std::cout << "row " << key << " " << hits << "\n";
  std::cout << "done" << std::endl;
  return 0;
}
