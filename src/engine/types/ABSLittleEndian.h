// The one codec for every stored integer and real: all fields of the database file, its
// pages, streams and keys are little-endian and are read and written only through these
// helpers, never by casting a struct onto bytes. The helpers work on unaligned memory.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

// The supported hosts are little-endian, so the helpers only copy; a big-endian port
// would swap here and nowhere else.
static_assert(std::endian::native == std::endian::little, "little-endian host expected");

namespace le {

template <class T>
inline T Load(const void* p) noexcept {
  static_assert(std::is_trivially_copyable_v<T>);
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class T>
inline void Store(void* p, T v) noexcept {
  static_assert(std::is_trivially_copyable_v<T>);
  std::memcpy(p, &v, sizeof v);
}

inline int8_t LoadI8(const void* p) noexcept { return Load<int8_t>(p); }
inline uint8_t LoadU8(const void* p) noexcept { return Load<uint8_t>(p); }
inline int16_t LoadI16(const void* p) noexcept { return Load<int16_t>(p); }
inline uint16_t LoadU16(const void* p) noexcept { return Load<uint16_t>(p); }
inline int32_t LoadI32(const void* p) noexcept { return Load<int32_t>(p); }
inline uint32_t LoadU32(const void* p) noexcept { return Load<uint32_t>(p); }
inline int64_t LoadI64(const void* p) noexcept { return Load<int64_t>(p); }
inline uint64_t LoadU64(const void* p) noexcept { return Load<uint64_t>(p); }
inline float LoadF32(const void* p) noexcept { return std::bit_cast<float>(Load<uint32_t>(p)); }
inline double LoadF64(const void* p) noexcept { return std::bit_cast<double>(Load<uint64_t>(p)); }

inline void StoreI8(void* p, int8_t v) noexcept { Store(p, v); }
inline void StoreU8(void* p, uint8_t v) noexcept { Store(p, v); }
inline void StoreI16(void* p, int16_t v) noexcept { Store(p, v); }
inline void StoreU16(void* p, uint16_t v) noexcept { Store(p, v); }
inline void StoreI32(void* p, int32_t v) noexcept { Store(p, v); }
inline void StoreU32(void* p, uint32_t v) noexcept { Store(p, v); }
inline void StoreI64(void* p, int64_t v) noexcept { Store(p, v); }
inline void StoreU64(void* p, uint64_t v) noexcept { Store(p, v); }
inline void StoreF32(void* p, float v) noexcept { Store(p, std::bit_cast<uint32_t>(v)); }
inline void StoreF64(void* p, double v) noexcept { Store(p, std::bit_cast<uint64_t>(v)); }

}  // namespace le
