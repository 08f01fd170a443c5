// Shared by the internal file tests: a new database with its internal structures in a
// test folder, page managers opened on it with short lock waits (a held byte is then
// reported within milliseconds), page-relative access to raw file bytes (the patching
// itself is the database file tests' own), and a check of an engine error's code and
// message text.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "engine/storage/support/DiskDatabaseTestSupport.h"
#include "engine/storage/internal/ABSDatabaseInternals.h"
#include "engine/storage/file/ABSDiskPageManager.h"
#include "engine/types/ABSExcept.h"
#include "support/TempDir.h"

namespace internal_test {

using disk_test::kFirstPageAt;

inline void CreateDatabase(const std::string& path, int32_t maxConnections = 8, uint16_t pageSize = 4096,
                           uint16_t pageCountInExtent = 8, const TABSPassword& password = {}) {
  TABSDatabaseInternals::CreateDatabase(path, password, pageCountInExtent, pageSize, maxConnections);
}

inline std::unique_ptr<TABSDiskPageManager> OpenManager(const std::string& path, bool multiUser = true,
                                                        const TABSPassword& password = {}, bool readOnly = false) {
  auto manager = std::make_unique<TABSDiskPageManager>();
  disk_test::ShortLockWaits(*manager);
  bool repair = false;
  manager->OpenDatabaseFile(path, password, multiUser, false, repair, readOnly);
  return manager;
}

// Byte offset of a position inside a page of a database at file offset 0.
inline int64_t PageOffset(int32_t pageNo, uint16_t pageSize, int32_t offsetInPage = 0) {
  return kFirstPageAt + int64_t(pageNo) * pageSize + offsetInPage;
}

using disk_test::Patch;
using disk_test::PatchI32;
using disk_test::PatchU8;

inline void PatchU16(const std::string& path, int64_t offset, uint16_t value) {
  disk_test::PatchI16(path, offset, int16_t(value));
}

inline std::string ReadBytes(const std::string& path, int64_t offset, size_t count) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(offset);
  std::string bytes(count, '\0');
  in.read(bytes.data(), std::streamsize(count));
  return bytes;
}

// Runs an action that must raise the engine error `code`; when `text` is given the
// message must begin with it.
template <class Action>
void ExpectEngineError(int32_t code, Action&& action, const std::string& text = {}) {
  try {
    action();
    ADD_FAILURE() << "expected engine error " << code;
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), code) << e.Message();
    if (!text.empty()) {
      EXPECT_EQ(e.Message().substr(0, text.size()), text) << e.Message();
    }
  }
}

}  // namespace internal_test
