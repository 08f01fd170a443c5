// The engine's exceptions and the common base every exception of the system shares.
//
// Every failure the engine detects is thrown as EABSException: a native error code that
// names the raise site, and a message that ends in " - Native error: " and that code.
// EABSEngineError carries the outcome codes of record editing that cursors report as
// results instead of throwing. The application's own exceptions derive from Exception
// too, so that a worker thread can catch one type and keep only the message.
#pragma once

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

// The system's common exception base: it carries the message the user finally reads.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : FMessage(std::move(message)) {}
  const std::string& Message() const noexcept { return FMessage; }
  const char* what() const noexcept override { return FMessage.c_str(); }

 private:
  std::string FMessage;
};

// The data-access layer's generic database error.
class EDatabaseError : public Exception {
 public:
  using Exception::Exception;
};

// One argument of a printf-style message: a string or an integer.
class TABSFmtArg {
 public:
  TABSFmtArg(int32_t v) : FValue(int64_t{v}) {}
  TABSFmtArg(int64_t v) : FValue(v) {}
  TABSFmtArg(uint32_t v) : FValue(int64_t{v}) {}
  TABSFmtArg(uint16_t v) : FValue(int64_t{v}) {}
  TABSFmtArg(int16_t v) : FValue(int64_t{v}) {}
  TABSFmtArg(uint8_t v) : FValue(int64_t{v}) {}
  TABSFmtArg(int8_t v) : FValue(int64_t{v}) {}
  TABSFmtArg(std::string_view v) : FValue(std::string(v)) {}
  TABSFmtArg(const std::string& v) : FValue(v) {}
  TABSFmtArg(const char* v) : FValue(std::string(v ? v : "")) {}

  bool IsInteger() const { return std::holds_alternative<int64_t>(FValue); }
  int64_t Integer() const { return std::get<int64_t>(FValue); }
  const std::string& Text() const { return std::get<std::string>(FValue); }

 private:
  std::variant<int64_t, std::string> FValue;
};

// Fills the %s, %d, %u and %x placeholders of `format` (with the flags "-" and "0", a
// width and a precision) and "%%". Returns false, leaving `out` unspecified, when the
// placeholders and the arguments do not match in number or kind, or a placeholder is
// malformed.
bool ABSFormat(std::string_view format, std::initializer_list<TABSFmtArg> args, std::string& out);

class EABSException : public Exception {
 public:
  // Create: the text as it stands; the code is written "%.5d".
  EABSException(int32_t code, std::string_view text);
  // CreateFmt: the format filled from the arguments, or the format followed by
  // " Arguments are invalid!" when that fails; the code is written "%5d".
  EABSException(int32_t code, std::string_view format, std::initializer_list<TABSFmtArg> args);

  int32_t NativeError() const noexcept { return FNativeError; }

 private:
  int32_t FNativeError;
};

// The outcome of a record editing operation, raised by the dataset layer.
class EABSEngineError : public EDatabaseError {
 public:
  EABSEngineError(int32_t code, std::string_view text);

  int32_t ErrorCode() const noexcept { return FErrorCode; }
  const std::string& ErrorText() const noexcept { return FErrorText; }

  // The fixed text of an outcome code; `text` for -8, empty for codes outside the table.
  static std::string TextOf(int32_t code, std::string_view text);

 private:
  int32_t FErrorCode;
  std::string FErrorText;
};

// Raises EABSEngineError(code, text) unless code is 0.
void CheckEngineResult(int32_t code, std::string_view text = {});
