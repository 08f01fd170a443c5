// Whole-buffer compression: the algorithm and mode numbers stored with field definitions
// and internal files, and the two entry points every compressed store goes through
// (table metadata files, and each block of a TABSCompressedBLOBStream).
//
// Each algorithm is a pair of functions in one dispatch table in ABSCompression.cpp, so
// adding a coder touches that table only, never the streams above it. Failures are
// reported as false; the callers turn them into their own coded exceptions.
#pragma once

#include <cstdint>
#include <vector>

inline constexpr uint8_t kABSCompressionNone = 0;
inline constexpr uint8_t kABSCompressionZlib = 1;
inline constexpr uint8_t kABSCompressionBzip2 = 2;
inline constexpr uint8_t kABSCompressionPpmd = 3;

// The uncompressed bytes per BLOB block when a field definition gives none: stronger
// modes get larger blocks so that the stronger coders see larger inputs.
int32_t ABSDefaultBlobBlockSize(uint8_t compressionMode) noexcept;

// Compresses inSize bytes with the algorithm at the given mode (zlib level, bzip2 block
// size in 100 000-byte units, PPMd order and memory from its mode table) into `output`,
// whose size is then the compressed size.
// False for algorithm 0, an unknown or not yet available algorithm, an empty input, an
// invalid mode or any failure inside the coder.
bool CompressBuffer(uint8_t algorithm, uint8_t mode, const void* input, int64_t inSize,
                    std::vector<uint8_t>& output);

// Decodes inSize bytes into `output`. On entry outSize is the size the caller expects,
// and also the most it accepts: a stream that would decode to more fails, so corrupt
// input can never make this allocate beyond what the caller asked for. On success
// outSize is the decoded size (which may be below the expectation; callers that know
// the exact size compare). PPMd data records no size of its own, so for it the
// expectation is the size, and a stream that ends elsewhere fails. False for algorithm 0, unknown algorithms, a negative bound,
// damaged or truncated input.
bool DecompressBuffer(uint8_t algorithm, const void* input, int64_t inSize, int64_t& outSize,
                      std::vector<uint8_t>& output);
