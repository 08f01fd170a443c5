// The filter criteria of the whitelist view: the text to look for, how it must match and
// in which addresses. The filter bar fills it, the view query turns it into conditions,
// and the settings keep the last one across restarts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/types/ABSExcept.h"

class EFilterError : public Exception {
 public:
  using Exception::Exception;
};

// How Expression must match an address.
inline constexpr uint8_t kMatchContains = 0;
inline constexpr uint8_t kMatchExactly = 1;
inline constexpr uint8_t kMatchStartsWith = 2;
inline constexpr uint8_t kMatchEndsWith = 3;

// Which addresses are searched: a set of these flags.
inline constexpr uint8_t kScopeSender = 1;
inline constexpr uint8_t kScopeRecipient = 2;
inline constexpr uint8_t kScopeBoth = kScopeSender | kScopeRecipient;

class TFilter {
 public:
  uint8_t Scope() const noexcept { return FScope; }
  // A filter that searches no address at all could never match: EFilterError "Filter
  // scope must be specified." for 0.
  void SetScope(uint8_t scope);
  std::unique_ptr<TFilter> Copy() const;

  // Empty: no filter.
  std::string Expression;
  uint8_t MatchOption = kMatchStartsWith;

 private:
  uint8_t FScope = kScopeBoth;
};
