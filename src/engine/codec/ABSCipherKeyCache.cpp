// The registry's entries keep a wiped copy of the password beside the keyed cipher; the
// library wipes its key schedules when an entry is destroyed.
#include "engine/codec/ABSCipherKeyCache.h"

#include <algorithm>
#include <cstring>

#include <cryptopp/misc.h>
#include <cryptopp/secblock.h>

// Keeps what an entry is looked up by beside the cipher keyed from it; the password copy is a
// SecByteBlock, which Crypto++ wipes when it is freed.
class TABSCipherKeyCache::TEntry {
 public:
  TEntry(uint8_t cipherId, std::string_view password, std::unique_ptr<TCipher> cipher)
      : FCipherId(cipherId),
        FPassword(reinterpret_cast<const CryptoPP::byte*>(password.data()), password.size()),
        FCipher(std::move(cipher)) {}

  // Compares id and length first, then the bytes with Crypto++'s comparison, which reads every
  // byte instead of stopping at the first difference; an empty password matches on id and length
  // alone.
  bool Matches(uint8_t cipherId, std::string_view password) const {
    return cipherId == FCipherId && password.size() == FPassword.size() &&
           (password.empty() ||
            CryptoPP::VerifyBufsEqual(FPassword.data(), reinterpret_cast<const CryptoPP::byte*>(password.data()),
                                      password.size()));
  }

  std::mutex& Busy() { return FBusy; }
  const TCipher& Cipher() const { return *FCipher; }

 private:
  // Held by one TLease at a time, so the cipher is used by one caller at once.
  std::mutex FBusy;
  uint8_t FCipherId;
  CryptoPP::SecByteBlock FPassword;
  std::unique_ptr<TCipher> FCipher;
};

// Locks the entry's mutex, waiting while another lease holds it; FEntry keeps the entry alive even
// after the registry drops it.
TABSCipherKeyCache::TLease::TLease(std::shared_ptr<TEntry> entry) : FEntry(std::move(entry)), FBusy(FEntry->Busy()) {}

const TCipher& TABSCipherKeyCache::TLease::Cipher() const { return FEntry->Cipher(); }

TABSCipherKeyCache::TABSCipherKeyCache(TCreate create) : FCreate(std::move(create)) {}

TABSCipherKeyCache::~TABSCipherKeyCache() = default;

std::shared_ptr<TABSCipherKeyCache::TEntry> TABSCipherKeyCache::FindLocked(uint8_t cipherId,
                                                                           std::string_view password) {
  auto it = std::find_if(FEntries.begin(), FEntries.end(),
                         [&](const std::shared_ptr<TEntry>& e) { return e->Matches(cipherId, password); });
  if (it == FEntries.end()) return nullptr;
  // Moves the found entry to the front and shifts those before it back by one, keeping the order
  // by last use: with [A, B, C], finding C gives [C, A, B].
  std::rotate(FEntries.begin(), it, it + 1);
  return FEntries.front();
}

TABSCipherKeyCache::TLease TABSCipherKeyCache::Acquire(uint8_t cipherId, std::string_view password) {
  {
    std::lock_guard<std::mutex> guard(FLock);
    if (auto entry = FindLocked(cipherId, password)) return TLease(std::move(entry));
  }
  // Key schedules can be slow: other passwords must not wait for this one.
  auto made = std::make_shared<TEntry>(cipherId, password, FCreate(cipherId, password));
  // Declared outside both lock scopes, so an evicted entry is destroyed, and wiped, only after
  // FLock is released.
  std::shared_ptr<TEntry> evicted;
  {
    std::lock_guard<std::mutex> guard(FLock);
    // Another thread may have made the same entry meanwhile; its twin is dropped.
    if (auto entry = FindLocked(cipherId, password)) return TLease(std::move(entry));
    FEntries.insert(FEntries.begin(), made);
    // The back is the least recently used entry; with kCapacity 8, inserting a ninth entry drops
    // the oldest.
    if (FEntries.size() > kCapacity) {
      evicted = std::move(FEntries.back());
      FEntries.pop_back();
    }
  }
  return TLease(std::move(made));
}

void TABSCipherKeyCache::Forget(uint8_t cipherId, std::string_view password) {
  std::shared_ptr<TEntry> forgotten;  // destroyed outside the lock
  std::lock_guard<std::mutex> guard(FLock);
  if ((forgotten = FindLocked(cipherId, password))) FEntries.erase(FEntries.begin());
}

void TABSCipherKeyCache::Clear() {
  std::vector<std::shared_ptr<TEntry>> dropped;
  {
    std::lock_guard<std::mutex> guard(FLock);
    // The entries are destroyed when dropped goes out of scope, after the lock; entries still on
    // lease live until their leases end.
    dropped.swap(FEntries);
  }
}
