// Temporary names: the random part comes from the engine's one random source; the check
// for a free table name asks the temporary database through a table component.
#include "engine/sql/algebra/ABSAOTempNames.h"

#include "engine/client/ABSTable.h"
#include "platform/Random.h"

std::string NewTemporaryName(std::string_view prefix) {
  return std::string(prefix) + std::to_string(platform::RandomBelow(kABSTemporaryNameRange));
}

std::string NewTemporaryTableName(std::string_view sessionName) {
  TABSTable probe;
  probe.SetSessionName(sessionName);
  probe.SetTemporary(true);
  for (;;) {
    std::string name = NewTemporaryName(kABSTemporaryTablePrefix);
    probe.SetTableName(name);
    if (!probe.Exists()) return name;
  }
}
