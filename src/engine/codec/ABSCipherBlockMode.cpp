// The block mode's initial vector. Only the header's templates use it; it is built here
// once, at first use, so that no cipher block size has a constant of its own to drift.
#include "engine/codec/ABSCipherBlockMode.h"

#include <string_view>

namespace {

// FILE FORMAT: never change this text nor how the vector is made from it. The initial
// vector of a b-byte block is the first b bytes of RIPEMD-256 over these 38 ASCII
// characters (no terminator); all block sizes (8, 16, 24) share the one digest,
//   5d134c7e530f69e8 637a6790c0a2fb7e abcd73991e243010 c675be2c15bb6b09.
// Every encrypted page and password check block on disk was enciphered from it, and a
// different vector would make every existing encrypted database unreadable.
constexpr std::string_view kInitialVectorText = "DOZO page cipher: initial feedback, v1";
static_assert(kInitialVectorText.size() == 38);

struct TInitialVector {
  std::array<uint8_t, THash_RipeMD256::DIGESTSIZE> Bytes{};
  TInitialVector() {
    THash_RipeMD256().CalculateDigest(Bytes.data(), reinterpret_cast<const CryptoPP::byte*>(kInitialVectorText.data()),
                                      kInitialVectorText.size());
  }
};

}  // namespace

const uint8_t* ABSCipherInitialVector(size_t blockSize) {
  // The digest is public, not key material: it needs no wiping. Prefixes of one digest
  // give one vector per block size. Blocks longer than the digest do not exist here.
  static const TInitialVector vector;
  return blockSize <= vector.Bytes.size() ? vector.Bytes.data() : nullptr;
}
