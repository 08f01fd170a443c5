// The range coder's arithmetic. The order of the divisions and multiplications is part
// of the coded format: the decoder must truncate exactly where the encoder did.
#include "engine/codec/ABSPpmdRangeCoder.h"

#include <stdexcept>

namespace {

constexpr uint32_t kTop = 1u << 24;
constexpr uint32_t kBottom = 1u << 15;

// True while the coder must shift a byte out (or in): the top byte of the interval is
// settled, or the range is too small, in which case it is first cut to the next
// kBottom boundary so that the top byte becomes settled.
bool MustShift(uint32_t low, uint32_t& range) {
  if ((low ^ (low + range)) < kTop) return true;
  if (range >= kBottom) return false;
  range = (0u - low) & (kBottom - 1);
  return true;
}

}  // namespace

void TABSPpmdRangeEncoder::Encode(uint32_t low, uint32_t high, uint32_t scale) {
  FRange /= scale;
  // The model keeps every total below the smallest normalised range; a zero here would
  // mean it did not, and the output would be undecodable.
  if (FRange == 0) throw std::logic_error("PPMd total exceeds the coder range");
  FLow += low * FRange;
  FRange *= high - low;
}

void TABSPpmdRangeEncoder::EncodeShift(uint32_t low, uint32_t high, int bits) {
  FRange >>= bits;
  FLow += low * FRange;
  FRange *= high - low;
}

void TABSPpmdRangeEncoder::Normalize() {
  while (MustShift(FLow, FRange)) {
    FOutput.push_back(uint8_t(FLow >> 24));
    FRange <<= 8;
    FLow <<= 8;
  }
}

void TABSPpmdRangeEncoder::Flush() {
  for (int i = 0; i < 4; ++i) {
    FOutput.push_back(uint8_t(FLow >> 24));
    FLow <<= 8;
  }
}

TABSPpmdRangeDecoder::TABSPpmdRangeDecoder(const uint8_t* input, size_t size) : FInput(input), FSize(size) {
  for (int i = 0; i < 4; ++i) FCode = (FCode << 8) | NextByte();
}

uint8_t TABSPpmdRangeDecoder::NextByte() {
  if (FUsed == FSize) throw EABSPpmdDataError();
  return FInput[FUsed++];
}

uint32_t TABSPpmdRangeDecoder::GetCount(uint32_t scale) {
  FRange /= scale;
  if (FRange == 0) throw EABSPpmdDataError();
  const uint32_t count = (FCode - FLow) / FRange;
  if (count >= scale) throw EABSPpmdDataError();
  return count;
}

uint32_t TABSPpmdRangeDecoder::GetShiftCount(int bits) {
  FRange >>= bits;
  if (FRange == 0) throw EABSPpmdDataError();
  const uint32_t count = (FCode - FLow) / FRange;
  if (count >> bits) throw EABSPpmdDataError();
  return count;
}

void TABSPpmdRangeDecoder::Normalize() {
  while (MustShift(FLow, FRange)) {
    FCode = (FCode << 8) | NextByte();
    FRange <<= 8;
    FLow <<= 8;
  }
}
