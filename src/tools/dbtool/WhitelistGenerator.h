// The rows of a generated whitelist: sender/recipient pairs as the mail filter service
// stores them (lower case; some senders with a routing prefix ending in ":", some at a
// domain literal in brackets) with last hits spread over several years.
//
// Row i is a pure function of the seed and i, so a whitelist can be written in batches,
// regenerated for a check, and reasoned about in tests. Pairs are distinct by
// construction: every sender id has its own local part, and each sender's recipients come
// from disjoint ranges of the recipient pool.
#pragma once

#include <cstdint>
#include <string>

#include "engine/types/ABSDateTime.h"

namespace dbtool {

struct WhitelistRow {
  std::string Sender;
  std::string Recipient;
  TABSDateTime LastHit;
};

class WhitelistGenerator {
 public:
  // The shortest column size that every generated address fits.
  static constexpr int32_t kMinAddressSize = 24;
  // Recipients per sender; each one is drawn from its own third of the pool.
  static constexpr int64_t kRecipientsPerSender = 3;

  // `addressSize` is the column size in characters (at least kMinAddressSize); longer
  // addresses fall back to shorter forms so that none is ever cut.
  WhitelistGenerator(uint64_t seed, int32_t addressSize, bool mixedCase);

  WhitelistRow Row(int64_t index) const;

 private:
  std::string Sender(int64_t senderID) const;
  std::string Recipient(int64_t recipientID) const;
  void ApplyCase(std::string& address, uint64_t hash) const;
  uint64_t Hash(int64_t value, uint64_t salt) const;

  uint64_t FSeed;
  int32_t FAddressSize;
  bool FMixedCase;
};

}  // namespace dbtool
