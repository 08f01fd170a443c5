// The filter criteria of the whitelist view: the text to look for, how it must match and
// in which addresses, and optionally a time before which an entry must have been seen
// last. The filter bar fills the text criteria, the window's "not seen for" command the
// time; the view query turns them into conditions, and the settings keep the last text
// criteria across restarts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/types/ABSDateTime.h"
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
  // Only entries last seen before this date-time (days since 30 December 1899, the
  // fraction the time of day, as TDozoEntry's LastHit); 0: no such bound.
  double NotSeenBefore = 0;

 private:
  uint8_t FScope = kScopeBoth;
};

// The local date and time now, from the clock the engine's CURRENT_TIMESTAMP reads.
TABSDateTime LocalNow();
// The NotSeenBefore of "not seen for more than `days` days": the same time of day,
// `days` calendar days before `now`. Counted in day numbers, as the fractional form runs
// backwards before 1899.
double NotSeenBound(const TABSDateTime& now, int32_t days);
