// The PPMd variant G context model: prediction by partial matching with information
// inheritance, up to a fixed maximum order, in a fixed amount of memory.
//
// Each byte is coded in the longest context seen so far; when that context has never
// seen the byte, an escape is coded and the next shorter context tries, with the bytes
// already ruled out masked. Contexts with a single symbol ("binary" contexts) get their
// probability from a table indexed by that symbol's frequency, the previous outcome and
// the size of the suffix context; escapes from larger contexts are estimated by
// secondary escape estimation (SEE) over small classes of similar contexts. A fresh
// model already holds a chain of one-symbol contexts for a run of NUL bytes, so coding
// starts one order below the top. When the memory runs out, the model forgets
// everything and starts again (RestartModel) at the same symbol on both sides.
//
// Encoder and decoder run the very same model; only the way a symbol is picked from an
// interval differs (see the Side helpers in ABSPpmdModel.cpp). Being driven by decoded
// symbols only, the model stays consistent for any input, damaged or not.
#pragma once

#include <cstdint>

#include "engine/codec/ABSPpmdSubAllocator.h"

class TABSPpmdRangeEncoder;
class TABSPpmdRangeDecoder;

class TABSPpmdModel {
 public:
  static constexpr int32_t kMinOrder = 2;
  static constexpr int32_t kMaxOrder = 64;

  // maxOrder in kMinOrder..kMaxOrder; memory in bytes (at least MinMemory(maxOrder)).
  TABSPpmdModel(int32_t maxOrder, uint32_t memory);
  TABSPpmdModel(const TABSPpmdModel&) = delete;
  TABSPpmdModel& operator=(const TABSPpmdModel&) = delete;

  // The least memory a model of that order starts in: the root's symbol list, the NUL
  // chain and room to code a few symbols before the first restart.
  static uint32_t MinMemory(int32_t maxOrder) noexcept;

  // Codes one byte, or for a negative symbol the end marker (an escape from every
  // order down to none).
  void EncodeSymbol(TABSPpmdRangeEncoder& coder, int32_t symbol);
  // The next byte, or -1 for the end marker.
  int32_t DecodeSymbol(TABSPpmdRangeDecoder& coder);

  // How often the memory ran out and the model started again.
  uint32_t RestartCount() const noexcept { return FRestartCount; }

  // A secondary escape estimation class: an adaptive mean of escape frequencies.
  struct TSee {
    uint16_t Summ = 0;
    uint8_t Shift = 0;
    uint8_t Count = 0;
    void Init(uint32_t value);
    uint32_t Mean();
    void Update();
  };

  static constexpr uint32_t kSeeRows = 43;
  static constexpr uint32_t kSeeColumns = 8;
  static constexpr uint32_t kBinRows = 128;
  static constexpr uint32_t kBinColumns = 16;

 private:
  template <class Side>
  int32_t CodeStep(Side& side);
  template <class Side>
  void CodeSymbol1(Side& side);
  template <class Side>
  void CodeSymbol2(Side& side);
  template <class Side>
  void CodeBinSymbol(Side& side);

  void RestartModel();
  void UpdateModel();
  uint32_t CreateSuccessors(bool skip, uint8_t* suffixState);
  uint32_t NewPlaceholder();
  uint32_t CreateChild(uint32_t parent, uint8_t* state, uint8_t symbol, uint8_t freq, uint32_t successor);
  void Update1(uint8_t* context, uint8_t* state);
  void Update2(uint8_t* context, uint8_t* state);
  void Rescale(uint8_t* context);
  TSee* MakeEscFreq2(uint8_t* context, uint32_t unmasked, uint32_t& scale);
  void ClearMask();
  uint8_t* Ptr(uint32_t offset) const noexcept { return FHeap + offset; }
  // A successor that is a context already, not none or a placeholder.
  bool IsBuilt(uint32_t successor) const noexcept { return successor && (FHeap[successor] | FHeap[successor + 1]); }

  TABSPpmdSubAllocator FAllocator;
  uint8_t* FHeap;
  int32_t FMaxOrder;
  uint32_t FMinContext = 0;
  uint32_t FMaxContext = 0;
  // The placeholder that will record the next symbol, if any.
  uint32_t FPending = 0;
  uint8_t* FFoundState = nullptr;
  uint32_t FNumMasked = 0;
  uint32_t FInitEsc = 0;
  int32_t FOrderFall = 0;
  uint8_t FEscCount = 1;
  uint8_t FPrevSuccess = 0;
  uint8_t FCharMask[256] = {};
  uint16_t FBinSumm[kBinRows][kBinColumns] = {};
  TSee FSee[kSeeRows][kSeeColumns] = {};
  TSee FDummySee;
  uint32_t FRestartCount = 0;
};
