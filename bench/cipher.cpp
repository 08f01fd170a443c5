// Page encryption speed: EncryptBuffer / DecryptBuffer over the 8072-byte data area of
// an 8112-byte page for every cipher id, beside plain Crypto++ CBC over the same buffer
// with the same block cipher (its whole blocks: CBC has no tail) as the yardstick. The
// fresh-key runs forget the cached key before every page, showing what the key cache
// saves when the password is hashed and scheduled anew for each page.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <cryptopp/aes.h>
#include <cryptopp/blowfish.h>
#include <cryptopp/des.h>
#include <cryptopp/modes.h>
#include <cryptopp/square.h>
#include <cryptopp/twofish.h>

#include "engine/codec/ABSCipher.h"

namespace {

constexpr size_t kDataArea = 8112 - 40;
constexpr const char* kPassword = "bench password";

std::vector<uint8_t> Page() {
  std::vector<uint8_t> page(kDataArea);
  for (size_t i = 0; i < page.size(); ++i) page[i] = uint8_t(i * 131 + 7);
  return page;
}

using TBufferFn = bool (*)(uint8_t, uint8_t*, size_t, std::string_view);

// One page data area through `cipher` per iteration, for the cipher id in range(0).
void RunPages(benchmark::State& state, TBufferFn cipher, bool freshKey) {
  const auto id = uint8_t(state.range(0));
  auto page = Page();
  for (auto _ : state) {
    if (freshKey) ABSCipherForgetKey(id, kPassword);
    cipher(id, page.data(), page.size(), kPassword);
    benchmark::DoNotOptimize(page.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kDataArea));
  state.SetLabel(std::string(ABSCipherName(id)));
}

void BM_EncryptBuffer(benchmark::State& state) { RunPages(state, &EncryptBuffer, false); }
void BM_DecryptBuffer(benchmark::State& state) { RunPages(state, &DecryptBuffer, false); }
void BM_EncryptBufferFreshKey(benchmark::State& state) { RunPages(state, &EncryptBuffer, true); }

template <class Cbc, size_t KeyLength>
void BM_Cbc(benchmark::State& state) {
  const std::vector<uint8_t> key(KeyLength, 0x5A), iv(32, 0xA5);
  Cbc cbc(key.data(), key.size(), iv.data());
  auto page = Page();
  const size_t whole = kDataArea - kDataArea % cbc.MandatoryBlockSize();
  for (auto _ : state) {
    cbc.Resynchronize(iv.data());
    cbc.ProcessData(page.data(), page.data(), whole);
    benchmark::DoNotOptimize(page.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(whole));
}

}  // namespace

BENCHMARK(BM_EncryptBuffer)->DenseRange(0, kABSCipherCount - 1);
BENCHMARK(BM_DecryptBuffer)->DenseRange(0, kABSCipherCount - 1);
BENCHMARK(BM_EncryptBufferFreshKey)->DenseRange(0, kABSCipherCount - 1);

// Yardsticks, in cipher id order (id 3's nearest library relative is DES-EDE3 on 8-byte
// blocks).
#define DOZO_CBC_YARDSTICK(Algo, KeyLength)                                        \
  BENCHMARK_TEMPLATE(BM_Cbc, CryptoPP::CBC_Mode<Algo>::Encryption, KeyLength); \
  BENCHMARK_TEMPLATE(BM_Cbc, CryptoPP::CBC_Mode<Algo>::Decryption, KeyLength)

DOZO_CBC_YARDSTICK(CryptoPP::AES, 16);
DOZO_CBC_YARDSTICK(CryptoPP::AES, 32);
DOZO_CBC_YARDSTICK(CryptoPP::DES, 8);
DOZO_CBC_YARDSTICK(CryptoPP::DES_EDE3, 24);
DOZO_CBC_YARDSTICK(CryptoPP::Blowfish, 32);
DOZO_CBC_YARDSTICK(CryptoPP::Twofish, 16);
DOZO_CBC_YARDSTICK(CryptoPP::Twofish, 32);
DOZO_CBC_YARDSTICK(CryptoPP::Square, 16);

BENCHMARK_MAIN();
