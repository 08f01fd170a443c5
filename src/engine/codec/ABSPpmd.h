// Buffer compression with PPMd variant G, compression algorithm 3: the mode table that
// gives each compression mode its model order and memory, the 4-byte header word that
// carries the two in front of the coded data, and the two buffer entry points behind
// the compression dispatch (ABSCompression.cpp).
//
// The coded data carries no size of its own but ends with the model's end marker: the
// decoder is told the size to expect and insists that the marker comes right there,
// which is what tells cut, damaged or foreign data from a sound stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct TABSPpmdParameters {
  int32_t ModelOrder = 0;
  int32_t MemoryMB = 0;
};

inline constexpr size_t kABSPpmdHeaderSize = 4;

// The order and memory of compression mode 1..9; false for any other mode.
bool ABSPpmdModeParameters(uint8_t mode, TABSPpmdParameters& parameters) noexcept;
// (order - 1) | ((memory - 1) << 4) | 0x6000: the variant letter's offset from 'A' in
// bits 12..15, as the PPMd format marks its variant.
uint32_t ABSPpmdHeaderWord(const TABSPpmdParameters& parameters) noexcept;
// False for a word that names another variant, an order the model cannot run (below
// 2) or more memory than any mode uses.
bool ABSPpmdParseHeaderWord(uint32_t word, TABSPpmdParameters& parameters) noexcept;

// The coded data without the header word, for an explicit model order (2 to 64) and
// memory in bytes (at least 64 KB). Small memories run out after a few kilobytes,
// which lets tests and fuzzing reach the model restart cheaply. Encoding appends to
// `output`; decoding replaces it and fails like ABSPpmdDecompress. An order or memory
// the model cannot run with is refused with EABSException 10085 (encoding, mode 0) or
// 10087 (decoding).
void ABSPpmdEncodeBody(int32_t order, uint32_t memory, const uint8_t* input, size_t size,
                       std::vector<uint8_t>& output, uint32_t* restarts = nullptr);
void ABSPpmdDecodeBody(int32_t order, uint32_t memory, const uint8_t* input, size_t size, size_t expected,
                       std::vector<uint8_t>& output, uint32_t* restarts = nullptr);

// Replaces `output` with the header word and the coded input. Throws EABSException
// 10085 for a mode outside 1..9. `restarts`, when given, receives how often the model
// ran out of memory and started again.
void ABSPpmdCompress(uint8_t mode, const uint8_t* input, size_t size, std::vector<uint8_t>& output,
                     uint32_t* restarts = nullptr);
// Replaces `output` with the decoded data, exactly `expected` bytes. Throws
// EABSException 10087 (and leaves `output` empty) for a bad header word and for coded
// data that is cut short, damaged, or ends before or after `expected` bytes.
void ABSPpmdDecompress(const uint8_t* input, size_t size, size_t expected, std::vector<uint8_t>& output,
                       uint32_t* restarts = nullptr);
