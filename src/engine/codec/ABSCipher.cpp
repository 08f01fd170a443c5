// The eight cipher ids: which block cipher, which hash turns the password into its key,
// and the buffer operations the page layer calls. Keyed ciphers come from the
// process-wide key cache, so a password is hashed and scheduled once, not once per page.
#include "engine/codec/ABSCipher.h"

#include <algorithm>
#include <array>
#include <memory>

#include <cryptopp/secblock.h>

#include "engine/codec/ABSCipherBlockMode.h"
#include "engine/codec/ABSCipherKeyCache.h"
#include "engine/codec/ABSTripleDES.h"

namespace {

enum class THashKind : uint8_t { RipeMD128, RipeMD256 };

using TMakeCipher = std::unique_ptr<TCipher> (*)(const uint8_t* key, size_t keyLength);

template <class C>
std::unique_ptr<TCipher> MakeCipher(const uint8_t* key, size_t keyLength) {
  return std::make_unique<C>(key, keyLength);
}

struct TCipherSuite {
  std::string_view Name;
  size_t BlockSize;
  THashKind Hash;
  size_t MaxKeyLength;
  TMakeCipher Make;
};

// Indexed by cipher id; the ids and names are stored in database files.
constexpr std::array<TCipherSuite, kABSCipherCount> kCipherSuites = {{
    {"Rijndael_128", 16, THashKind::RipeMD128, TCipher_Rijndael::kMaxKeyLength, &MakeCipher<TCipher_Rijndael>},
    {"Rijndael_256", 16, THashKind::RipeMD256, TCipher_Rijndael::kMaxKeyLength, &MakeCipher<TCipher_Rijndael>},
    {"DES_Single", 8, THashKind::RipeMD128, TCipher_1DES::kMaxKeyLength, &MakeCipher<TCipher_1DES>},
    {"DES_Triple", 24, THashKind::RipeMD128, TCipher_3TDES::kMaxKeyLength, &MakeCipher<TCipher_3TDES>},
    {"Blowfish", 8, THashKind::RipeMD256, TCipher_Blowfish::kMaxKeyLength, &MakeCipher<TCipher_Blowfish>},
    {"Twofish_128", 16, THashKind::RipeMD128, TCipher_Twofish::kMaxKeyLength, &MakeCipher<TCipher_Twofish>},
    {"Twofish_256", 16, THashKind::RipeMD256, TCipher_Twofish::kMaxKeyLength, &MakeCipher<TCipher_Twofish>},
    {"Square", 16, THashKind::RipeMD128, TCipher_Square::kMaxKeyLength, &MakeCipher<TCipher_Square>},
}};

const TCipherSuite* FindSuite(uint8_t cipherId) {
  return cipherId < kCipherSuites.size() ? &kCipherSuites[cipherId] : nullptr;
}

// The key is the digest of the password's bytes (no terminator), cut to the cipher's
// longest key. The digest lives in wiped memory and is gone once the schedule is made.
std::unique_ptr<TCipher> CreateCipher(uint8_t cipherId, std::string_view password) {
  const TCipherSuite& suite = *FindSuite(cipherId);
  const auto* text = reinterpret_cast<const CryptoPP::byte*>(password.data());
  CryptoPP::SecByteBlock digest;
  if (suite.Hash == THashKind::RipeMD128) {
    digest.New(THash_RipeMD128::DIGESTSIZE);
    THash_RipeMD128().CalculateDigest(digest.data(), text, password.size());
  } else {
    digest.New(THash_RipeMD256::DIGESTSIZE);
    THash_RipeMD256().CalculateDigest(digest.data(), text, password.size());
  }
  return suite.Make(digest.data(), std::min(digest.size(), suite.MaxKeyLength));
}

// Process-wide registry (own lock inside): keyed ciphers by (cipher id, password).
TABSCipherKeyCache& KeyCache() {
  static TABSCipherKeyCache cache(&CreateCipher);
  return cache;
}

bool RunCipher(uint8_t cipherId, uint8_t* buffer, size_t length, std::string_view password, bool encrypt) noexcept {
  if (FindSuite(cipherId) == nullptr || length == 0) return true;
  if (buffer == nullptr) return false;
  try {
    TABSCipherKeyCache::TLease lease = KeyCache().Acquire(cipherId, password);
    if (encrypt) {
      lease.Cipher().EncodeBuffer(buffer, length);
    } else {
      lease.Cipher().DecodeBuffer(buffer, length);
    }
    return true;
  } catch (...) {
    // A failed cipher is reported, never raised: the page checksum catches what follows.
    return false;
  }
}

}  // namespace

std::string_view ABSCipherName(uint8_t cipherId) {
  const TCipherSuite* suite = FindSuite(cipherId);
  return suite != nullptr ? suite->Name : std::string_view();
}

size_t ABSCipherBlockSize(uint8_t cipherId) {
  const TCipherSuite* suite = FindSuite(cipherId);
  return suite != nullptr ? suite->BlockSize : 0;
}

bool EncryptBuffer(uint8_t cipherId, uint8_t* buffer, size_t length, std::string_view password) {
  return RunCipher(cipherId, buffer, length, password, true);
}

bool DecryptBuffer(uint8_t cipherId, uint8_t* buffer, size_t length, std::string_view password) {
  return RunCipher(cipherId, buffer, length, password, false);
}

void ABSCipherForgetKey(uint8_t cipherId, std::string_view password) {
  if (FindSuite(cipherId) != nullptr) KeyCache().Forget(cipherId, password);
}
