// OLE variants: each constructor gives its variant type and only its own accessor reads
// it back; currency scaling and rounding; dates; arrays with bounds, typed elements and
// value semantics.
#include "platform/OleVariant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using platform::OleVariant;

// Each row holds a value built by one constructor, the type code VarType must report, and a check
// that reads the value back through its own accessor.
struct TypedCase {
  const char* Name;
  OleVariant Value;
  uint16_t Type;
  std::function<bool(const OleVariant&)> ReadsBack;
};

// The rows follow the order of kAccessors one to one: row i is readable by accessor i, and the
// pairing test depends on this order.
std::vector<TypedCase> TypedCases() {
  return {
      {"Smallint", OleVariant(int16_t{-1234}), platform::varSmallint,
       [](const OleVariant& v) { return v.AsSmallint() == -1234; }},
      {"Integer", OleVariant(-70000), platform::varInteger, [](const OleVariant& v) { return v.AsInteger() == -70000; }},
      {"Single", OleVariant(1.5f), platform::varSingle, [](const OleVariant& v) { return v.AsSingle() == 1.5f; }},
      {"Double", OleVariant(0.1), platform::varDouble, [](const OleVariant& v) { return v.AsDouble() == 0.1; }},
      {"Currency", OleVariant::FromCurrency(123456), platform::varCurrency,
       [](const OleVariant& v) { return v.AsCurrency() == 123456 && v.CurrencyValue() == 12.3456; }},
      {"Date", OleVariant::FromDate(36526.75), platform::varDate, [](const OleVariant& v) { return v.AsDate() == 36526.75; }},
      {"OleStr", OleVariant(u"wide \u00e9"), platform::varOleStr,
       [](const OleVariant& v) { return v.AsOleStr() == u"wide \u00e9"; }},
      {"Boolean", OleVariant(true), platform::varBoolean, [](const OleVariant& v) { return v.AsBoolean(); }},
      {"ShortInt", OleVariant(int8_t{-5}), platform::varShortInt, [](const OleVariant& v) { return v.AsShortInt() == -5; }},
      {"Byte", OleVariant(uint8_t{200}), platform::varByte, [](const OleVariant& v) { return v.AsByte() == 200; }},
      {"Word", OleVariant(uint16_t{65535}), platform::varWord, [](const OleVariant& v) { return v.AsWord() == 65535; }},
      {"LongWord", OleVariant(uint32_t{4000000000u}), platform::varLongWord,
       [](const OleVariant& v) { return v.AsLongWord() == 4000000000u; }},
      {"Int64", OleVariant(int64_t{-9000000000000}), platform::varInt64,
       [](const OleVariant& v) { return v.AsInt64() == -9000000000000; }},
      {"String", OleVariant("ansi"), platform::varString, [](const OleVariant& v) { return v.AsString() == "ansi"; }},
  };
}

// Every accessor, to prove that each refuses all types but its own.
const std::vector<std::function<void(const OleVariant&)>> kAccessors = {
    [](const OleVariant& v) { v.AsSmallint(); }, [](const OleVariant& v) { v.AsInteger(); },
    [](const OleVariant& v) { v.AsSingle(); },   [](const OleVariant& v) { v.AsDouble(); },
    [](const OleVariant& v) { v.AsCurrency(); }, [](const OleVariant& v) { v.AsDate(); },
    [](const OleVariant& v) { v.AsOleStr(); },   [](const OleVariant& v) { v.AsBoolean(); },
    [](const OleVariant& v) { v.AsShortInt(); }, [](const OleVariant& v) { v.AsByte(); },
    [](const OleVariant& v) { v.AsWord(); },     [](const OleVariant& v) { v.AsLongWord(); },
    [](const OleVariant& v) { v.AsInt64(); },    [](const OleVariant& v) { v.AsString(); },
};

// For each of the 14 cases, accessor i must succeed and the other 13 must throw logic_error, so no
// accessor converts between types, not even from Smallint to Integer. The ASSERT on the sizes
// keeps the two lists paired.
TEST(OleVariant, EachTypeReadsBackOnlyThroughItsOwnAccessor) {
  const auto cases = TypedCases();
  ASSERT_EQ(cases.size(), kAccessors.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const TypedCase& c = cases[i];
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.Value.VarType(), c.Type);
    EXPECT_FALSE(c.Value.IsEmpty() || c.Value.IsNull() || c.Value.IsArray());
    EXPECT_TRUE(c.ReadsBack(c.Value));
    for (size_t j = 0; j < kAccessors.size(); ++j) {
      if (j == i) EXPECT_NO_THROW(kAccessors[j](c.Value));
      else EXPECT_THROW(kAccessors[j](c.Value), std::logic_error) << "accessor " << j;
    }
  }
}

// Empty and Null are distinct types and do not compare equal, and Null cannot be read as a number.
// ArrayDimCount gives 0 for a non-array, whereas the bound queries throw.
TEST(OleVariant, EmptyAndNull) {
  const OleVariant empty;
  const OleVariant null = OleVariant::Null();
  EXPECT_EQ(empty.VarType(), platform::varEmpty);
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_FALSE(empty.IsNull());
  EXPECT_EQ(null.VarType(), platform::varNull);
  EXPECT_TRUE(null.IsNull());
  EXPECT_FALSE(null.IsEmpty());
  EXPECT_FALSE(empty == null);
  EXPECT_THROW(null.AsInteger(), std::logic_error);
  EXPECT_EQ(empty.ArrayDimCount(), 0);
}

TEST(OleVariant, CurrencyRoundsHalfToEvenAndChecksItsRange) {
  struct Case {
    double Amount;
    int64_t Scaled;
  } cases[] = {{12.3456, 123456}, {0.00025, 2},     {0.00035, 4},     {-0.00025, -2},
               {1.00025, 10002}, {-1.5, -15000}, {9e14, 9000000000000000000}};
  for (const Case& c : cases) {
    EXPECT_EQ(OleVariant::FromCurrencyValue(c.Amount).AsCurrency(), c.Scaled) << c.Amount;
  }
  for (double bad : {1e15, -1e15, std::numeric_limits<double>::infinity(), std::nan("")}) {
    EXPECT_THROW(OleVariant::FromCurrencyValue(bad), std::out_of_range) << bad;
  }
  // CurrencyValue divides the scaled integer by 10000, so the smallest int64 must give the lowest
  // currency value without overflow.
  EXPECT_EQ(OleVariant::FromCurrency(std::numeric_limits<int64_t>::min()).CurrencyValue(), -922337203685477.5808);
}

// Without an element type, CreateArray makes an array of variants whose type code is varArray
// combined with varVariant. Every element starts Empty, and an index outside [low, high] throws
// out_of_range on both read and write.
TEST(OleVariant, ArraysKeepBoundsAndElements) {
  OleVariant array = OleVariant::CreateArray(-2, 1);
  EXPECT_TRUE(array.IsArray());
  EXPECT_EQ(array.VarType(), platform::varArray | platform::varVariant);
  EXPECT_EQ(array.ArrayDimCount(), 1);
  EXPECT_EQ(array.ArrayLowBound(), -2);
  EXPECT_EQ(array.ArrayHighBound(), 1);
  EXPECT_EQ(array.ArrayElementType(), platform::varVariant);
  for (int32_t i = -2; i <= 1; ++i) EXPECT_TRUE(array.GetElement(i).IsEmpty());

  array.SetElement(-2, 7);
  array.SetElement(1, u"last");
  array.SetElement(0, OleVariant::ArrayOf({OleVariant(true)}));  // arrays nest in variant arrays
  EXPECT_EQ(array.GetElement(-2).AsInteger(), 7);
  EXPECT_EQ(array.GetElement(1).AsOleStr(), u"last");
  EXPECT_TRUE(array.GetElement(0).GetElement(0).AsBoolean());
  EXPECT_THROW(array.GetElement(-3), std::out_of_range);
  EXPECT_THROW(array.GetElement(2), std::out_of_range);
  EXPECT_THROW(array.SetElement(2, 1), std::out_of_range);

  // A high bound one below the low bound gives an empty array with no valid index, while two below
  // throws invalid_argument. varString and varNull are refused as element types.
  const OleVariant none = OleVariant::CreateArray(5, 4);
  EXPECT_EQ(none.ArrayLowBound(), 5);
  EXPECT_EQ(none.ArrayHighBound(), 4);
  EXPECT_THROW(none.GetElement(5), std::out_of_range);
  EXPECT_THROW(OleVariant::CreateArray(5, 3), std::invalid_argument);
  EXPECT_THROW(OleVariant::CreateArray(0, 1, platform::varString), std::invalid_argument);
  EXPECT_THROW(OleVariant::CreateArray(0, 1, platform::varNull), std::invalid_argument);

  // The array queries on a scalar throw logic_error instead of returning defaults.
  const OleVariant scalar(3);
  EXPECT_THROW(scalar.ArrayLowBound(), std::logic_error);
  EXPECT_THROW(scalar.ArrayHighBound(), std::logic_error);
  EXPECT_THROW(scalar.GetElement(0), std::logic_error);
  EXPECT_THROW(scalar.ArrayElementType(), std::logic_error);

  // ArrayOf builds a variant array with low bound 0 and one element per input.
  const OleVariant list = OleVariant::ArrayOf({OleVariant("a"), OleVariant(2.5)});
  EXPECT_EQ(list.ArrayLowBound(), 0);
  EXPECT_EQ(list.ArrayHighBound(), 1);
  EXPECT_EQ(list.GetElement(1).AsDouble(), 2.5);
}

// A typed array's elements start at the type's zero, with an empty string for OleStr. SetElement
// demands the exact element type, and a refused set leaves the old value in place.
TEST(OleVariant, TypedArraysHoldOnlyTheirElementType) {
  OleVariant bytes = OleVariant::CreateArray(1, 3, platform::varByte);
  EXPECT_EQ(bytes.VarType(), platform::varArray | platform::varByte);
  EXPECT_EQ(bytes.GetElement(2).AsByte(), 0);  // starts as the type's zero
  bytes.SetElement(2, uint8_t{9});
  EXPECT_EQ(bytes.GetElement(2).AsByte(), 9);
  EXPECT_THROW(bytes.SetElement(2, 9), std::invalid_argument);  // an integer is not a byte
  EXPECT_EQ(bytes.GetElement(2).AsByte(), 9);
  const OleVariant texts = OleVariant::CreateArray(0, 0, platform::varOleStr);
  EXPECT_EQ(texts.GetElement(0).AsOleStr(), u"");
}

// Copies are deep, so changing an element of the copy leaves the original as it was. Equality
// needs the same type and value: int and smallint differ, a double and a date holding the same
// number differ, NaN is unequal to itself, and arrays with other bounds differ. A C string and a
// std::string both make varString.
TEST(OleVariant, CopiesAreIndependentAndCompareByValue) {
  OleVariant original = OleVariant::ArrayOf({OleVariant(1), OleVariant("x")});
  OleVariant copy = original;
  EXPECT_TRUE(copy == original);
  copy.SetElement(0, 2);
  EXPECT_EQ(original.GetElement(0).AsInteger(), 1);
  EXPECT_FALSE(copy == original);

  EXPECT_TRUE(OleVariant(1) == OleVariant(1));
  EXPECT_FALSE(OleVariant(1) == OleVariant(int16_t{1}));  // same number, other type
  EXPECT_FALSE(OleVariant(1.0) == OleVariant::FromDate(1.0));
  EXPECT_FALSE(OleVariant(std::nan("")) == OleVariant(std::nan("")));
  EXPECT_FALSE(OleVariant::CreateArray(0, 1) == OleVariant::CreateArray(1, 2));
  EXPECT_TRUE(OleVariant("s") == OleVariant(std::string("s")));
}

}  // namespace
