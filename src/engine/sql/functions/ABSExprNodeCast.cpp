// CAST: conversion through the variant, then the cut of texts to their size.
#include "engine/sql/functions/ABSExprNodeCast.h"

#include "engine/sql/functions/ABSExprNodeStringFunction.h"

bool ABSIsCastableType(TABSAdvancedFieldType type) {
  return type != aftUnknown && !IsBytesAdvancedType(type) && !IsBlobAdvancedType(type);
}

TABSExprNodeCast::TABSExprNodeCast(TABSAdvancedFieldType type, int32_t size)
    : TABSExprNode(doCAST),
      FType(type),
      FBaseType(AdvancedToBaseType(type)),
      FSize(size > 0 ? size : kABSDefaultCastSize) {}

int32_t TABSExprNodeCast::GetDataSize() { return IsStringAdvancedType(FType) ? FSize : 0; }

TABSVariant& TABSExprNodeCast::GetValue() {
  const TABSVariant& value = Child(0).GetValue();
  if (value.IsNull()) {
    if (FResult.DataType() != FBaseType) FResult.Clear(FBaseType);
    FResult.SetNull();
    return FResult;
  }
  // A value of another type is converted first (into a buffer of the node's own).
  const TABSVariant* source = &value;
  if (value.DataType() != FBaseType) {
    FConverted.Assign(value, true);
    FConverted.CastTo(FBaseType);
    source = &FConverted;
  }
  if (!IsStringAdvancedType(FType) || source->GetStringLength() <= FSize) {
    FResult.Assign(*source, false);  // valid until the next row, like the value itself
    return FResult;
  }
  if (source->IsWideString()) {
    FWideOut.assign(ABSWideTextOf(*source, FWide).substr(0, static_cast<size_t>(FSize)));
    ABSSetWideTextResult(FResult, FWideOut, FBaseType);
  } else {
    FOut.assign(ABSTextOf(*source, FText).substr(0, static_cast<size_t>(FSize)));
    ABSSetTextResult(FResult, FOut, FBaseType);
  }
  return FResult;
}
