// Database encryption: the eight cipher ids, key derivation from the password with
// RIPEMD-128/256, and the engine's block mode (feedback register from a fixed initial
// vector, a short tail enciphered with E(F)). Page data areas and the password check
// bytes are enciphered in place through EncryptBuffer / DecryptBuffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// A password and the cipher it is meant for.
struct TABSPassword {
  std::string Password;
  uint8_t CipherId = 0;
};

inline constexpr int kABSCipherCount = 8;

// The display name of a cipher id ("Rijndael_128" ...), or "" for an unknown id.
std::string_view ABSCipherName(uint8_t cipherId);

// The cipher block size of an id in bytes (8, 16 or 24), or 0 for an unknown id.
size_t ABSCipherBlockSize(uint8_t cipherId);

// Enciphers / deciphers `length` bytes in place, every buffer starting from the initial
// vector. An unknown id leaves the buffer as it is and succeeds; a failure inside the
// cipher gives false.
bool EncryptBuffer(uint8_t cipherId, uint8_t* buffer, size_t length, std::string_view password);
bool DecryptBuffer(uint8_t cipherId, uint8_t* buffer, size_t length, std::string_view password);

// The key schedule of a (cipher id, password) is made once and kept in a small
// process-wide cache, so that every page does not hash the password anew. This wipes
// that key material; the page manager calls it when it closes an encrypted database.
// A later call with the same password simply derives the key again.
void ABSCipherForgetKey(uint8_t cipherId, std::string_view password);
