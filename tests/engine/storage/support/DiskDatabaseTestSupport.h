// Shared by the database file tests: creating and opening disk page managers with short
// lock waits, and reading or patching raw file bytes the way a foreign writer (or
// damage) would.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/storage/file/ABSDatabaseFile.h"
#include "engine/storage/file/ABSDiskPageManager.h"
#include "engine/types/ABSLittleEndian.h"

namespace disk_test {

inline std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

inline void Patch(const std::string& path, int64_t offset, const void* bytes, size_t count) {
  std::fstream io(path, std::ios::binary | std::ios::in | std::ios::out);
  io.seekp(offset);
  io.write(static_cast<const char*>(bytes), std::streamsize(count));
  if (!io) throw std::runtime_error("cannot patch " + path);
}

inline void PatchI32(const std::string& path, int64_t offset, int32_t value) {
  uint8_t bytes[4];
  le::StoreI32(bytes, value);
  Patch(path, offset, bytes, sizeof bytes);
}

inline void PatchI16(const std::string& path, int64_t offset, int16_t value) {
  uint8_t bytes[2];
  le::StoreI16(bytes, value);
  Patch(path, offset, bytes, sizeof bytes);
}

inline void PatchU8(const std::string& path, int64_t offset, uint8_t value) { Patch(path, offset, &value, 1); }

inline int32_t LoadI32At(const std::vector<uint8_t>& bytes, int64_t offset) { return le::LoadI32(&bytes[size_t(offset)]); }

// Header fields of a database at offset 0.
constexpr int64_t kTotalPageCountAt = 30;
constexpr int64_t kHighestUsedPageAt = 34;
constexpr int64_t kHeaderChangeCountAt = 38;
constexpr int64_t kFileStateAt = 42;
constexpr int64_t kFirstPageAt = 380;

// A file whose lock primitives fail with a chosen error number: EAGAIN as for a byte
// held elsewhere, ENOLCK as on media that cannot lock at all.
class ScriptedLockFile : public TABSDatabaseFile {
 public:
  explicit ScriptedLockFile(int error = EAGAIN) : NextError(error) {}
  int NextError;

 protected:
  bool LockRange(int64_t, int64_t, int& error) override { return Fail(error); }
  bool UnlockRange(int64_t, int64_t, int& error) override { return Fail(error); }

 private:
  bool Fail(int& error) const {
    error = NextError;
    return false;
  }
};

// Lock waits of a test are short: a held byte is reported within milliseconds.
inline void ShortLockWaits(TABSDiskPageManager& manager) { manager.SetLockRetry(3, 1); }

inline std::unique_ptr<TABSDiskPageManager> CreateDatabase(const std::string& path, uint16_t pageSize,
                                                           uint16_t pageCountInExtent,
                                                           const TABSPassword& password = {}) {
  auto manager = std::make_unique<TABSDiskPageManager>();
  ShortLockWaits(*manager);
  manager->CreateDatabaseFile(path, password, pageCountInExtent, pageSize);
  return manager;
}

struct OpenResult {
  std::unique_ptr<TABSDiskPageManager> Manager;
  bool MultiUser = true;
  bool ReadOnly = false;
  bool RepairNeeded = false;
};

inline OpenResult OpenDatabase(const std::string& path, bool multiUser = true, bool readOnly = false,
                               const TABSPassword& password = {}, bool exclusive = false) {
  OpenResult result;
  result.Manager = std::make_unique<TABSDiskPageManager>();
  ShortLockWaits(*result.Manager);
  result.MultiUser = multiUser;
  result.ReadOnly = readOnly;
  result.Manager->OpenDatabaseFile(path, password, result.MultiUser, exclusive, result.RepairNeeded, result.ReadOnly);
  return result;
}

}  // namespace disk_test
