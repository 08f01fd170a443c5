// The fixed regions at the start of a database file, shared byte for byte with every
// other program that opens the same file: the 76-byte main header, the 280-byte
// encryption block with the password check bytes, the 20-byte lock area whose bytes are
// locked (never read) to take turns, and the object-id counter. Pages follow them.
//
// Each region is decoded into a plain value and encoded back through the little-endian
// helpers; the disk page manager keeps one in-memory copy of each. The 40-byte header of
// every page is described with the page itself (ABSPage.h).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

inline constexpr std::string_view kABSSignature = "VUD0ERAVODERUDOZ";
inline constexpr int32_t kABSSignatureSize = 16;

inline constexpr int16_t kABSMainHeaderSize = 76;
inline constexpr int16_t kABSEncryptionBlockSize = 280;
inline constexpr int16_t kABSLockAreaSize = 20;
inline constexpr int32_t kABSObjectIdCounterSize = 4;
inline constexpr int32_t kABSCheckBytesSize = 256;

inline constexpr double kABSFormatVersion = 4.87;
// Files written before this version use the old format and need conversion.
inline constexpr double kABSOldFormatLimit = 2.99;

inline constexpr uint8_t kABSFileStateWriting = 1;
inline constexpr uint8_t kABSFileStateConsistent = 2;
inline constexpr uint8_t kABSEncryptedMark = 0xFF;

// Offsets of the lock bytes inside the lock area.
inline constexpr int32_t kABSTablesLockByte = 3;
inline constexpr int32_t kABSDatabaseLockByte = 4;

struct TABSDatabaseHeader {
  std::array<char, 16> Signature{};
  int16_t HeaderSize = kABSMainHeaderSize;
  double Version = kABSFormatVersion;
  uint16_t PageSize = 0;
  uint16_t PageCountInExtent = 0;
  int32_t TotalPageCount = 0;
  int32_t HighestUsedPage = -1;
  int32_t HeaderChangeCount = 0;
  uint8_t FileState = kABSFileStateConsistent;
  uint8_t Encrypted = 0;

  // The header of a new file: signature, size, current version, no pages.
  static TABSDatabaseHeader Initial();
  std::string_view SignatureText() const;
  bool HasSignature() const { return SignatureText() == kABSSignature; }

  // bytes points at kABSMainHeaderSize bytes; reserved bytes are written as zero.
  void Load(const uint8_t* bytes);
  void Store(uint8_t* bytes) const;
};

struct TABSEncryptionBlock {
  int16_t BlockSize = kABSEncryptionBlockSize;
  uint8_t CipherId = 0;
  std::array<uint8_t, kABSCheckBytesSize> CheckBytes{};
  uint32_t CheckCrc = 0;

  void Load(const uint8_t* bytes);
  void Store(uint8_t* bytes) const;
};

struct TABSLockArea {
  int16_t AreaSize = kABSLockAreaSize;

  void Load(const uint8_t* bytes);
  void Store(uint8_t* bytes) const;
};
