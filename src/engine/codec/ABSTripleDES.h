// Triple DES over a 24-byte block, the engine's own construction: three DES blocks side
// by side, ciphered with K1, K2 and K3 in turn, with the 32-bit words 1 and 2 of the
// block exchanged between the passes so that the three DES blocks mix. It plugs into the
// shared block mode of ABSCipherBlockMode like the library ciphers do.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/codec/ABSCipherBlockMode.h"

class TCipher_3TDES final : public TABSBlockModeCipher<TCipher_3TDES, 24> {
 public:
  static constexpr size_t kMaxKeyLength = 24;

  // The key fills a 24-byte buffer from its start, the rest zero: K1 is bytes 0-7, K2
  // bytes 8-15, K3 bytes 16-23 (so a 16-byte key has K3 = 0). A longer key throws
  // CryptoPP::InvalidKeyLength.
  TCipher_3TDES(const uint8_t* key, size_t keyLength);

  // E: DES-encrypt each third with K1, exchange words 1 and 2, DES-decrypt each third
  // with K2, exchange again, DES-encrypt each third with K3. D is the exact inverse.
  // The xor arguments serve the block mode (see TABSBlockModeCipher).
  void EncryptXorInput(const uint8_t* in, const uint8_t* x, uint8_t* out) const;
  void DecryptXorOutput(const uint8_t* in, const uint8_t* x, uint8_t* out, size_t count) const;

 private:
  CryptoPP::DES::Encryption FEncrypt1, FEncrypt3;
  CryptoPP::DES::Decryption FDecrypt2;
  CryptoPP::DES::Decryption FDecrypt1, FDecrypt3;
  CryptoPP::DES::Encryption FEncrypt2;
};
