// Test helpers for the stored definitions: a memory stream holding given bytes (read from
// the start), the bytes a stream holds, and a round trip of one list through a stream.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/codec/ABSMemoryStream.h"

namespace definition_test {

inline void Fill(TABSMemoryStream& stream, const std::vector<uint8_t>& bytes) {
  stream.SetSize(0);
  stream.Write(bytes.data(), int64_t(bytes.size()));
  stream.SetPosition(0);
}

inline std::vector<uint8_t> BytesOf(TABSMemoryStream& stream) {
  return std::vector<uint8_t>(stream.Memory(), stream.Memory() + stream.GetSize());
}

// Saves `from` and loads the bytes into `to`; returns the bytes.
template <class TList>
std::vector<uint8_t> RoundTrip(const TList& from, TList& to) {
  TABSMemoryStream stream;
  from.SaveToStream(stream);
  stream.SetPosition(0);
  to.LoadFromStream(stream);
  return BytesOf(stream);
}

}  // namespace definition_test
