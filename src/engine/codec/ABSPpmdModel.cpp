// The model's records live in the sub-allocator's memory as packed little-endian bytes:
//
//   symbol state (6 bytes):  symbol u8, frequency u8, successor u32
//   context (12 bytes):      symbol count u16, total frequency u16, states u32,
//                            suffix u32
//
// A context with one symbol keeps that symbol's state in place of its total frequency
// and state list (bytes 2..7). A successor is a context, none, or a placeholder: a
// context-sized unit with symbol count 0 that stands for a context not built yet. The
// symbols added in one step share one placeholder; the next step records in it the
// symbol that followed and links it to its own placeholder, so the placeholders spell
// out what came next, one unit per step taken below the top order. Built from later, a
// placeholder gives the new context's only symbol and that symbol's successor; the
// context at the top order is built in the placeholder's own unit.
//
// A Side is the one thing that differs between encoding and decoding: the encoder knows
// its symbol and tests states against it; the decoder asks the range decoder where in
// the interval the coded value lies and tests states against that. Everything else
// (statistics, masking, updates) is shared, which is what keeps the two in step.
#include "engine/codec/ABSPpmdModel.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

#include "engine/codec/ABSPpmdRangeCoder.h"
#include "engine/types/ABSLittleEndian.h"

namespace {

constexpr uint32_t kStateSize = 6;
constexpr uint32_t kIntervalBits = 7;
constexpr uint32_t kPeriodBits = 7;
constexpr int kTotalBits = kIntervalBits + kPeriodBits;
constexpr uint32_t kInterval = 1u << kIntervalBits;
constexpr uint32_t kBinScale = 1u << kTotalBits;
constexpr uint32_t kMaxFreq = 124;

// Symbol states.
uint8_t& Symbol(uint8_t* s) { return s[0]; }
uint8_t& Freq(uint8_t* s) { return s[1]; }
uint32_t Successor(const uint8_t* s) { return le::LoadU32(s + 2); }
void SetSuccessor(uint8_t* s, uint32_t v) { le::StoreU32(s + 2, v); }
void SwapStates(uint8_t* a, uint8_t* b) {
  uint8_t t[kStateSize];
  std::memcpy(t, a, kStateSize);
  std::memcpy(a, b, kStateSize);
  std::memcpy(b, t, kStateSize);
}

// Contexts.
uint32_t NumStats(const uint8_t* c) { return le::LoadU16(c); }
void SetNumStats(uint8_t* c, uint32_t v) { le::StoreU16(c, uint16_t(v)); }
uint32_t SummFreq(const uint8_t* c) { return le::LoadU16(c + 2); }
void SetSummFreq(uint8_t* c, uint32_t v) { le::StoreU16(c + 2, uint16_t(v)); }
uint32_t Stats(const uint8_t* c) { return le::LoadU32(c + 4); }
void SetStats(uint8_t* c, uint32_t v) { le::StoreU32(c + 4, v); }
uint32_t Suffix(const uint8_t* c) { return le::LoadU32(c + 8); }
void SetSuffix(uint8_t* c, uint32_t v) { le::StoreU32(c + 8, v); }
uint8_t* OneState(uint8_t* c) { return c + 2; }

// The rounded adaptation step of a binary context's probability.
uint32_t BinMean(uint32_t summ) { return (summ + (1u << (kPeriodBits - 2))) >> kPeriodBits; }

// The suffix cap of the frequency bump a symbol gets in the suffix of the context it
// was found in.
constexpr uint32_t kSuffixBumpCap = 7 * kMaxFreq / 8;

// The SEE class of a context by how many symbols are still unmasked: one class each for
// 1 to 4, then classes of two symbols up to 12, of four up to 44 and of eight beyond,
// 43 classes in all.
constexpr std::array<uint8_t, 256> MakeNumStatsToIndex() {
  std::array<uint8_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    const uint32_t row = i < 4 ? i : i < 12 ? 4 + (i - 4) / 2 : i < 44 ? 8 + (i - 12) / 4 : 16 + (i - 44) / 8;
    t[i] = uint8_t(row);
  }
  return t;
}
constexpr auto kNS2Indx = MakeNumStatsToIndex();
static_assert(kNS2Indx[255] < TABSPpmdModel::kSeeRows);

// The suffix size part of a binary context's table column: one pair of columns each for
// suffixes of 1 to 6 symbols, one for 7 to 50 and one for more.
constexpr uint32_t NumStatsToBinIndex(uint32_t numStats) {
  return numStats <= 6 ? 2 * (numStats - 1) : numStats <= 50 ? 12 : 14;
}

// Initial escape frequency of a context that grows out of a binary one, by the binary
// context's escape estimate.
constexpr uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};
// The starting escape estimate of each binary table column, by suffix size and previous
// outcome (even columns after an escape, odd ones after a success).
constexpr uint16_t kInitBinEsc[TABSPpmdModel::kBinColumns] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x5FFA, 0x5545,
                                                               0x63D1, 0x5D9D, 0x64A1, 0x5ABC, 0x6632, 0x6051,
                                                               0x68F6, 0x549B, 0x6BCA, 0x48B9};

// The encoder's Side: it knows the symbol; a negative one is the end marker, which no
// state matches, so every context escapes.
class TEncodeSide {
 public:
  TEncodeSide(TABSPpmdRangeEncoder& coder, int32_t symbol) : FCoder(coder), FSymbol(symbol) {}
  void Begin(uint32_t) {}
  bool Is(uint8_t* state, uint32_t) const { return Symbol(state) == FSymbol; }
  void Code(uint32_t low, uint32_t high, uint32_t scale) { FCoder.Encode(low, high, scale); }
  bool IsBinary(uint8_t* state, uint32_t) const { return Symbol(state) == FSymbol; }
  void CodeBinary(uint32_t low, uint32_t high) { FCoder.EncodeShift(low, high, kTotalBits); }
  void Normalize() { FCoder.Normalize(); }

 private:
  TABSPpmdRangeEncoder& FCoder;
  int32_t FSymbol;
};

// The decoder's Side: the state whose interval holds the coded count is the symbol.
// Begin is called once per context with the total, before the states are tested in
// order of their cumulative frequencies (Is gets the top of each state's interval).
class TDecodeSide {
 public:
  explicit TDecodeSide(TABSPpmdRangeDecoder& coder) : FCoder(coder) {}
  void Begin(uint32_t scale) { FCount = FCoder.GetCount(scale); }
  bool Is(uint8_t*, uint32_t high) const { return FCount < high; }
  void Code(uint32_t low, uint32_t high, uint32_t) { FCoder.Decode(low, high); }
  bool IsBinary(uint8_t*, uint32_t bound) { return FCoder.GetShiftCount(kTotalBits) < bound; }
  void CodeBinary(uint32_t low, uint32_t high) { FCoder.Decode(low, high); }
  void Normalize() { FCoder.Normalize(); }

 private:
  TABSPpmdRangeDecoder& FCoder;
  uint32_t FCount = 0;
};

}  // namespace

void TABSPpmdModel::TSee::Init(uint32_t value) {
  Shift = kPeriodBits - 4;
  Summ = uint16_t(value << Shift);
  Count = 3;
}

uint32_t TABSPpmdModel::TSee::Mean() {
  const uint32_t mean = uint32_t(Summ >> Shift);
  Summ = uint16_t(Summ - mean);
  return mean + (mean == 0);
}

void TABSPpmdModel::TSee::Update() {
  if (Shift < kPeriodBits && --Count == 0) {
    Summ = uint16_t(Summ + Summ);
    Count = uint8_t(3 << Shift++);
  }
}

uint32_t TABSPpmdModel::MinMemory(int32_t) noexcept { return 1u << 16; }

TABSPpmdModel::TABSPpmdModel(int32_t maxOrder, uint32_t memory)
    : FAllocator(memory >= MinMemory(maxOrder) ? memory : throw std::invalid_argument("PPMd memory too small")),
      FHeap(FAllocator.Heap()),
      FMaxOrder(maxOrder >= kMinOrder && maxOrder <= kMaxOrder ? maxOrder
                                                               : throw std::invalid_argument("PPMd order")) {
  FDummySee.Shift = kPeriodBits;
  RestartModel();
}

// The root holds every byte once; above it hangs the NUL chain: one context per order
// 1 to MaxOrder - 1, each holding NUL once and leading to the next, the top one's NUL
// leading to a placeholder, which will record the first byte. Coding starts in the top
// context, one order below the maximum.
void TABSPpmdModel::RestartModel() {
  std::memset(FCharMask, 0, sizeof FCharMask);
  FAllocator.Init();
  const uint32_t rootOffset = FAllocator.AllocContext();
  uint8_t* root = Ptr(rootOffset);
  SetSuffix(root, 0);
  SetNumStats(root, 256);
  SetSummFreq(root, 257);
  const uint32_t stats = FAllocator.AllocUnits(256 / 2);
  SetStats(root, stats);
  for (uint32_t i = 0; i < 256; ++i) {
    uint8_t* s = Ptr(stats + i * kStateSize);
    Symbol(s) = uint8_t(i);
    Freq(s) = 1;
    SetSuccessor(s, 0);
  }
  uint32_t parent = rootOffset;
  uint8_t* nul = Ptr(stats);
  for (int32_t order = 1; order < FMaxOrder; ++order) {
    const uint32_t child = CreateChild(parent, nul, 0, 1, 0);
    nul = OneState(Ptr(child));
    parent = child;
  }
  FPending = NewPlaceholder();
  SetSuccessor(nul, FPending);
  FMinContext = FMaxContext = parent;
  FOrderFall = 1;
  FFoundState = nullptr;
  FPrevSuccess = 0;
  for (uint32_t i = 0; i < kBinRows; ++i) {
    for (uint32_t k = 0; k < kBinColumns; ++k) FBinSumm[i][k] = uint16_t(kBinScale - kInitBinEsc[k] / (i + 2));
  }
  for (uint32_t i = 0; i < kSeeRows; ++i) {
    for (TSee& see : FSee[i]) see.Init(4 * i + 10);
  }
}

void TABSPpmdModel::ClearMask() {
  FEscCount = 1;
  std::memset(FCharMask, 0, sizeof FCharMask);
}

void TABSPpmdModel::EncodeSymbol(TABSPpmdRangeEncoder& coder, int32_t symbol) {
  TEncodeSide side(coder, symbol);
  CodeStep(side);
}

int32_t TABSPpmdModel::DecodeSymbol(TABSPpmdRangeDecoder& coder) {
  TDecodeSide side(coder);
  return CodeStep(side);
}

// One symbol: the current context, then escapes to shorter contexts (skipping those
// whose symbols are all masked) until one holds it, or the end when none does.
template <class Side>
int32_t TABSPpmdModel::CodeStep(Side& side) {
  if (NumStats(Ptr(FMinContext)) != 1) {
    CodeSymbol1(side);
  } else {
    CodeBinSymbol(side);
  }
  while (!FFoundState) {
    side.Normalize();
    do {
      ++FOrderFall;
      FMinContext = Suffix(Ptr(FMinContext));
      if (!FMinContext) return -1;
    } while (NumStats(Ptr(FMinContext)) == FNumMasked);
    CodeSymbol2(side);
  }
  const int32_t symbol = Symbol(FFoundState);
  const uint32_t successor = Successor(FFoundState);
  if (FOrderFall == 0 && IsBuilt(successor)) {
    FMinContext = FMaxContext = successor;
  } else {
    UpdateModel();
    if (FEscCount == 0) ClearMask();
  }
  side.Normalize();
  return symbol;
}

// A context with several symbols, none masked.
template <class Side>
void TABSPpmdModel::CodeSymbol1(Side& side) {
  uint8_t* context = Ptr(FMinContext);
  uint8_t* s = Ptr(Stats(context));
  const uint32_t scale = SummFreq(context);
  side.Begin(scale);
  uint32_t high = Freq(s);
  if (side.Is(s, high)) {
    side.Code(0, high, scale);
    FPrevSuccess = 2 * high > scale;
    FFoundState = s;
    Freq(s) = uint8_t(high + 4);
    SetSummFreq(context, scale + 4);
    if (high + 4 > kMaxFreq) Rescale(context);
    return;
  }
  FPrevSuccess = 0;
  const uint32_t count = NumStats(context);
  for (uint32_t i = 1; i < count; ++i) {
    s += kStateSize;
    const uint32_t low = high;
    high += Freq(s);
    if (side.Is(s, high)) {
      side.Code(low, high, scale);
      Update1(context, s);
      return;
    }
  }
  side.Code(high, scale, scale);
  for (uint32_t i = 0; i < count; ++i, s -= kStateSize) FCharMask[Symbol(s)] = FEscCount;
  FNumMasked = count;
  FFoundState = nullptr;
}

// A context entered after an escape: the masked symbols are left out and the escape
// frequency comes from its SEE class.
template <class Side>
void TABSPpmdModel::CodeSymbol2(Side& side) {
  uint8_t* context = Ptr(FMinContext);
  const uint32_t count = NumStats(context);
  const uint32_t unmasked = count - FNumMasked;
  uint32_t scale = 0;
  TSee* see = MakeEscFreq2(context, unmasked, scale);
  uint8_t* candidates[256];
  uint8_t* s = Ptr(Stats(context)) - kStateSize;
  uint32_t total = 0;
  for (uint32_t i = 0; i < unmasked; ++i) {
    do {
      s += kStateSize;
    } while (FCharMask[Symbol(s)] == FEscCount);
    total += Freq(s);
    candidates[i] = s;
  }
  scale += total;
  side.Begin(scale);
  uint32_t low = 0;
  for (uint32_t i = 0; i < unmasked; ++i) {
    const uint32_t high = low + Freq(candidates[i]);
    if (side.Is(candidates[i], high)) {
      side.Code(low, high, scale);
      see->Update();
      Update2(context, candidates[i]);
      return;
    }
    low = high;
  }
  side.Code(total, scale, scale);
  for (uint32_t i = 0; i < unmasked; ++i) FCharMask[Symbol(candidates[i])] = FEscCount;
  see->Summ = uint16_t(see->Summ + scale);
  FNumMasked = count;
}

// A context with one symbol: its probability comes from the binary table.
template <class Side>
void TABSPpmdModel::CodeBinSymbol(Side& side) {
  uint8_t* context = Ptr(FMinContext);
  uint8_t* rs = OneState(context);
  uint16_t& bs = FBinSumm[Freq(rs) - 1][FPrevSuccess + NumStatsToBinIndex(NumStats(Ptr(Suffix(context))))];
  if (side.IsBinary(rs, bs)) {
    side.CodeBinary(0, bs);
    FFoundState = rs;
    Freq(rs) = uint8_t(Freq(rs) + (Freq(rs) < 128));
    bs = uint16_t(bs + kInterval - BinMean(bs));
    FPrevSuccess = 1;
  } else {
    side.CodeBinary(bs, kBinScale);
    bs = uint16_t(bs - BinMean(bs));
    FInitEsc = kExpEscape[bs >> 10];
    FNumMasked = 1;
    FCharMask[Symbol(rs)] = FEscCount;
    FPrevSuccess = 0;
    FFoundState = nullptr;
  }
}

TABSPpmdModel::TSee* TABSPpmdModel::MakeEscFreq2(uint8_t* context, uint32_t unmasked, uint32_t& scale) {
  const uint32_t count = NumStats(context);
  if (count == 256) {
    scale = 1;
    return &FDummySee;
  }
  // Signed: a suffix that lost symbols in a rescale may hold fewer than the context.
  const int32_t suffixExtra = int32_t(NumStats(Ptr(Suffix(context)))) - int32_t(count);
  TSee* see = &FSee[kNS2Indx[unmasked - 1]][(int32_t(unmasked) < suffixExtra) + 2 * (SummFreq(context) < 11 * count) +
                                             4 * (FNumMasked > unmasked)];
  scale = see->Mean();
  return see;
}

void TABSPpmdModel::Update1(uint8_t* context, uint8_t* state) {
  FFoundState = state;
  Freq(state) = uint8_t(Freq(state) + 4);
  SetSummFreq(context, SummFreq(context) + 4);
  uint8_t* before = state - kStateSize;
  if (Freq(state) > Freq(before)) {
    SwapStates(state, before);
    FFoundState = before;
    if (Freq(before) > kMaxFreq) Rescale(context);
  }
}

void TABSPpmdModel::Update2(uint8_t* context, uint8_t* state) {
  FFoundState = state;
  Freq(state) = uint8_t(Freq(state) + 4);
  SetSummFreq(context, SummFreq(context) + 4);
  if (Freq(state) > kMaxFreq) Rescale(context);
  ++FEscCount;
}

// Halves every frequency (keeping some weight while the model is below its top order),
// moves the found symbol to the front, keeps the list sorted and drops symbols that
// fall to zero, turning the context binary when only one is left.
void TABSPpmdModel::Rescale(uint8_t* context) {
  const uint32_t oldCount = NumStats(context);
  uint8_t* const stats = Ptr(Stats(context));
  for (uint8_t* p = FFoundState; p != stats; p -= kStateSize) SwapStates(p, p - kStateSize);
  Freq(stats) = uint8_t(Freq(stats) + 4);
  SetSummFreq(context, SummFreq(context) + 4);
  int32_t escFreq = int32_t(SummFreq(context)) - Freq(stats);
  const uint32_t adder = FOrderFall != 0;
  Freq(stats) = uint8_t((Freq(stats) + adder) >> 1);
  uint32_t summ = Freq(stats);
  uint8_t* p = stats;
  for (uint32_t i = oldCount - 1; i > 0; --i) {
    p += kStateSize;
    escFreq -= Freq(p);
    Freq(p) = uint8_t((Freq(p) + adder) >> 1);
    summ += Freq(p);
    if (Freq(p) > Freq(p - kStateSize)) {
      uint8_t saved[kStateSize];
      std::memcpy(saved, p, kStateSize);
      uint8_t* at = p;
      do {
        std::memcpy(at, at - kStateSize, kStateSize);
        at -= kStateSize;
      } while (at != stats && Freq(saved) > Freq(at - kStateSize));
      std::memcpy(at, saved, kStateSize);
    }
  }
  if (Freq(p) == 0) {
    uint32_t zeros = 0;
    do {
      ++zeros;
      p -= kStateSize;
    } while (Freq(p) == 0);
    escFreq += int32_t(zeros);
    SetNumStats(context, oldCount - zeros);
    if (oldCount - zeros == 1) {
      uint8_t last[kStateSize];
      std::memcpy(last, stats, kStateSize);
      do {
        Freq(last) = uint8_t(Freq(last) - (Freq(last) >> 1));
        escFreq >>= 1;
      } while (escFreq > 1);
      FAllocator.FreeUnits(Stats(context), (oldCount + 1) >> 1);
      FFoundState = OneState(context);
      std::memcpy(FFoundState, last, kStateSize);
      return;
    }
  }
  escFreq -= escFreq >> 1;
  SetSummFreq(context, summ + uint32_t(escFreq));
  const uint32_t oldUnits = (oldCount + 1) >> 1, newUnits = (NumStats(context) + 1) >> 1;
  if (oldUnits != newUnits) SetStats(context, FAllocator.ShrinkUnits(Stats(context), oldUnits, newUnits));
  FFoundState = Ptr(Stats(context));
}

uint32_t TABSPpmdModel::NewPlaceholder() {
  const uint32_t cell = FAllocator.AllocContext();
  if (cell) std::memset(Ptr(cell), 0, TABSPpmdSubAllocator::kUnitSize);
  return cell;
}

uint32_t TABSPpmdModel::CreateChild(uint32_t parent, uint8_t* state, uint8_t symbol, uint8_t freq, uint32_t successor) {
  const uint32_t child = FAllocator.AllocContext();
  if (!child) return 0;
  uint8_t* c = Ptr(child);
  SetNumStats(c, 1);
  uint8_t* one = OneState(c);
  Symbol(one) = symbol;
  Freq(one) = freq;
  SetSuccessor(one, successor);
  SetSuffix(c, parent);
  SetSuccessor(state, child);
  return child;
}

// Builds the contexts that the found symbol leads to, from the shortest suffix whose
// successor is already a real context up to the current order; each new context starts
// binary with the symbol the placeholder recorded. When the new context is at the top
// order (the model climbs back there with it), it is built in the placeholder's own
// unit instead of a new one; the coded format depends on that, as it decides where the
// memory runs out and the model restarts. 0 when the memory ran out.
uint32_t TABSPpmdModel::CreateSuccessors(bool skip, uint8_t* suffixState) {
  const uint32_t upBranch = Successor(FFoundState);
  const uint8_t symbol = Symbol(FFoundState);
  uint8_t* chain[kMaxOrder];
  uint32_t depth = 0;
  uint32_t pc = FMinContext;
  uint8_t* p = suffixState;
  if (!skip) chain[depth++] = FFoundState;
  bool walk = Suffix(Ptr(pc)) != 0;
  while (walk) {
    pc = Suffix(Ptr(pc));
    if (!p) {
      uint8_t* c = Ptr(pc);
      if (NumStats(c) != 1) {
        p = Ptr(Stats(c));
        while (Symbol(p) != symbol) p += kStateSize;
      } else {
        p = OneState(c);
      }
    }
    if (Successor(p) != upBranch) {
      pc = Successor(p);
      break;
    }
    if (depth == kMaxOrder) return 0;
    chain[depth++] = p;
    p = nullptr;
    walk = Suffix(Ptr(pc)) != 0;
  }
  // Only a real context can become the current one.
  if (depth == 0) return IsBuilt(pc) ? pc : 0;
  // Nothing recorded to build from, or a stop that is not a real context: neither comes
  // from a sound model.
  if (!upBranch || !IsBuilt(pc)) return 0;
  uint8_t* const up = OneState(Ptr(upBranch));
  const uint8_t upSymbol = Symbol(up);
  const uint32_t upNext = Successor(up);
  uint8_t upFreq;
  uint8_t* c = Ptr(pc);
  if (NumStats(c) != 1) {
    uint8_t* s = Ptr(Stats(c));
    while (Symbol(s) != upSymbol) s += kStateSize;
    const uint32_t cf = Freq(s) - 1u;
    const uint32_t s0 = SummFreq(c) - NumStats(c) - cf;
    upFreq = uint8_t(1 + (2 * cf <= s0 ? (5 * cf > s0) : (2 * cf + 3 * s0 - 1) / std::max(2 * s0, 1u)));
  } else {
    upFreq = Freq(OneState(c));
  }
  const bool inPlace = FOrderFall <= 1;
  for (; depth > 1 || (depth == 1 && !inPlace); --depth) {
    pc = CreateChild(pc, chain[depth - 1], upSymbol, upFreq, upNext);
    if (!pc) return 0;
  }
  if (depth == 1) {
    uint8_t* cell = Ptr(upBranch);
    SetNumStats(cell, 1);
    Freq(up) = upFreq;
    SetSuffix(cell, pc);
    SetSuccessor(chain[0], upBranch);
    pc = upBranch;
  }
  return pc;
}

// After a symbol: strengthen it in the suffix, build the successor contexts, and add it
// to every context from the longest one down to the one where it was found.
void TABSPpmdModel::UpdateModel() {
  uint8_t fsSymbol = Symbol(FFoundState);
  const uint32_t fsFreq = Freq(FFoundState);
  uint32_t fsSuccessor = Successor(FFoundState);
  uint8_t* minContext = Ptr(FMinContext);
  uint8_t* p = nullptr;
  if (fsFreq < kMaxFreq / 4 && Suffix(minContext)) {
    uint8_t* pc = Ptr(Suffix(minContext));
    const bool binary = NumStats(pc) == 1;
    p = binary ? OneState(pc) : Ptr(Stats(pc));
    if (!binary) {
      while (Symbol(p) != fsSymbol) p += kStateSize;
    }
    // At the top order the suffix only gains weight while its own successor is still
    // unbuilt; once both levels are real contexts they are left as they are.
    const bool settled = FOrderFall == 0 && IsBuilt(Successor(p));
    if (!settled && !binary) {
      if (p != Ptr(Stats(pc)) && Freq(p) >= Freq(p - kStateSize)) {
        SwapStates(p, p - kStateSize);
        p -= kStateSize;
      }
      if (Freq(p) < kSuffixBumpCap) {
        Freq(p) = uint8_t(Freq(p) + 2);
        SetSummFreq(pc, SummFreq(pc) + 2);
      }
    } else if (!settled) {
      Freq(p) = uint8_t(Freq(p) + (Freq(p) < 32));
    }
  }
  bool restart = false;
  if (FOrderFall == 0) {
    const uint32_t next = CreateSuccessors(true, p);
    SetSuccessor(FFoundState, next);
    if (next) {
      FMinContext = FMaxContext = next;
      return;
    }
    restart = true;
  }
  uint32_t successor = 0;
  if (!restart) {
    // The pending placeholder learns the symbol that followed it.
    if (FPending && !IsBuilt(FPending)) {
      Symbol(OneState(Ptr(FPending))) = fsSymbol;
    } else {
      FPending = 0;
    }
    // Symbols added below the top order lead to a new placeholder, which the next step
    // fills in; it comes before the successor contexts are built, as they may start
    // from the placeholder just filled and need its link.
    if (!fsSuccessor || FOrderFall > 1) {
      successor = NewPlaceholder();
      restart = successor == 0;
      if (!restart && FPending) SetSuccessor(OneState(Ptr(FPending)), successor);
      FPending = successor;
    }
  }
  if (!restart) {
    if (fsSuccessor) {
      if (!IsBuilt(fsSuccessor)) fsSuccessor = CreateSuccessors(false, p);
      restart = fsSuccessor == 0;
      if (!restart && --FOrderFall == 0) {
        successor = fsSuccessor;
        // Back at the top order. Without an escape in this step the recorded symbol
        // stays and nothing follows it; after one, the next symbol takes its place.
        if (FMaxContext == FMinContext) FPending = 0;
      }
    } else {
      SetSuccessor(FFoundState, successor);
      fsSuccessor = FMinContext;
    }
  }
  if (!restart) {
    const uint32_t ns = NumStats(minContext);
    const uint32_t s0 = SummFreq(minContext) - ns - (fsFreq - 1);
    for (uint32_t pcOffset = FMaxContext; pcOffset != FMinContext && !restart; pcOffset = Suffix(Ptr(pcOffset))) {
      uint8_t* pc = Ptr(pcOffset);
      const uint32_t ns1 = NumStats(pc);
      if (ns1 != 1) {
        if ((ns1 & 1) == 0) {
          const uint32_t stats = FAllocator.ExpandUnits(Stats(pc), ns1 >> 1);
          if (!stats) {
            restart = true;
            break;
          }
          SetStats(pc, stats);
        }
        const uint32_t summ = SummFreq(pc);
        SetSummFreq(pc, summ + (2 * ns1 < ns) + 2 * ((4 * ns1 <= ns) & (summ <= 8 * ns1)));
      } else {
        const uint32_t stats = FAllocator.AllocUnits(1);
        if (!stats) {
          restart = true;
          break;
        }
        uint8_t* first = Ptr(stats);
        std::memcpy(first, OneState(pc), kStateSize);
        SetStats(pc, stats);
        Freq(first) = uint8_t(Freq(first) < kMaxFreq / 4 - 1 ? Freq(first) * 2 : kMaxFreq - 4);
        SetSummFreq(pc, Freq(first) + FInitEsc + (ns > 3));
      }
      uint32_t cf = 2 * fsFreq * (SummFreq(pc) + 6);
      const uint32_t sf = s0 + SummFreq(pc);
      if (cf < 6 * sf) {
        cf = 1 + (cf > sf) + (cf >= 4 * sf);
        SetSummFreq(pc, SummFreq(pc) + 3);
      } else {
        cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
        SetSummFreq(pc, SummFreq(pc) + cf);
      }
      uint8_t* added = Ptr(Stats(pc)) + ns1 * kStateSize;
      SetSuccessor(added, successor);
      Symbol(added) = fsSymbol;
      Freq(added) = uint8_t(cf);
      SetNumStats(pc, ns1 + 1);
    }
  }
  if (!restart) {
    FMaxContext = FMinContext = fsSuccessor;
    return;
  }
  ++FRestartCount;
  RestartModel();
  FEscCount = 0;
}
