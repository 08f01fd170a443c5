// The named parameters of a query: each a name, a data type of the dataset layer and a
// value. A query fills the list from the markers of its SQL text (ParseSQL, which keeps
// the values of names that stay) and copies it into the SQL processor's own list when a
// statement runs; the lexer then binds the values by name.
//
// A marker is a colon followed by a name outside quoted texts, quoted or bracketed names
// and comments, read as the lexer reads it: the name ends at a blank, an operator, a
// parenthesis, a comma, a dot or a semicolon. So "a = ':x'" and the protected "\":\""
// hold no parameter, and a name used twice is one parameter.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/types/ABSDateTime.h"
#include "engine/types/ABSTypes.h"
#include "engine/types/ABSVariant.h"

class TABSParam {
 public:
  explicit TABSParam(std::string name) : FName(std::move(name)) {}

  const std::string& Name() const { return FName; }
  // ftUnknown until a value or a type is given.
  TFieldType DataType() const { return FDataType; }
  // A new type drops the value.
  void SetDataType(TFieldType dataType);
  // Whether a value (NULL too) was given; a query's master dataset fills only the others.
  bool Bound() const { return FBound; }
  void SetBound(bool bound) { FBound = bound; }
  bool IsNull() const { return FValue.IsNull(); }
  // The value in the engine type of DataType (a NULL of that type for NULL).
  const TABSVariant& Value() const { return FValue; }
  // The value as a value of `dataType` ("Could not convert" errors of the engine pass).
  void SetValue(TFieldType dataType, const TABSVariant& value);
  // NULL, keeping the type.
  void Clear();
  // Name kept; type, value and Bound taken from `other`.
  void Assign(const TABSParam& other);

  // Reads give "", 0, false or a zero date-time for NULL.
  std::string AsString() const;
  void SetAsString(std::string_view value);
  int32_t AsInteger() const;
  void SetAsInteger(int32_t value);
  int64_t AsLargeInt() const;
  void SetAsLargeInt(int64_t value);
  double AsFloat() const;
  void SetAsFloat(double value);
  bool AsBoolean() const;
  void SetAsBoolean(bool value);
  TABSDateTime AsDateTime() const;
  void SetAsDateTime(const TABSDateTime& value);
  void SetAsDate(const TABSDateTime& value);
  void SetAsTime(const TABSDateTime& value);
  // Bytes of a BLOB parameter.
  void SetAsBlob(std::string_view bytes);
  void SetAsMemo(std::string_view text);

  // The engine type a parameter of `dataType` carries.
  static TABSBaseFieldType EngineType(TFieldType dataType);

 private:
  std::string FName;
  TFieldType FDataType = ftUnknown;
  TABSVariant FValue;
  bool FBound = false;
};

class TABSParams {
 public:
  int32_t Count() const { return int32_t(FItems.size()); }
  // Index checked by the vector.
  TABSParam& Items(int32_t index) const { return *FItems.at(size_t(index)); }
  // Names compared ignoring case; nullptr when there is none.
  TABSParam* FindParam(std::string_view name) const;
  // "Parameter '%s' not found" when there is none.
  TABSParam& ParamByName(std::string_view name) const;
  // Appends a parameter (no check for the name).
  TABSParam& CreateParam(TFieldType dataType, std::string_view name);
  void Clear() { FItems.clear(); }
  // Every parameter's value from the one of the same name in `other`, where it has one.
  void AssignValues(const TABSParams& other);

  // The list becomes the markers of `sql` in order of first use; parameters whose names
  // stay keep their types and values.
  void ParseSQL(std::string_view sql);
  // The marker names of `sql`, each once, in order of first use.
  static std::vector<std::string> ParamNames(std::string_view sql);

 private:
  std::vector<std::unique_ptr<TABSParam>> FItems;
};
