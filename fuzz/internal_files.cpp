// Fuzz target: arbitrary bytes as a database whose internal structures are loaded. The
// bytes are written to a temporary file and opened as a shared database; then the system
// directory, the sessions file and the table list are opened and loaded, a session
// connects and disconnects, and every table's internal files are visited: the metadata
// and most-updated files read whole, the table locks file opened and one lock taken and
// given back. Any failure must be an engine exception: no crash, no hang, no unbounded
// allocation.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/storage/internal/ABSDatabaseInternals.h"
#include "engine/storage/internal/ABSInternalDBTransactedAccessFile.h"
#include "engine/storage/file/ABSPageTypes.h"
#include "engine/storage/internal/ABSTableLocksFile.h"
#include "engine/types/ABSExcept.h"
#include "support/FuzzScratchFile.h"

namespace {

const fuzz::ScratchFile& Scratch() {
  static const fuzz::ScratchFile scratch("internal");
  return scratch;
}

void ReadWhole(TABSDiskPageManager& manager, int32_t startPageNo, uint16_t pageType) {
  try {
    TABSInternalDBTransactedAccessFile file(manager, pageType);
    file.Open(startPageNo);
    file.ReadAll(0);
  } catch (const EABSException&) {
  }
}

void VisitTables(TABSDatabaseInternals& internals, int32_t sessionID) {
  TABSDiskPageManager& manager = internals.PageManager();
  for (const TABSTableListEntry& table : internals.TableList().Tables()) {
    ReadWhole(manager, table.MetadataStartPageNo, kABSPageTypeTableMetaData);
    ReadWhole(manager, table.MostUpdatedStartPageNo, kABSPageTypeTableMostUpdated);
    try {
      TABSTableLocksFile locks(manager);
      locks.Open(table.LocksStartPageNo);
      TABSDatabaseTableLockManager& lockManager = *internals.LockManager();
      if (lockManager.LockTable(sessionID, kABSTableLockRead, false, 0, 1, locks)) {
        lockManager.UnlockTable(sessionID, kABSTableLockRead, false, false, locks);
      }
    } catch (const EABSException&) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Scratch().Write(data, size);
  try {
    TABSDiskPageManager manager;
    Scratch().OpenDatabase(manager, TABSPassword{"fuzz", 0}, true);
    TABSDatabaseInternals internals(manager);
    internals.Open(true);
    std::string names;
    internals.TableList().ListTables([&names](const std::string& name) { names += name; });
    const int32_t sessionID = internals.AddSession(true);
    VisitTables(internals, sessionID);
    internals.RemoveSession(sessionID);
    manager.RollbackSession(0);
  } catch (const EABSException&) {
  }
  return 0;
}
