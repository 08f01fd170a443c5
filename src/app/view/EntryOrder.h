// The order of the whitelist view's rows: by the sort column first, then by sender,
// recipient and last hit, so that rows equal in the sort column still come in a fixed
// order. The model sorts with it; no widgets involved.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/view/DozoList.h"

// Ordinal, with only the ASCII letters folded (a..z compare as A..Z; every other byte by
// its value, so "\xe4" and "\xc4" differ). The difference at the first differing byte,
// else the difference in length: negative, zero or positive.
int32_t CompareAsciiText(std::string_view a, std::string_view b);

// Column 0 sender, 1 recipient, 2 last hit, any other none; ties go on by sender,
// recipient, then last hit (later is greater). Negative, zero or positive.
int32_t CompareEntries(const TDozoEntry& e1, const TDozoEntry& e2, int32_t column);
