// Shared by the internal file tests: a new database with its internal structures in a
// test folder, page managers opened on it with short lock waits (a held byte is then
// reported within milliseconds), raw access to page bytes the way damage or a foreign
// writer would change them, and a check of an engine error's code and message text.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/storage/ABSDatabaseInternals.h"
#include "engine/storage/ABSDiskPageManager.h"
#include "engine/types/ABSExcept.h"
#include "engine/types/ABSLittleEndian.h"
#include "support/TempDir.h"

namespace internal_test {

constexpr int64_t kFirstPageAt = 380;

inline void ShortLockWaits(TABSDiskPageManager& manager) { manager.SetLockRetry(3, 1); }

inline void CreateDatabase(const std::string& path, int32_t maxConnections = 8, uint16_t pageSize = 4096,
                           uint16_t pageCountInExtent = 8, const TABSPassword& password = {}) {
  TABSDatabaseInternals::CreateDatabase(path, password, pageCountInExtent, pageSize, maxConnections);
}

inline std::unique_ptr<TABSDiskPageManager> OpenManager(const std::string& path, bool multiUser = true,
                                                        const TABSPassword& password = {}, bool readOnly = false) {
  auto manager = std::make_unique<TABSDiskPageManager>();
  ShortLockWaits(*manager);
  bool repair = false;
  manager->OpenDatabaseFile(path, password, multiUser, false, repair, readOnly);
  return manager;
}

// Byte offset of a position inside a page of a database at file offset 0.
inline int64_t PageOffset(int32_t pageNo, uint16_t pageSize, int32_t offsetInPage = 0) {
  return kFirstPageAt + int64_t(pageNo) * pageSize + offsetInPage;
}

inline void PatchBytes(const std::string& path, int64_t offset, const void* bytes, size_t count) {
  std::fstream io(path, std::ios::binary | std::ios::in | std::ios::out);
  io.seekp(offset);
  io.write(static_cast<const char*>(bytes), std::streamsize(count));
  if (!io) throw std::runtime_error("cannot patch " + path);
}

inline void PatchI32(const std::string& path, int64_t offset, int32_t value) {
  uint8_t bytes[4];
  le::StoreI32(bytes, value);
  PatchBytes(path, offset, bytes, sizeof bytes);
}

inline void PatchU16(const std::string& path, int64_t offset, uint16_t value) {
  uint8_t bytes[2];
  le::StoreU16(bytes, value);
  PatchBytes(path, offset, bytes, sizeof bytes);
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
