// The engine's checksum: the raw CRC-32 register (reflected polynomial 0xEDB88320)
// started at 0 and never inverted. Page data, the password check block and compressed
// blocks all carry it, so it must not be swapped for the usual inverted CRC-32.
#pragma once

#include <cstddef>
#include <cstdint>

// Continues the register `crc` over `length` bytes; start with 0.
uint32_t ABSCrc32(const void* data, size_t length, uint32_t crc = 0) noexcept;
