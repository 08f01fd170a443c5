// The date and time functions of the expression language (codes 40 to 45): the current
// timestamp, date and time, TODATE (a text read with a date format), TOSTRING (a value
// written with a date format) and EXTRACT (one part of a date, time or timestamp). The
// format of TODATE and TOSTRING is a constant of the statement, cut into tokens once when
// the node is built (TDateFormater, ABSDateFormat.h), so a row only walks the tokens.
//
// The same unit reads the text of the DATE 'YYYY-MM-DD', TIME 'HH:MM:SS' and TIMESTAMP
// 'YYYY-MM-DD HH:MM:SS' constants, which the parser turns into constant nodes.
//
// The current time comes from a clock the node holds: the system's local time unless a
// caller (a test) sets another one.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/sql/expr/ABSExprNode.h"
#include "engine/sql/functions/ABSDateFormat.h"

// The part EXTRACT takes.
enum TABSExtractPart : uint8_t { epYear = 0, epMonth = 1, epDay = 2, epHour = 3, epMinute = 4, epSecond = 5 };

// What CURRENT_TIMESTAMP and its siblings read: the local date and time, to the
// millisecond.
using TABSClock = std::function<TABSDateTime()>;
TABSDateTime ABSLocalNow();

// Which constant form a text is read in.
enum TABSDateConstantKind : uint8_t { dckDate, dckTime, dckTimeStamp };
// The text of a DATE, TIME or TIMESTAMP constant: digit groups of exactly the widths of
// 'YYYY-MM-DD', 'HH:MM:SS' or 'YYYY-MM-DD HH:MM:SS', each pair separated by one blank,
// "-" or ":", nothing after the last group, and a valid calendar date and time of day.
// False when the text is not of that form.
bool ABSReadDateConstant(std::string_view text, TABSDateConstantKind kind, TABSDateTime& value);

class TABSExprNodeDateFunction : public TABSExprNode {
 public:
  // CURRENT_TIMESTAMP, CURRENT_DATE, CURRENT_TIME: no children.
  explicit TABSExprNodeDateFunction(uint8_t op);
  // TODATE and TOSTRING: the value child is added by the parser; the format is cut here.
  TABSExprNodeDateFunction(uint8_t op, std::string_view format);
  // EXTRACT: the value child is added by the parser.
  TABSExprNodeDateFunction(uint8_t op, TABSExtractPart part);

  const TDateFormater* Formater() const { return FFormater.get(); }
  TABSExtractPart Part() const { return FPart; }
  void SetClock(TABSClock clock) { FClock = std::move(clock); }

  TABSVariant& GetValue() override;
  TABSAdvancedFieldType GetDataType() override;
  int32_t GetDataSize() override;

 private:
  void ToDate(const TABSVariant& value);
  void ToString(const TABSVariant& value);
  void Extract(const TABSVariant& value);

  std::unique_ptr<TDateFormater> FFormater;
  TABSExtractPart FPart = epYear;
  TABSClock FClock;
  std::string FText;
  std::string FOut;
};
