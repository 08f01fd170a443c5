// The carry-less range coder under the PPMd model: 32-bit low and range, a byte out
// whenever the top byte of the interval is settled, and the range cut back to the next
// 2^15 boundary when it gets too small to settle, so no carry ever has to travel back
// into bytes already written. Encoder and decoder normalise in lockstep, so the decoder
// never needs more bytes than the encoder wrote (four initial bytes match the four the
// encoder flushes at the end).
//
// The decoder is fed untrusted bytes: it never reads past its input and refuses counts
// outside the interval it was asked to split, throwing EABSPpmdDataError; the buffer
// entry points turn that into the engine's error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

// Coded data that no encoder could have written: too short, or a count out of range.
class EABSPpmdDataError : public std::exception {
 public:
  const char* what() const noexcept override { return "PPMd coded data is damaged"; }
};

class TABSPpmdRangeEncoder {
 public:
  explicit TABSPpmdRangeEncoder(std::vector<uint8_t>& output) : FOutput(output) {}

  // Narrows to [low, high) of a total of `scale`.
  void Encode(uint32_t low, uint32_t high, uint32_t scale);
  // The same with a total of 2^bits.
  void EncodeShift(uint32_t low, uint32_t high, int bits);
  void Normalize();
  // Writes the four bytes that pin the final interval.
  void Flush();

 private:
  std::vector<uint8_t>& FOutput;
  uint32_t FLow = 0;
  uint32_t FRange = 0xFFFFFFFFu;
};

class TABSPpmdRangeDecoder {
 public:
  // Takes the first four bytes of `input`.
  TABSPpmdRangeDecoder(const uint8_t* input, size_t size);

  // The position of the next symbol inside a total of `scale`; the caller then hands
  // the interval that holds it to Decode.
  uint32_t GetCount(uint32_t scale);
  uint32_t GetShiftCount(int bits);
  void Decode(uint32_t low, uint32_t high) {
    FLow += FRange * low;
    FRange *= high - low;
  }
  void Normalize();

 private:
  uint8_t NextByte();

  const uint8_t* FInput;
  size_t FSize;
  size_t FUsed = 0;
  uint32_t FLow = 0;
  uint32_t FCode = 0;
  uint32_t FRange = 0xFFFFFFFFu;
};
