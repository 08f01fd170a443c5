// The engine's keyed cipher objects and the block mode they all share. TCipher is one
// block cipher with its key schedule, enciphering whole buffers in the engine's own
// feedback mode from a fixed initial vector; the library-backed ciphers (AES, DES,
// Blowfish, Twofish, Square) are thin wrappers over Crypto++, triple DES over a 24-byte
// block lives in ABSTripleDES. ABSCipher.cpp maps cipher ids and passwords onto these.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <cryptopp/blowfish.h>
#include <cryptopp/des.h>
#include <cryptopp/rijndael.h>
#include <cryptopp/ripemd.h>
#include <cryptopp/square.h>
#include <cryptopp/twofish.h>

// The key-derivation hashes, used exactly as published.
using THash_RipeMD128 = CryptoPP::RIPEMD128;
using THash_RipeMD256 = CryptoPP::RIPEMD256;

// The fixed initial vector of the block mode for a block of `blockSize` bytes (at most
// 32). It is part of the file format: every page of every encrypted database was
// enciphered from it, so it must never change (see ABSCipherBlockMode.cpp).
const uint8_t* ABSCipherInitialVector(size_t blockSize);

// A block cipher with its key schedule. One object must not be used by two threads at
// once (some library ciphers keep scratch space inside the object).
class TCipher {
 public:
  virtual ~TCipher() = default;
  TCipher(const TCipher&) = delete;
  TCipher& operator=(const TCipher&) = delete;

  size_t BlockSize() const noexcept { return FBlockSize; }

  // The raw block cipher on one block (no mode, no vector).
  virtual void EncryptBlock(const uint8_t* in, uint8_t* out) const = 0;
  virtual void DecryptBlock(const uint8_t* in, uint8_t* out) const = 0;

  // The block mode over a whole buffer, in place, starting from the initial vector. With
  // F the feedback register: each full block becomes C = E(P xor F), then F ^= C; a
  // shorter tail is xored with E(F). Decoding runs P = D(C) xor F, F ^= C.
  virtual void EncodeBuffer(uint8_t* buffer, size_t length) const = 0;
  virtual void DecodeBuffer(uint8_t* buffer, size_t length) const = 0;

 protected:
  explicit TCipher(size_t blockSize) : FBlockSize(blockSize) {}

 private:
  size_t FBlockSize;
};

// The block mode written once for every cipher. Derived supplies, called without
// virtual dispatch:
//   EncryptXorInput(in, x, out):        out = E(in xor x), one block;
//   DecryptXorOutput(in, x, out, n):    out[i] = D(in[i]) xor x[i] for n independent blocks.
// in and out may be the same. Decoding needs no plaintext of the previous block, so all
// the feedback values of a run of blocks are known up front and the run is deciphered in
// one library call, which lets pipelined hardware AES work on several blocks at a time.
template <class Derived, size_t BS>
class TABSBlockModeCipher : public TCipher {
  static_assert(BS <= 32, "the initial vector holds at most 32 bytes");

 public:
  void EncryptBlock(const uint8_t* in, uint8_t* out) const final { Self().EncryptXorInput(in, kZero.data(), out); }
  void DecryptBlock(const uint8_t* in, uint8_t* out) const final {
    Self().DecryptXorOutput(in, kZero.data(), out, 1);
  }

  void EncodeBuffer(uint8_t* buffer, size_t length) const final {
    Words f = InitialVector();
    Block fBytes;
    const size_t full = length - length % BS;
    for (size_t off = 0; off < full; off += BS) {
      uint8_t* block = buffer + off;
      Store(f, fBytes.data());
      Self().EncryptXorInput(block, fBytes.data(), block);
      XorFrom(f, block);
    }
    XorTail(f, buffer + full, length - full);
  }

  void DecodeBuffer(uint8_t* buffer, size_t length) const final {
    Words f = InitialVector();
    std::array<uint8_t, kChunkBlocks * BS> feedback;
    const size_t full = length - length % BS;
    for (size_t off = 0; off < full; off += feedback.size()) {
      const size_t bytes = std::min(feedback.size(), full - off);
      uint8_t* run = buffer + off;
      for (size_t b = 0; b < bytes; b += BS) {
        Store(f, feedback.data() + b);
        XorFrom(f, run + b);
      }
      Self().DecryptXorOutput(run, feedback.data(), run, bytes / BS);
    }
    XorTail(f, buffer + full, length - full);
  }

 protected:
  TABSBlockModeCipher() : TCipher(BS) {}

 private:
  static_assert(BS % 8 == 0, "the feedback register is kept in 64-bit words");

  using Block = std::array<uint8_t, BS>;
  // The feedback register lives in words whose address never escapes, so the compiler
  // keeps it in registers instead of reloading it after every byte store into the
  // buffer. Only xor is done on the words: their byte order never matters.
  using Words = std::array<uint64_t, BS / 8>;
  static constexpr size_t kChunkBlocks = 768 / BS;
  static constexpr Block kZero{};

  const Derived& Self() const { return static_cast<const Derived&>(*this); }

  static void Store(const Words& w, uint8_t* p) { std::memcpy(p, w.data(), BS); }
  static void XorFrom(Words& w, const uint8_t* p) {
    for (size_t k = 0; k < w.size(); ++k) {
      uint64_t v;
      std::memcpy(&v, p + 8 * k, 8);
      w[k] ^= v;
    }
  }

  static Words InitialVector() {
    Words f;
    std::memcpy(f.data(), ABSCipherInitialVector(BS), BS);
    return f;
  }

  // The tail is enciphered alike both ways, with E(F) as a key stream. F would become
  // E(F) xor F, but no block follows a tail.
  void XorTail(const Words& f, uint8_t* tail, size_t count) const {
    if (count == 0) return;
    Block stream;
    Store(f, stream.data());
    Self().EncryptXorInput(stream.data(), kZero.data(), stream.data());
    for (size_t i = 0; i < count; ++i) tail[i] ^= stream[i];
  }
};

// A block cipher taken as it is from Crypto++. MaxKey is the longest key the engine
// hands it: a longer digest is cut to this length before the key schedule runs (AES
// picks 10, 12 or 14 rounds from the key length by itself).
template <class Algo, size_t MaxKey>
class TABSLibraryCipher final : public TABSBlockModeCipher<TABSLibraryCipher<Algo, MaxKey>, Algo::BLOCKSIZE> {
 public:
  static constexpr size_t kMaxKeyLength = MaxKey;

  // Throws CryptoPP::InvalidKeyLength for a key the algorithm does not accept.
  TABSLibraryCipher(const uint8_t* key, size_t keyLength) : FEncryption(key, keyLength), FDecryption(key, keyLength) {}

  void EncryptXorInput(const uint8_t* in, const uint8_t* x, uint8_t* out) const {
    FEncryption.AdvancedProcessBlocks(in, x, out, Algo::BLOCKSIZE, CryptoPP::BlockTransformation::BT_XorInput);
  }
  void DecryptXorOutput(const uint8_t* in, const uint8_t* x, uint8_t* out, size_t count) const {
    FDecryption.AdvancedProcessBlocks(in, x, out, count * Algo::BLOCKSIZE,
                                      CryptoPP::BlockTransformation::BT_AllowParallel);
  }

 private:
  typename Algo::Encryption FEncryption;
  typename Algo::Decryption FDecryption;
};

using TCipher_Rijndael = TABSLibraryCipher<CryptoPP::Rijndael, 32>;
using TCipher_1DES = TABSLibraryCipher<CryptoPP::DES, 8>;
using TCipher_Blowfish = TABSLibraryCipher<CryptoPP::Blowfish, 56>;
using TCipher_Twofish = TABSLibraryCipher<CryptoPP::Twofish, 32>;
using TCipher_Square = TABSLibraryCipher<CryptoPP::Square, 16>;
