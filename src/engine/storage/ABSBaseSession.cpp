// The storage layer's session base.
#include "engine/storage/ABSBaseSession.h"

int64_t TABSBaseSession::LastSequenceValue(int32_t objectID) const {
  const auto found = FLastSequenceValues.find(objectID);
  return found == FLastSequenceValues.end() ? 0 : found->second;
}
