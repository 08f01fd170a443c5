// The string functions of the expression language: concatenation (code 25), UPPER and
// LOWER, TRIM / LTRIM / RTRIM, LENGTH, POS and SUBSTRING (codes 26 to 33). Arguments that
// are not texts are first converted to a text; a wide-text argument keeps the function in
// UTF-16 (case mapping with the wide rules, positions and lengths in UTF-16 units), every
// other argument works on 8-bit text in the ANSI code page.
//
// Evaluation works in scratch buffers the node keeps, so a row whose operands are texts
// already costs no conversion and no allocation beyond what the result variant itself
// needs when the result's length changes. The free helpers below are shared with the other
// function nodes (dates, CAST, MIMETOBIN) that read or produce texts the same way.
#pragma once

#include <string>
#include <string_view>

#include "engine/sql/expr/ABSExprNode.h"

// The 8-bit text of a non-NULL value: a view of its own bytes when it is an ANSI text or
// a MEMO, otherwise its conversion by the variant's rules kept in `scratch`.
std::string_view ABSTextOf(const TABSVariant& value, std::string& scratch);
// The UTF-16 text of a non-NULL value, always built in `scratch` (the value's bytes need
// not be aligned for 16-bit access).
std::u16string_view ABSWideTextOf(const TABSVariant& value, std::u16string& scratch);
// Whether the value is held as UTF-16 text (wide string types and WIDEMEMO).
bool ABSIsWideText(const TABSVariant& value);
// Stores a text as the result (STRING or WIDESTRING unless another text type is given): an empty text leaves a NULL of the
// text type, as every text assignment of the engine does. The result's buffer is reused
// when the length stays the same.
void ABSSetTextResult(TABSVariant& result, const std::string& text, TABSBaseFieldType type = bftString);
void ABSSetWideTextResult(TABSVariant& result, const std::u16string& text, TABSBaseFieldType type = bftWideString);
// The characters a value of the node's type needs as text: the node's size for texts, a
// width that holds any value of the type otherwise.
int32_t ABSTextWidth(TABSExprNode& node);

class TABSExprNodeStringFunction : public TABSExprNode {
 public:
  // One of doCONCAT, doUPPER ... doSUBSTRING. Children: the parts (CONCAT); the argument
  // (UPPER to LENGTH); sub, then s (POS); s, start and the optional count (SUBSTRING).
  explicit TABSExprNodeStringFunction(uint8_t op) : TABSExprNode(op) {}

  TABSVariant& GetValue() override;
  TABSAdvancedFieldType GetDataType() override;
  int32_t GetDataSize() override;

 private:
  void Concatenate();
  void MapCase(const TABSVariant& value);
  void Trim(const TABSVariant& value);
  void Position(const TABSVariant& sub, const TABSVariant& text);
  void Substring(const TABSVariant& text, const TABSVariant& start, const TABSVariant* count);
  // Whether any child's type is a wide text (decides the result type).
  bool HasWideChild();

  std::string FText;
  std::string FText2;
  std::string FOut;
  std::u16string FWide;
  std::u16string FWide2;
  std::u16string FWideOut;
};
