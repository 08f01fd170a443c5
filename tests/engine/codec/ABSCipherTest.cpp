// Database encryption: the primitives against their published vectors, every cipher id
// against a plain reimplementation of the block mode keyed straight from the library,
// frozen outputs that pin the mode and the initial vector to the file format, the
// behaviours the page layer relies on, and the key cache.
#include "engine/codec/ABSCipher.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <cryptopp/des.h>
#include <cryptopp/hex.h>
#include <cryptopp/ripemd.h>

#include "engine/codec/ABSCipherBlockMode.h"
#include "engine/codec/ABSCipherKeyCache.h"
#include "engine/codec/ABSCrc32.h"
#include "engine/codec/ABSTripleDES.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Unhex(std::string_view hex) {
  std::string out;
  CryptoPP::StringSource(std::string(hex), true, new CryptoPP::HexDecoder(new CryptoPP::StringSink(out)));
  return Bytes(out.begin(), out.end());
}

std::string Hex(const uint8_t* p, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}
std::string Hex(const Bytes& b) { return Hex(b.data(), b.size()); }

Bytes Pattern(size_t n, uint8_t seed = 0) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 131 + (i >> 8) * 7 + seed);
  return b;
}

Bytes Encrypted(uint8_t id, Bytes data, std::string_view password) {
  EXPECT_TRUE(EncryptBuffer(id, data.data(), data.size(), password));
  return data;
}

Bytes Decrypted(uint8_t id, Bytes data, std::string_view password) {
  EXPECT_TRUE(DecryptBuffer(id, data.data(), data.size(), password));
  return data;
}

// ---- A plain reimplementation, independent of the engine's classes -------------------

// The initial vector as the file format defines it: a prefix of RIPEMD-256 over a fixed
// text.
Bytes ReferenceVector(size_t blockSize) {
  const std::string text = "DOZO page cipher: initial feedback, v1";
  Bytes digest(CryptoPP::RIPEMD256::DIGESTSIZE);
  CryptoPP::RIPEMD256().CalculateDigest(digest.data(), reinterpret_cast<const CryptoPP::byte*>(text.data()),
                                        text.size());
  digest.resize(blockSize);
  return digest;
}

// Triple DES over 24 bytes, written on six 32-bit words.
void ReferenceTripleDes(const uint8_t key24[24], uint8_t block[24]) {
  CryptoPP::DES::Encryption e1(key24, 8), e3(key24 + 16, 8);
  CryptoPP::DES::Decryption d2(key24 + 8, 8);
  std::array<std::array<uint8_t, 4>, 6> words;
  auto load = [&] { std::memcpy(words.data(), block, 24); };
  auto store = [&] { std::memcpy(block, words.data(), 24); };
  auto pass = [&](const CryptoPP::BlockTransformation& des) {
    for (int i = 0; i < 3; ++i) des.ProcessBlock(block + 8 * i);
  };
  pass(e1);
  load();
  std::swap(words[1], words[2]);
  store();
  pass(d2);
  load();
  std::swap(words[1], words[2]);
  store();
  pass(e3);
}

struct ReferenceSuite {
  const char* Name;
  size_t BlockSize;
  bool Ripe256;
  size_t KeyLength;
};

// Per id: block size, hash, and the key length the digest is cut to.
const ReferenceSuite kReference[kABSCipherCount] = {
    {"Rijndael_128", 16, false, 16}, {"Rijndael_256", 16, true, 32}, {"DES_Single", 8, false, 8},
    {"DES_Triple", 24, false, 16},   {"Blowfish", 8, true, 32},      {"Twofish_128", 16, false, 16},
    {"Twofish_256", 16, true, 32},   {"Square", 16, false, 16},
};

using BlockFn = std::function<void(uint8_t*)>;

BlockFn ReferenceBlockCipher(uint8_t id, const Bytes& key) {
  auto library = [](auto cipher) {
    auto shared = std::make_shared<decltype(cipher)>(std::move(cipher));
    return BlockFn([shared](uint8_t* b) { shared->ProcessBlock(b); });
  };
  switch (id) {
    case 0:
    case 1: return library(CryptoPP::Rijndael::Encryption(key.data(), key.size()));
    case 2: return library(CryptoPP::DES::Encryption(key.data(), key.size()));
    case 3: {
      Bytes key24 = key;
      key24.resize(24, 0);
      return [key24](uint8_t* b) { ReferenceTripleDes(key24.data(), b); };
    }
    case 4: return library(CryptoPP::Blowfish::Encryption(key.data(), key.size()));
    case 5:
    case 6: return library(CryptoPP::Twofish::Encryption(key.data(), key.size()));
    default: return library(CryptoPP::Square::Encryption(key.data(), key.size()));
  }
}

Bytes ReferenceEncrypt(uint8_t id, Bytes data, const std::string& password) {
  const ReferenceSuite& s = kReference[id];
  Bytes digest(s.Ripe256 ? 32 : 16);
  const auto* text = reinterpret_cast<const CryptoPP::byte*>(password.data());
  if (s.Ripe256) {
    CryptoPP::RIPEMD256().CalculateDigest(digest.data(), text, password.size());
  } else {
    CryptoPP::RIPEMD128().CalculateDigest(digest.data(), text, password.size());
  }
  digest.resize(s.KeyLength);
  const BlockFn encrypt = ReferenceBlockCipher(id, digest);
  const size_t bs = s.BlockSize;
  Bytes f = ReferenceVector(bs);
  size_t off = 0;
  for (; off + bs <= data.size(); off += bs) {
    for (size_t i = 0; i < bs; ++i) data[off + i] ^= f[i];
    encrypt(&data[off]);
    for (size_t i = 0; i < bs; ++i) f[i] ^= data[off + i];
  }
  encrypt(f.data());
  for (size_t i = 0; off + i < data.size(); ++i) data[off + i] ^= f[i];
  return data;
}

// ---- The primitives ---------------------------------------------------------------------

TEST(ABSCipherPrimitives, RipeMDDigestsOfAbcMatchPublishedVectors) {
  const auto* abc = reinterpret_cast<const CryptoPP::byte*>("abc");
  uint8_t d[32];
  THash_RipeMD128().CalculateDigest(d, abc, 3);
  EXPECT_EQ(Hex(d, 16), "c14a12199c66e4ba84636b0f69144c77");
  THash_RipeMD256().CalculateDigest(d, abc, 3);
  EXPECT_EQ(Hex(d, 32), "afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65");
}

TEST(ABSCipherPrimitives, BlockCiphersMatchPublishedVectors) {
  using Make = std::unique_ptr<TCipher> (*)(const Bytes&);
  struct Case {
    const char* Name;
    Make Create;
    const char *Key, *Plain, *Cipher;
  };
  auto make = [](auto* tag) {
    using C = std::remove_pointer_t<decltype(tag)>;
    return Make([](const Bytes& k) -> std::unique_ptr<TCipher> { return std::make_unique<C>(k.data(), k.size()); });
  };
  const Case cases[] = {
      // FIPS-197 appendix C.1 and C.3.
      {"AES-128", make((TCipher_Rijndael*)nullptr), "000102030405060708090a0b0c0d0e0f",
       "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"AES-256", make((TCipher_Rijndael*)nullptr),
       "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "00112233445566778899aabbccddeeff",
       "8ea2b7ca516745bfeafc49904b496089"},
      // The classic worked DES example.
      {"DES", make((TCipher_1DES*)nullptr), "133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
      // Schneier's Blowfish vectors: the zero key, and the longest set-key entry.
      {"Blowfish-64", make((TCipher_Blowfish*)nullptr), "0000000000000000", "0000000000000000", "4ef997456198dd78"},
      {"Blowfish-192", make((TCipher_Blowfish*)nullptr), "f0e1d2c3b4a5968778695a4b3c2d1e0f0011223344556677",
       "fedcba9876543210", "05044b62fa52d080"},
      // Twofish's first known-answer entries for 128- and 256-bit zero keys.
      {"Twofish-128", make((TCipher_Twofish*)nullptr), "00000000000000000000000000000000",
       "00000000000000000000000000000000", "9f589f5cf6122c32b6bfec2f2ae8c35a"},
      {"Twofish-256", make((TCipher_Twofish*)nullptr),
       "0000000000000000000000000000000000000000000000000000000000000000", "00000000000000000000000000000000",
       "57ff739d4dc92c1bd7fc01700cc8216f"},
      // The Square authors' reference vector.
      {"Square", make((TCipher_Square*)nullptr), "000102030405060708090a0b0c0d0e0f",
       "000102030405060708090a0b0c0d0e0f", "7c3491d94994e70f0ec2e7a5ccb5a14f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto cipher = c.Create(Unhex(c.Key));
    const Bytes plain = Unhex(c.Plain);
    ASSERT_EQ(cipher->BlockSize(), plain.size());
    Bytes out(plain.size()), back(plain.size());
    cipher->EncryptBlock(plain.data(), out.data());
    EXPECT_EQ(Hex(out), c.Cipher);
    cipher->DecryptBlock(out.data(), back.data());
    EXPECT_EQ(back, plain);
  }
}

TEST(ABSCipherPrimitives, TripleDesIsThreeDesPassesWithWordExchanges) {
  const Bytes key24 = Unhex("0123456789abcdeffedcba98765432100f1e2d3c4b5a6978");
  Bytes key16Padded(key24.begin(), key24.begin() + 16);
  key16Padded.resize(24, 0);
  struct Case {
    const char* Name;
    Bytes Key;      // as given to the cipher
    Bytes Key24;    // as the reference sees it
  } cases[] = {{"24-byte key", key24, key24}, {"16-byte key, K3 zero", Bytes(key24.begin(), key24.begin() + 16), key16Padded}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TCipher_3TDES cipher(c.Key.data(), c.Key.size());
    ASSERT_EQ(cipher.BlockSize(), 24u);
    for (uint8_t seed : {0, 1, 77, 200}) {
      const Bytes plain = Pattern(24, seed);
      Bytes expected = plain, out(24), back(24);
      ReferenceTripleDes(c.Key24.data(), expected.data());
      cipher.EncryptBlock(plain.data(), out.data());
      EXPECT_EQ(Hex(out), Hex(expected));
      cipher.DecryptBlock(out.data(), back.data());
      EXPECT_EQ(back, plain);
    }
  }
  // The exchanges make the thirds depend on each other: a change in the first DES block
  // reaches the second.
  TCipher_3TDES cipher(key24.data(), key24.size());
  Bytes a = Pattern(24), b = a, ca(24), cb(24);
  b[0] ^= 1;
  cipher.EncryptBlock(a.data(), ca.data());
  cipher.EncryptBlock(b.data(), cb.data());
  EXPECT_NE(Hex(ca.data() + 8, 8), Hex(cb.data() + 8, 8));
  const Bytes tooLong(25, 1);
  EXPECT_THROW(TCipher_3TDES(tooLong.data(), tooLong.size()), CryptoPP::InvalidKeyLength);
}

// ---- The engine's mode, per cipher id ------------------------------------------------------

class ABSCipherById : public ::testing::TestWithParam<uint8_t> {
 protected:
  uint8_t Id() const { return GetParam(); }
  size_t BlockSize() const { return kReference[Id()].BlockSize; }
};

TEST_P(ABSCipherById, NameAndBlockSize) {
  EXPECT_EQ(ABSCipherName(Id()), kReference[Id()].Name);
  EXPECT_EQ(ABSCipherBlockSize(Id()), BlockSize());
}

TEST_P(ABSCipherById, RoundTripsWithAndWithoutTail) {
  const size_t bs = BlockSize();
  // Page data areas of 4096- and 8112-byte pages, the check block, odd sizes, whole blocks.
  for (size_t length : {size_t{4056}, size_t{8072}, size_t{256}, size_t{1}, size_t{7}, size_t{0}, bs, 37 * bs}) {
    SCOPED_TRACE(length);
    const Bytes plain = Pattern(length, 5);
    const Bytes cipher = Encrypted(Id(), plain, "page password");
    if (length >= 7) {
      EXPECT_NE(cipher, plain);
    }
    EXPECT_EQ(Decrypted(Id(), cipher, "page password"), plain);
  }
}

TEST_P(ABSCipherById, MatchesIndependentReimplementation) {
  for (size_t length : {size_t{8072}, size_t{4056}, size_t{7}, 3 * BlockSize()}) {
    SCOPED_TRACE(length);
    const Bytes plain = Pattern(length, 9);
    EXPECT_EQ(Hex(Encrypted(Id(), plain, "Secret#1")), Hex(ReferenceEncrypt(Id(), plain, "Secret#1")));
  }
  // The whole password goes into the key, and nothing beyond it.
  const Bytes plain = Pattern(64);
  const std::string withNul("ab\0c", 4);
  EXPECT_EQ(Encrypted(Id(), plain, withNul), ReferenceEncrypt(Id(), plain, withNul));
  EXPECT_EQ(Encrypted(Id(), plain, ""), ReferenceEncrypt(Id(), plain, ""));
}

TEST_P(ABSCipherById, SameInputSameOutputOtherPasswordOtherOutput) {
  const Bytes page = Pattern(8072, 3);
  const Bytes first = Encrypted(Id(), page, "alpha");
  EXPECT_EQ(Encrypted(Id(), page, "alpha"), first);
  ABSCipherForgetKey(Id(), "alpha");  // a freshly derived key gives the same bytes
  EXPECT_EQ(Encrypted(Id(), page, "alpha"), first);
  EXPECT_NE(Encrypted(Id(), page, "alphb"), first);
  EXPECT_NE(Encrypted(Id(), page, "Alpha"), first);
}

TEST_P(ABSCipherById, WrongPasswordFailsTheCheckBlockChecksum) {
  const Bytes check = Pattern(256, 42);
  const uint32_t crc = ABSCrc32(check.data(), check.size());
  const Bytes stored = Encrypted(Id(), check, "right");
  const Bytes right = Decrypted(Id(), stored, "right");
  const Bytes wrong = Decrypted(Id(), stored, "wrong");
  EXPECT_EQ(ABSCrc32(right.data(), right.size()), crc);
  EXPECT_NE(ABSCrc32(wrong.data(), wrong.size()), crc);
}

TEST_P(ABSCipherById, ChangedCiphertextByteChangesThePlainPage) {
  const Bytes page = Pattern(8072, 11);
  const uint32_t crc = ABSCrc32(page.data(), page.size());
  const Bytes stored = Encrypted(Id(), page, "pw");
  const size_t bs = BlockSize();
  const size_t lastFull = page.size() - page.size() % bs - 1;
  for (size_t pos : {size_t{0}, bs - 1, size_t{4000}, lastFull, page.size() - 1}) {
    SCOPED_TRACE(pos);
    Bytes damaged = stored;
    damaged[pos] ^= 0x10;
    const Bytes plain = Decrypted(Id(), damaged, "pw");
    EXPECT_NE(ABSCrc32(plain.data(), plain.size()), crc);
  }
}

INSTANTIATE_TEST_SUITE_P(AllIds, ABSCipherById, ::testing::Range<uint8_t>(0, kABSCipherCount),
                         [](const ::testing::TestParamInfo<uint8_t>& info) {
                           return std::string(ABSCipherName(info.param));
                         });

// ---- Fixed outputs: the file format ---------------------------------------------------------

// Computed once with the reimplementation above (the AES one also block by block with an
// unrelated AES implementation). A change to the mode, the initial vector or the key
// derivation breaks every existing file and must fail here. 40 bytes: two 16-byte
// blocks and an 8-byte tail; for triple DES one 24-byte block and a 16-byte tail.
TEST(ABSCipher, FrozenOutputsPinTheFileFormat) {
  struct Case {
    uint8_t Id;
    const char* Cipher;
  } cases[] = {
      {0, "75f0448ca05792f4e4347c596f68844a187c802ee9f4a22d208853bc5ccc51474109898334a30529"},
      {3, "bd4e7d8b686086d281de72ef6f1cfbdf69170090cf0fd5d3d69c2d972da9e0273e671dacfa9bffc8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.Id));
    const Bytes plain = Pattern(40);
    EXPECT_EQ(Hex(Encrypted(c.Id, plain, "dozo")), c.Cipher);
  }
}

TEST(ABSCipher, UnknownIdLeavesBufferUnchangedAndSucceeds) {
  for (uint8_t id : {uint8_t{8}, uint8_t{9}, uint8_t{255}}) {
    SCOPED_TRACE(int(id));
    const Bytes plain = Pattern(100);
    Bytes b = plain;
    EXPECT_TRUE(EncryptBuffer(id, b.data(), b.size(), "pw"));
    EXPECT_EQ(b, plain);
    EXPECT_TRUE(DecryptBuffer(id, b.data(), b.size(), "pw"));
    EXPECT_EQ(b, plain);
    EXPECT_EQ(ABSCipherName(id), "");
    EXPECT_EQ(ABSCipherBlockSize(id), 0u);
  }
}

TEST(ABSCipher, MissingBufferIsAFailureNotACrash) {
  EXPECT_FALSE(EncryptBuffer(0, nullptr, 16, "pw"));
  EXPECT_FALSE(DecryptBuffer(0, nullptr, 16, "pw"));
  EXPECT_TRUE(EncryptBuffer(0, nullptr, 0, "pw"));
}

// Several threads share the process-wide key cache: with more passwords than it keeps,
// entries are made, lent, evicted and forgotten under each other's feet, and every
// result must still equal the one computed alone.
TEST(ABSCipher, ConcurrentCallersGetTheSameBytes) {
  const Bytes page = Pattern(4056, 1);
  const uint8_t ids[] = {0, 3, 4};
  std::vector<std::string> passwords;
  for (int i = 0; i < 12; ++i) passwords.push_back("pw" + std::to_string(i));
  std::vector<Bytes> expected;
  for (uint8_t id : ids)
    for (const std::string& pw : passwords) expected.push_back(ReferenceEncrypt(id, page, pw));

  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 30; ++round) {
        for (size_t k = 0; k < expected.size(); ++k) {
          const size_t idx = (k * 7 + size_t(t) * 5 + size_t(round)) % expected.size();
          const uint8_t id = ids[idx / passwords.size()];
          const std::string& pw = passwords[idx % passwords.size()];
          Bytes b = page;
          if (!EncryptBuffer(id, b.data(), b.size(), pw) || b != expected[idx]) ++failures;
          if (!DecryptBuffer(id, b.data(), b.size(), pw) || b != page) ++failures;
          if (t == 0 && k % 10 == 0) ABSCipherForgetKey(id, pw);
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

// ---- The key cache ------------------------------------------------------------------------

TEST(ABSCipherKeyCache, DerivesOncePerPasswordUntilEvictedOrForgotten) {
  std::vector<std::string> made;
  TABSCipherKeyCache cache([&](uint8_t id, std::string_view pw) -> std::unique_ptr<TCipher> {
    made.emplace_back(pw);
    const Bytes key(16, uint8_t(pw.size()));
    return std::make_unique<TCipher_Rijndael>(key.data(), key.size());
  });
  auto use = [&](uint8_t id, const std::string& pw) { (void)cache.Acquire(id, pw).Cipher().BlockSize(); };

  use(0, "a");
  use(0, "a");
  EXPECT_EQ(made.size(), 1u);
  use(1, "a");  // the id is part of the key
  EXPECT_EQ(made.size(), 2u);
  cache.Forget(0, "a");
  use(0, "a");
  EXPECT_EQ(made.size(), 3u);

  // Fill past the capacity: the least recently used entry ("a" under id 1) goes first.
  cache.Clear();
  made.clear();
  for (size_t i = 0; i < TABSCipherKeyCache::kCapacity; ++i) use(1, "p" + std::to_string(i));
  use(1, "p0");  // now the most recent
  use(1, "extra");
  EXPECT_EQ(made.size(), TABSCipherKeyCache::kCapacity + 1);
  use(1, "p0");
  EXPECT_EQ(made.size(), TABSCipherKeyCache::kCapacity + 1);
  use(1, "p1");  // evicted by "extra"
  EXPECT_EQ(made.size(), TABSCipherKeyCache::kCapacity + 2);
}

TEST(ABSCipherKeyCache, FailedDerivationPassesThroughAndCachesNothing) {
  int calls = 0;
  TABSCipherKeyCache cache([&](uint8_t, std::string_view) -> std::unique_ptr<TCipher> {
    ++calls;
    throw CryptoPP::InvalidKeyLength("test", 3);
  });
  EXPECT_THROW(cache.Acquire(0, "x"), CryptoPP::InvalidKeyLength);
  EXPECT_THROW(cache.Acquire(0, "x"), CryptoPP::InvalidKeyLength);
  EXPECT_EQ(calls, 2);
}

}  // namespace
