// The process-wide registry of keyed ciphers. The page layer enciphers every page of an
// encrypted database with the same password; without this registry each page would hash
// the password and run the key schedule again (Blowfish's alone costs far more than
// enciphering a page). An entry is made once per (cipher id, password) and lent to one
// caller at a time, so the result is exactly that of a freshly keyed cipher. ABSCipher
// owns the one process-wide instance; tests make their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "engine/codec/ABSCipherBlockMode.h"

class TABSCipherKeyCache {
 public:
  // Makes the keyed cipher of an id and password; called outside the registry's lock.
  using TCreate = std::function<std::unique_ptr<TCipher>(uint8_t cipherId, std::string_view password)>;

  // The most recently used entries kept; older ones are wiped.
  static constexpr size_t kCapacity = 8;

  class TEntry;

  // Exclusive use of one entry's cipher for the time of one buffer.
  class TLease {
   public:
    explicit TLease(std::shared_ptr<TEntry> entry);
    const TCipher& Cipher() const;

   private:
    std::shared_ptr<TEntry> FEntry;
    std::unique_lock<std::mutex> FBusy;  // released before FEntry lets go of the entry
  };

  explicit TABSCipherKeyCache(TCreate create);
  ~TABSCipherKeyCache();
  TABSCipherKeyCache(const TABSCipherKeyCache&) = delete;
  TABSCipherKeyCache& operator=(const TABSCipherKeyCache&) = delete;

  // The cipher keyed for (cipherId, password), made on first use. Whatever `create`
  // throws passes through.
  TLease Acquire(uint8_t cipherId, std::string_view password);

  // Wipes the entry of (cipherId, password), if any; one on lease is wiped when returned.
  void Forget(uint8_t cipherId, std::string_view password);
  // Wipes every entry.
  void Clear();

 private:
  // The entry of (cipherId, password) moved to the front, or null. Needs FLock.
  std::shared_ptr<TEntry> FindLocked(uint8_t cipherId, std::string_view password);

  TCreate FCreate;
  std::mutex FLock;
  std::vector<std::shared_ptr<TEntry>> FEntries;  // most recently used first
};
