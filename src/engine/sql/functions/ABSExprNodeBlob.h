// MIMETOBIN('text') (code 48): a text in the MIME Base64 encoding decoded into raw bytes, a
// BLOB value. Decoding is strict: line breaks and blanks between the groups (as MIME puts
// them every 76 characters) are skipped, but any other character outside the Base64
// alphabet, a group cut short, padding anywhere but at the very end, or padding bits that
// are not zero fail with 30051 "Cannot cast from 'STRING' to 'BLOB'", the engine's error
// for a value that does not convert.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/expr/ABSExprNode.h"

// Decodes into `bytes` (replacing its contents); false when the text is no valid Base64.
bool ABSDecodeBase64(std::string_view text, std::vector<uint8_t>& bytes);

class TABSExprNodeBlob : public TABSExprNode {
 public:
  // The text child is added by the parser.
  TABSExprNodeBlob() : TABSExprNode(doMIMETOBIN) {}

  TABSVariant& GetValue() override;
  TABSAdvancedFieldType GetDataType() override { return aftBlob; }
  int32_t GetDataSize() override { return 0; }

 private:
  std::string FText;
  std::vector<uint8_t> FBytes;
};
