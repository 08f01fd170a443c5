// The 24-byte triple DES block: three DES passes over the thirds of the block, the word
// exchanges between them. The key schedules are made once per key, for both directions.
#include "engine/codec/ABSTripleDES.h"

#include <cstring>

#include <cryptopp/secblock.h>

namespace {

constexpr size_t kBlock = 24;
constexpr size_t kDes = CryptoPP::DES::BLOCKSIZE;

// Byte order inside the words does not matter for an exchange of whole words.
void ExchangeWords1And2(uint8_t* block) {
  uint8_t word[4];
  std::memcpy(word, block + 4, 4);
  std::memcpy(block + 4, block + 8, 4);
  std::memcpy(block + 8, word, 4);
}

void EachThird(const CryptoPP::BlockTransformation& des, uint8_t* block) {
  for (size_t third = 0; third < kBlock; third += kDes) des.ProcessBlock(block + third);
}

// Pads the key to 24 bytes in wiped memory: the padded copy is key material too.
CryptoPP::SecByteBlock PaddedKey(const uint8_t* key, size_t keyLength) {
  if (keyLength > kBlock) throw CryptoPP::InvalidKeyLength("3TDES", keyLength);
  CryptoPP::SecByteBlock padded(kBlock);
  std::memset(padded.data(), 0, kBlock);
  if (keyLength > 0) std::memcpy(padded.data(), key, keyLength);
  return padded;
}

}  // namespace

TCipher_3TDES::TCipher_3TDES(const uint8_t* key, size_t keyLength) {
  const CryptoPP::SecByteBlock padded = PaddedKey(key, keyLength);
  FEncrypt1.SetKey(padded.data(), kDes);
  FDecrypt2.SetKey(padded.data() + kDes, kDes);
  FEncrypt3.SetKey(padded.data() + 2 * kDes, kDes);
  FDecrypt1.SetKey(padded.data(), kDes);
  FEncrypt2.SetKey(padded.data() + kDes, kDes);
  FDecrypt3.SetKey(padded.data() + 2 * kDes, kDes);
}

void TCipher_3TDES::EncryptXorInput(const uint8_t* in, const uint8_t* x, uint8_t* out) const {
  for (size_t i = 0; i < kBlock; ++i) out[i] = in[i] ^ x[i];
  EachThird(FEncrypt1, out);
  ExchangeWords1And2(out);
  EachThird(FDecrypt2, out);
  ExchangeWords1And2(out);
  EachThird(FEncrypt3, out);
}

void TCipher_3TDES::DecryptXorOutput(const uint8_t* in, const uint8_t* x, uint8_t* out, size_t count) const {
  if (out != in) std::memmove(out, in, count * kBlock);
  for (size_t b = 0; b < count; ++b, out += kBlock, x += kBlock) {
    EachThird(FDecrypt3, out);
    ExchangeWords1And2(out);
    EachThird(FEncrypt2, out);
    ExchangeWords1And2(out);
    EachThird(FDecrypt1, out);
    for (size_t i = 0; i < kBlock; ++i) out[i] ^= x[i];
  }
}
