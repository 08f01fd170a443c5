// prune: removes the whitelist entries (table DOZO) whose last hit lies more than a
// number of days in the past, the way grey-listing and auto-whitelist tools age out what
// nobody uses any more. It works through the engine's client components in multi-user
// mode, beside the mail filter service, in short transactions of a few hundred rows, so
// that the service waits at most for one batch; each batch is found again by the date
// condition and every delete checks that condition once more, so an entry the service
// touches meanwhile stays. The reference time comes from the caller (the command passes
// the clock), which lets the boundary be tested exactly.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/types/ABSDateTime.h"

namespace dbtool {

struct PruneOptions {
  std::string File;
  int64_t Days = 0;
  // Only count what would go; the file is opened read-only and left byte for byte.
  bool DryRun = false;
  std::string Password;
};

// Entries removed per transaction by the command.
inline constexpr int32_t kPruneBatchRows = 250;
// The largest --older-than; anything beyond every date the engine stores prunes nothing.
inline constexpr int64_t kMaxPruneDays = 2147483647;

// Called after each committed batch with the entries removed so far.
using PruneBatchEvent = std::function<void(int64_t removed)>;

// The moment an entry's last hit must lie before to be removed: `now` moved back by
// `days` calendar days, the time of day kept (last hits are the service's local date and
// time, and so is `now`). A moment before the first date the engine stores is clamped
// to that date's midnight, which nothing lies before.
TABSDateTime PruneCutoff(const TABSDateTime& now, int64_t days);

// Removes (or, for a dry run, counts) the entries whose DOZO_LASTHIT is before
// PruneCutoff(now, options.Days); an entry exactly at the cutoff, a later one and one
// with no last hit (NULL) stay. Answers the number removed (or that would be removed).
// The engine's errors come as they are; batches committed before a failure stay removed.
int64_t PruneWhitelist(const PruneOptions& options, const TABSDateTime& now, int32_t batchRows = kPruneBatchRows,
                       const PruneBatchEvent& afterBatch = {});

// "removed N entries older than D days" or, for a dry run, "would remove N entries older
// than D days", without a line end.
std::string PruneSummary(const PruneOptions& options, int64_t count);

}  // namespace dbtool
