// The PPMd buffer entry points: one model and one range coder per call, the model's
// memory allocated for the call and freed on return, nothing shared between calls.
#include "engine/codec/ABSPpmd.h"

#include <algorithm>
#include <memory>

#include "engine/codec/ABSCompression.h"
#include "engine/codec/ABSPpmdModel.h"
#include "engine/codec/ABSPpmdRangeCoder.h"
#include "engine/types/ABSExcept.h"
#include "engine/types/ABSLittleEndian.h"

namespace {

// Mode m, from 1 to 9, reads entry m - 1; ABSPpmdModeParameters refuses every other mode.
constexpr TABSPpmdParameters kModes[] = {{2, 2},   {3, 3},   {4, 7},    {5, 16},  {7, 22},
                                         {8, 25},  {10, 40}, {13, 100}, {16, 100}};
constexpr int32_t kMaxMemoryMB = 100;
// The variant letter's distance from 'A', kept from bit 12 up; the low twelve bits carry the
// parameters.
constexpr uint32_t kVariantG = uint32_t('G' - 'A') << 12;

// Expected sizes come from stored headers; the output grows as it is decoded instead of
// trusting them for one allocation.
constexpr size_t kMaxReserve = size_t(4) << 20;

[[noreturn]] void RaiseDecompressFailed(size_t inSize, size_t expected) {
  throw EABSException(10087, "Decompress buffer failed. CompAlg = %d, InSize = %d, OutSize = %d",
                      {kABSCompressionPpmd, int64_t(inSize), int64_t(expected)});
}

[[noreturn]] void RaiseCompressFailed(uint8_t mode, size_t inSize) {
  throw EABSException(10085, "Compress buffer failed. CompAlg = %d, CompMode = %d, InSize = %d, OutSize = %d",
                      {kABSCompressionPpmd, mode, int64_t(inSize), int32_t(0)});
}

// An explicit order and memory the model can run with.
bool Runnable(int32_t order, uint32_t memory) noexcept {
  return order >= TABSPpmdModel::kMinOrder && order <= TABSPpmdModel::kMaxOrder &&
         memory >= TABSPpmdModel::MinMemory(order);
}

}  // namespace

bool ABSPpmdModeParameters(uint8_t mode, TABSPpmdParameters& parameters) noexcept {
  if (mode < 1 || mode > std::size(kModes)) return false;
  parameters = kModes[mode - 1];
  return true;
}

// Bits 0 to 3 hold the order minus 1 and bits 4 to 11 the megabytes minus 1: order 4 with 7 MB
// gives 3 | 6 << 4 | kVariantG.
uint32_t ABSPpmdHeaderWord(const TABSPpmdParameters& parameters) noexcept {
  return uint32_t(parameters.ModelOrder - 1) | (uint32_t(parameters.MemoryMB - 1) << 4) | kVariantG;
}

bool ABSPpmdParseHeaderWord(uint32_t word, TABSPpmdParameters& parameters) noexcept {
  // Any other variant, or any bit set above the twelve, fails. The four order bits allow 1 to 16
  // and the eight memory bits 1 to 256. These are narrowed here to the minimum order and 100 MB,
  // and Runnable checks the rest before a model is built.
  if ((word & ~0xFFFu) != kVariantG) return false;
  const int32_t order = int32_t(word & 0xF) + 1;
  const int32_t memory = int32_t((word >> 4) & 0xFF) + 1;
  if (order < TABSPpmdModel::kMinOrder || memory > kMaxMemoryMB) return false;
  parameters.ModelOrder = order;
  parameters.MemoryMB = memory;
  return true;
}

void ABSPpmdEncodeBody(int32_t order, uint32_t memory, const uint8_t* input, size_t size,
                       std::vector<uint8_t>& output, uint32_t* restarts) {
  if (!Runnable(order, memory)) RaiseCompressFailed(0, size);
  auto model = std::make_unique<TABSPpmdModel>(order, memory);
  TABSPpmdRangeEncoder coder(output);
  for (size_t i = 0; i < size; ++i) model->EncodeSymbol(coder, input[i]);
  // Symbol -1 marks the end, since the stored data records no length; Flush then writes out what
  // the range coder still holds.
  model->EncodeSymbol(coder, -1);
  coder.Flush();
  if (restarts) *restarts = model->RestartCount();
}

void ABSPpmdDecodeBody(int32_t order, uint32_t memory, const uint8_t* input, size_t size, size_t expected,
                       std::vector<uint8_t>& output, uint32_t* restarts) {
  output.clear();
  if (!Runnable(order, memory)) RaiseDecompressFailed(size, expected);
  auto model = std::make_unique<TABSPpmdModel>(order, memory);
  bool sound = false;
  try {
    TABSPpmdRangeDecoder coder(input, size);
    // The reservation is capped at 4 MB, so a large expected size from a damaged header allocates
    // only as bytes really decode.
    output.reserve(std::min(expected, kMaxReserve));
    int32_t symbol = 0;
    while (output.size() < expected && (symbol = model->DecodeSymbol(coder)) >= 0) output.push_back(uint8_t(symbol));
    // The body is sound only when exactly `expected` bytes came out and the very next symbol is
    // the end marker. With expected 3, an end after 2 bytes leaves symbol negative and fails, and
    // a fourth byte where the end should be fails as well.
    sound = symbol >= 0 && model->DecodeSymbol(coder) < 0;
  } catch (const EABSPpmdDataError&) {
  }
  // Data errors thrown by the coder land here too; the partial output is freed before raising.
  if (!sound) {
    output.clear();
    output.shrink_to_fit();
    RaiseDecompressFailed(size, expected);
  }
  if (restarts) *restarts = model->RestartCount();
}

void ABSPpmdCompress(uint8_t mode, const uint8_t* input, size_t size, std::vector<uint8_t>& output,
                     uint32_t* restarts) {
  output.clear();
  TABSPpmdParameters parameters;
  if (!ABSPpmdModeParameters(mode, parameters)) RaiseCompressFailed(mode, size);
  // Nearly every input fits the first buffer; incompressible data may grow it.
  output.reserve(size + size / 20 + 50);
  // The header word goes in first and the body is appended after it; memory is passed in bytes,
  // the megabytes shifted left by 20.
  output.resize(kABSPpmdHeaderSize);
  le::StoreU32(output.data(), ABSPpmdHeaderWord(parameters));
  ABSPpmdEncodeBody(parameters.ModelOrder, uint32_t(parameters.MemoryMB) << 20, input, size, output, restarts);
}

void ABSPpmdDecompress(const uint8_t* input, size_t size, size_t expected, std::vector<uint8_t>& output,
                       uint32_t* restarts) {
  output.clear();
  TABSPpmdParameters parameters;
  if (size < kABSPpmdHeaderSize || !ABSPpmdParseHeaderWord(le::LoadU32(input), parameters)) {
    RaiseDecompressFailed(size, expected);
  }
  // Failures raised by the body report the body's size without the header, so they are raised
  // again with the whole input size.
  try {
    ABSPpmdDecodeBody(parameters.ModelOrder, uint32_t(parameters.MemoryMB) << 20, input + kABSPpmdHeaderSize,
                      size - kABSPpmdHeaderSize, expected, output, restarts);
  } catch (const EABSException&) {
    // Named with the sizes the caller sees, header included.
    RaiseDecompressFailed(size, expected);
  }
}
