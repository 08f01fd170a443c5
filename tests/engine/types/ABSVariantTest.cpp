// TABSVariant: null state, buffer ownership, typed access with conversion, casts,
// comparison, arithmetic, OLE exchange and the stored form.
#include "engine/types/ABSVariant.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/types/ABSExcept.h"
#include "support/RaisedCode.h"
#include "engine/types/ABSMemoryManager.h"
#include "engine/types/ABSStream.h"
#include "platform/Locale.h"

namespace {

// A stream over a byte vector, enough for the stored form.
class TVectorStream : public TABSStream {
 public:
  // Public so tests can seed raw bytes for loading and inspect what saving wrote.
  std::vector<uint8_t> Bytes;

  // Copies at most the bytes left after the position and returns the short count. Past the end it
  // copies nothing and returns 0, which is how truncated input shows up to the loader.
  int64_t Read(void* buffer, int64_t count) override {
    int64_t n = std::max<int64_t>(0, std::min<int64_t>(count, int64_t(Bytes.size()) - FPosition));
    if (n > 0) std::memcpy(buffer, Bytes.data() + FPosition, size_t(n));
    FPosition += n;
    return n;
  }
  // Grows the vector when writing past its end; otherwise it overwrites in place.
  int64_t Write(const void* buffer, int64_t count) override {
    if (FPosition + count > int64_t(Bytes.size())) Bytes.resize(size_t(FPosition + count));
    std::memcpy(Bytes.data() + FPosition, buffer, size_t(count));
    FPosition += count;
    return count;
  }
  // For the Beginning origin the offset is used as it stands.
  int64_t Seek(int64_t offset, TABSSeekOrigin origin) override {
    if (origin == TABSSeekOrigin::Current) offset += FPosition;
    if (origin == TABSSeekOrigin::End) offset += int64_t(Bytes.size());
    FPosition = offset;
    return FPosition;
  }
  void SetSize(int64_t newSize) override { Bytes.resize(size_t(newSize)); }

 private:
  int64_t FPosition = 0;
};

class ABSVariantTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The locale is pinned so number-to-text conversions produce exactly the expected strings,
    // such as "-2.5", on any host.
    platform::SetUserLocale("en_US");
    // Baseline of bytes the memory manager has out, compared again in TearDown.
    FAllocatedBefore = MemoryManager().AllocatedBytes();
  }
  // Every test must give back what its variants took from the manager.
  void TearDown() override { EXPECT_EQ(MemoryManager().AllocatedBytes(), FAllocatedBefore); }

  int64_t FAllocatedBefore = 0;
};

TEST_F(ABSVariantTest, NullStateAndClear) {
  // A typed variant starts NULL with no buffer. Reading it raises 30016 instead of returning a
  // default.
  TABSVariant v(bftInteger);
  EXPECT_TRUE(v.IsNull());
  EXPECT_EQ(v.DataType(), bftInteger);
  EXPECT_EQ(v.Data(), nullptr);
  try {
    v.AsInteger();
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 30016);
    EXPECT_EQ(e.Message(), "Value is Null - Native error: 30016");
  }
  v.SetAsInteger(5);
  EXPECT_FALSE(v.IsNull());
  // The null flag is a byte: 0 when set and 255 when null, the same byte the stored form writes.
  EXPECT_EQ(v.IsNullFlag(), 0);
  const uint8_t* buffer = v.Data();
  v.SetNull();
  EXPECT_TRUE(v.IsNull());
  EXPECT_EQ(v.IsNullFlag(), 255);
  EXPECT_EQ(v.Data(), buffer);  // SetNull keeps the buffer
  int32_t out = 0;
  // A NULL variant reports false from GetData and does not copy its stale buffer out.
  EXPECT_FALSE(v.GetData(&out));
  EXPECT_EQ(CodeOf([&] { v.CheckNotNull(); }), 30016);
  // Unlike SetNull, Clear drops the buffer (Data becomes nullptr) and retypes the variant.
  v.Clear(bftString);
  EXPECT_TRUE(v.IsNull());
  EXPECT_EQ(v.DataType(), bftString);
  EXPECT_EQ(v.DataSize(), 0);
  EXPECT_EQ(v.Data(), nullptr);
}

TEST_F(ABSVariantTest, TypedValuesRoundTrip) {
  TABSVariant v;
  v.SetAsString("hello");
  EXPECT_EQ(v.DataType(), bftString);  // an untyped variant takes the value's type
  // 6 bytes = 5 characters + terminator. GetStringLength reports 5, without the terminator.
  EXPECT_EQ(v.DataSize(), 6);
  EXPECT_EQ(v.AsString(), "hello");
  EXPECT_EQ(v.GetStringLength(), 5);

  TABSVariant w(bftWideString);
  w.SetAsWideString(u"h\u00E9llo");
  // 5 UTF-16 units * 2 bytes + a 2-byte terminator = 12.
  EXPECT_EQ(w.DataSize(), 12);
  EXPECT_EQ(w.AsWideString(), u"h\u00E9llo");
  // Narrowing turns é into the single byte 0xE9 under the pinned locale.
  EXPECT_EQ(w.AsString(), "h\xE9llo");
  EXPECT_EQ(w.GetStringLength(), 5);

  TABSVariant a;
  a.SetAsShortInt(-5);
  EXPECT_EQ(a.AsShortInt(), -5);
  TABSVariant b;
  b.SetAsSmallInt(-300);
  EXPECT_EQ(b.AsSmallInt(), -300);
  TABSVariant c;
  c.SetAsLargeInt(INT64_MIN);
  EXPECT_EQ(c.AsLargeInt(), INT64_MIN);
  TABSVariant d;
  d.SetAsByte(255);
  EXPECT_EQ(d.AsByte(), 255);
  TABSVariant e;
  e.SetAsWord(65535);
  EXPECT_EQ(e.AsWord(), 65535);
  TABSVariant f;
  f.SetAsCardinal(4000000000u);
  EXPECT_EQ(f.AsCardinal(), 4000000000u);
  TABSVariant g;
  g.SetAsSingle(0.5f);
  EXPECT_EQ(g.AsSingle(), 0.5f);
  TABSVariant h;
  h.SetAsDouble(1.0 / 3.0);
  EXPECT_EQ(h.AsDouble(), 1.0 / 3.0);
  TABSVariant x;
  x.SetAsExtended(1.0L / 3.0L);
  EXPECT_EQ(x.AsExtended(), 1.0L / 3.0L);
  // EXTENDED occupies 10 bytes, matching GetDataSize(bftExtended).
  EXPECT_EQ(x.DataSize(), 10);
  TABSVariant date;
  date.SetAsDate(738000);
  EXPECT_EQ(date.AsDate(), 738000);
  TABSVariant time;
  time.SetAsTime(1234);
  EXPECT_EQ(time.AsTime(), 1234);
  TABSVariant dt;
  dt.SetAsDateTime({738000, 1234});
  EXPECT_EQ(dt.AsDateTime(), (TABSDateTime{738000, 1234}));
  TABSVariant l;
  l.SetAsLogical(true);
  EXPECT_TRUE(l.AsLogical());
  // LOGICAL reads as 1 through AsSmallInt, yet its two stored bytes hold -1.
  EXPECT_EQ(l.AsSmallInt(), 1);
  int16_t raw = 0;
  ASSERT_TRUE(l.GetData(&raw, 2));
  EXPECT_EQ(raw, -1);  // true is written as -1
  TABSVariant m;
  m.SetAsCurrency(12.3456);
  EXPECT_EQ(m.AsCurrency(), 12.3456);
  EXPECT_EQ(m.DataType(), bftCurrency);
  // A currency value beyond the type's range raises 10439 rather than being stored.
  EXPECT_EQ(CodeOf([&] { m.SetAsCurrency(1e300); }), 10439);
}

TEST_F(ABSVariantTest, FractionalDayForms) {
  TABSVariant v(bftDateTime);
  v.SetAsFractionalDateTime(1.5);
  // 1.5 days gives day number 693595 and 43200000 ms, half of 86400000. The integer part 1.0 lands
  // on 693595.
  EXPECT_EQ(v.AsDateTime(), (TABSDateTime{693595, 43200000}));
  EXPECT_DOUBLE_EQ(v.AsFractionalDateTime(), 1.5);
  EXPECT_DOUBLE_EQ(v.AsFractionalDate(), 1.0);
  EXPECT_DOUBLE_EQ(v.AsFractionalTime(), 0.5);
  TABSVariant d(bftDate);
  d.SetAsFractionalDate(2.75);
  // 2.75 keeps only whole days: 2 is one day after 1, so 693596, and the fraction is dropped.
  EXPECT_EQ(d.AsDate(), 693596);
  TABSVariant t(bftTime);
  t.SetAsFractionalTime(0.25);
  // 0.25 * 86400000 ms = 21600000.
  EXPECT_EQ(t.AsTime(), 21600000);
  // Infinity has no day number and fails with the cast code 30051.
  EXPECT_EQ(CodeOf([&] { v.SetAsFractionalDateTime(std::numeric_limits<double>::infinity()); }), 30051);
}

TEST_F(ABSVariantTest, SettersConvertIntoTheVariantsType) {
  TABSVariant byte(bftByte);
  byte.SetAsInteger(300);
  EXPECT_EQ(byte.DataType(), bftByte);
  // 300 does not fit in a BYTE and wraps to 300 - 256 = 44 without raising.
  EXPECT_EQ(byte.AsByte(), 44);

  TABSVariant integer(bftInteger);
  integer.SetAsString("12");
  EXPECT_EQ(integer.AsInteger(), 12);
  try {
    // Unparsable text raises 30051 naming both types. The variant is then left NULL with its
    // INTEGER type kept.
    integer.SetAsString("x");
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 30051);
    EXPECT_EQ(e.Message(), "Cannot cast from 'STRING' to 'INTEGER' - Native error: 30051");
  }
  EXPECT_TRUE(integer.IsNull());
  EXPECT_EQ(integer.DataType(), bftInteger);

  TABSVariant text(bftString);
  text.SetAsInteger(-42);
  EXPECT_EQ(text.AsString(), "-42");
  // A date/time set into a STRING variant is converted to text; the variant does not switch type.
  text.SetAsDateTime({739000, 0});
  EXPECT_EQ(text.DataType(), bftString);

  // An empty text is not stored: the variant stays NULL.
  TABSVariant empty(bftString);
  // Storing "abc" first shows that the empty text also discards the earlier value.
  empty.SetAsString("abc");
  empty.SetAsString("");
  EXPECT_TRUE(empty.IsNull());
  TABSVariant emptyWide(bftWideString);
  emptyWide.SetAsWideString(u"");
  EXPECT_TRUE(emptyWide.IsNull());
  TABSVariant emptyInInteger(bftInteger);
  emptyInInteger.SetAsString("");
  EXPECT_TRUE(emptyInInteger.IsNull());
}

TEST_F(ABSVariantTest, SameTypeSettersOverwriteInPlace) {
  TABSVariant v;
  v.SetAsInteger(1);
  const uint8_t* buffer = v.Data();
  TABSVariant sharer;
  // Passing false shares v's buffer instead of copying it.
  sharer.Assign(v, false);
  v.SetAsInteger(2);
  // Same type and size: the value is written into the existing buffer, so every variant sharing it
  // observes the change.
  EXPECT_EQ(v.Data(), buffer);
  EXPECT_EQ(sharer.AsInteger(), 2);  // a variant sharing the buffer sees the new value
}

TEST_F(ABSVariantTest, GettersConvertAndLeaveTheValueAlone) {
  TABSVariant v;
  v.SetAsInteger(12);
  // Getters convert a temporary value, so v keeps INTEGER after being read as text, wide text,
  // float and byte.
  EXPECT_EQ(v.AsString(), "12");
  EXPECT_EQ(v.AsWideString(), u"12");
  EXPECT_EQ(v.AsDouble(), 12.0);
  EXPECT_EQ(v.AsByte(), 12);
  EXPECT_EQ(v.DataType(), bftInteger);
  TABSVariant x;
  x.SetAsString("x");
  // A failed conversion raises 30051 and leaves the stored text and type untouched.
  EXPECT_EQ(CodeOf([&] { x.AsInteger(); }), 30051);
  EXPECT_EQ(x.AsString(), "x");
  EXPECT_EQ(x.DataType(), bftString);
}

TEST_F(ABSVariantTest, AssignCopiesOrShares) {
  TABSVariant source;
  // Long enough to need a buffer from the memory manager instead of inline storage.
  source.SetAsString("a text long enough to live in the memory manager");
  TABSVariant copy;
  copy.Assign(source, true);
  TABSVariant shared;
  shared.Assign(source, false);
  // A copying assign owns a new buffer (Shared false). A sharing assign points at the source's
  // buffer and reports Shared.
  EXPECT_FALSE(copy.Shared());
  EXPECT_TRUE(shared.Shared());
  EXPECT_NE(copy.Data(), source.Data());
  EXPECT_EQ(shared.Data(), source.Data());
  EXPECT_EQ(copy.AsString(), source.AsString());
  EXPECT_EQ(shared.DataSize(), source.DataSize());
  // Assigning takes the source's type and null flag.
  TABSVariant nullSource(bftDate);
  copy.Assign(nullSource);
  EXPECT_TRUE(copy.IsNull());
  EXPECT_EQ(copy.DataType(), bftDate);
  // Assigning a variant that shares our own buffer back to us.
  source.Assign(shared, true);
  EXPECT_EQ(source.AsString(), "a text long enough to live in the memory manager");
  shared.Clear();  // the shared buffer was freed by source: forget it
}

TEST_F(ABSVariantTest, SetDataAndGetData) {
  const char bytes[] = "abcdefghijklmnopqrstuvwxyz";
  TABSVariant v;
  // 27 = 26 letters + terminator. copy=true duplicates the caller's bytes into an owned buffer.
  v.SetData(bytes, 27, true, bftString);
  EXPECT_EQ(v.DataType(), bftString);
  EXPECT_FALSE(v.Shared());
  EXPECT_NE(v.Data(), reinterpret_cast<const uint8_t*>(bytes));
  const uint8_t* own = v.Data();
  // With no type given the STRING type is kept, and equal size lets the owned buffer be reused.
  v.SetData("ABCDEFGHIJKLMNOPQRSTUVWXYZ", 27, true);  // same size: the own buffer is reused
  EXPECT_EQ(v.Data(), own);
  EXPECT_EQ(v.AsString(), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");

  char out[27] = {};
  // A capacity of 26 is one byte short of DataSize 27 and raises 20056 instead of truncating.
  EXPECT_EQ(CodeOf([&] { v.GetData(out, 26); }), 20056);
  try {
    v.GetData(out, 10);
  } catch (const EABSException& e) {
    EXPECT_EQ(e.Message(), "Buffer size exceeded - Native error: 20056");
  }
  ASSERT_TRUE(v.GetData(out, 27));
  EXPECT_STREQ(out, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  ASSERT_TRUE(v.GetData(out));

  // With copy=false the variant stores the caller's pointer, so bytes must outlive v while it is
  // in use.
  v.SetData(bytes, 27, false);
  EXPECT_TRUE(v.Shared());
  EXPECT_EQ(v.Data(), reinterpret_cast<const uint8_t*>(bytes));

  // A text holding only its terminator is empty: GetData reports no value.
  TABSVariant empty;
  // One terminator byte makes the variant non-NULL, yet it counts as empty: GetData reports false
  // and the length is 0.
  empty.SetData("", 1, true, bftString);
  EXPECT_FALSE(empty.IsNull());
  EXPECT_FALSE(empty.GetData(out));
  EXPECT_EQ(empty.GetStringLength(), 0);

  TABSVariant bad;
  // A negative size is refused with 30015.
  EXPECT_EQ(CodeOf([&] { bad.SetData(bytes, -1, true, bftString); }), 30015);
}

TEST_F(ABSVariantTest, CastsAndChangeType) {
  TABSVariant v;
  v.SetAsInteger(42);
  // CastTo converts in place and changes the type: 42 becomes "42", then parses back to 42.0.
  v.CastTo(bftString);
  EXPECT_EQ(v.DataType(), bftString);
  EXPECT_EQ(v.AsString(), "42");
  v.CastTo(bftFloat);
  EXPECT_EQ(v.AsDouble(), 42.0);

  TABSVariant nullValue(bftInteger);
  // Casting a NULL only retypes it; no conversion runs.
  nullValue.CastTo(bftDate);
  EXPECT_TRUE(nullValue.IsNull());
  EXPECT_EQ(nullValue.DataType(), bftDate);

  TABSVariant memo;
  // Nine memo bytes without a terminator become a STRING of DataSize 10 once the terminator is
  // added.
  memo.SetData("memo text", 9, true, bftMemo);
  memo.CastTo(bftString);
  EXPECT_EQ(memo.DataType(), bftString);
  EXPECT_EQ(memo.DataSize(), 10);
  EXPECT_EQ(memo.AsString(), "memo text");

  TABSVariant text;
  text.SetAsString("x");
  // A failed cast raises 30051 and keeps the original type and value. ChangeType retypes without
  // converting and discards the value.
  EXPECT_EQ(CodeOf([&] { text.CastTo(bftInteger); }), 30051);
  EXPECT_EQ(text.DataType(), bftString);
  EXPECT_EQ(text.AsString(), "x");
  text.ChangeType(bftInteger);
  EXPECT_TRUE(text.IsNull());
  EXPECT_EQ(text.DataType(), bftInteger);

  TABSVariant bytes;
  bytes.SetData("\x01\x02", 2, true, bftBytes);
  // BYTES to STRING and BLOB to INTEGER are refused with 30052, unlike the 30051 raised for text
  // that fails to parse.
  EXPECT_EQ(CodeOf([&] { bytes.CastTo(bftString); }), 30052);
  TABSVariant blob;
  blob.SetData("ab", 2, true, bftBlob);
  EXPECT_EQ(blob.Data()[2], 0);  // a BLOB carries one more zero byte
  EXPECT_EQ(blob.AsString(), "ab");
  EXPECT_EQ(CodeOf([&] { blob.CastTo(bftInteger); }), 30052);
}

TEST_F(ABSVariantTest, Compare) {
  TABSVariant lower, upper, nullValue(bftString), nullOther(bftInteger);
  lower.SetAsString("abc");
  upper.SetAsString("ABC");
  // The default comparison is case-sensitive and orders "abc" before "ABC", so it is not plain
  // byte order.
  EXPECT_EQ(lower.Compare(upper), cmpLess);
  EXPECT_EQ(upper.Compare(lower), cmpGreater);
  // The fourth argument set to true ignores case.
  EXPECT_EQ(lower.Compare(upper, false, false, true), cmpEqual);
  // The second argument set to true reports NULLs with their own results. Left false, NULL sorts
  // lowest and two NULLs compare equal.
  EXPECT_EQ(nullValue.Compare(nullOther, true), cmpBothNull);
  EXPECT_EQ(nullValue.Compare(nullOther), cmpEqual);
  EXPECT_EQ(nullValue.Compare(lower, true), cmpLeftNull);
  EXPECT_EQ(nullValue.Compare(lower), cmpLess);
  EXPECT_EQ(lower.Compare(nullValue, true), cmpRightNull);
  EXPECT_EQ(lower.Compare(nullValue), cmpGreater);

  TABSVariant longer;
  longer.SetAsString("abcdef");
  EXPECT_EQ(lower.Compare(longer), cmpLess);
  // The third argument set to true compares only the shorter length, so "abc" and "abcdef" are
  // equal in either order.
  EXPECT_EQ(lower.Compare(longer, false, true), cmpEqual);
  EXPECT_EQ(longer.Compare(lower, false, true), cmpEqual);

  TABSVariant date(bftDate), dateText;
  date.SetAsString("2024-03-05");
  dateText.SetAsString("2024-03-05");
  // Text compared with a DATE is converted to a date first; text that does not parse raises 30051.
  EXPECT_EQ(dateText.Compare(date), cmpEqual);
  TABSVariant x;
  x.SetAsString("x");
  EXPECT_EQ(CodeOf([&] { x.Compare(date); }), 30051);
}

TEST_F(ABSVariantTest, AddFollowsTheNullRules) {
  TABSVariant text, nullText(bftString), nullInt(bftInteger), five;
  text.SetAsString("abc");
  five.SetAsInteger(5);
  // Text plus NULL keeps the text.
  text.Add(nullInt);
  EXPECT_EQ(text.AsString(), "abc");
  // A NULL text plus a value takes a copy of that value, type included.
  nullText.Add(five);
  EXPECT_EQ(nullText.DataType(), bftInteger);  // takes a copy of the right operand
  EXPECT_EQ(nullText.AsInteger(), 5);
  TABSVariant number;
  number.SetAsInteger(1);
  // For non-text operands, NULL on either side makes the result NULL, and the left type is kept.
  number.Add(nullInt);
  EXPECT_TRUE(number.IsNull());
  EXPECT_EQ(number.DataType(), bftInteger);
  nullInt.Add(five);
  EXPECT_TRUE(nullInt.IsNull());

  TABSVariant product;
  product.SetAsInteger(3);
  // Multiply and Divide follow the same NULL rule as numeric Add.
  product.Multiply(TABSVariant(bftInteger));
  EXPECT_TRUE(product.IsNull());
  TABSVariant quotient(bftInteger);
  quotient.Divide(five);
  EXPECT_TRUE(quotient.IsNull());
}

TEST_F(ABSVariantTest, ArithmeticByType) {
  TABSVariant a, b;
  a.SetAsSmallInt(32767);
  b.SetAsSmallInt(1);
  a.Add(b);
  EXPECT_EQ(a.DataType(), bftSmallInt);
  // SMALLINT arithmetic stays in SMALLINT and wraps: 32767 + 1 = -32768.
  EXPECT_EQ(a.AsSmallInt(), -32768);

  TABSVariant big, two;
  big.SetAsInteger(INT32_MAX);
  two.SetAsInteger(2);
  big.Multiply(two);
  // INT32_MAX * 2 wraps to -2 in INTEGER rather than widening.
  EXPECT_EQ(big.AsInteger(), -2);

  TABSVariant seven, minusTwo;
  seven.SetAsInteger(7);
  minusTwo.SetAsInteger(-2);
  seven.Divide(minusTwo);
  // 7 / -2 = -3.5, truncated toward zero.
  EXPECT_EQ(seven.AsInteger(), -3);  // truncating

  TABSVariant word, three;
  word.SetAsWord(65535);
  three.SetAsWord(3);
  word.Divide(three);
  EXPECT_EQ(word.AsWord(), 21845);

  TABSVariant mixed, real;
  mixed.SetAsInteger(3);
  real.SetAsDouble(0.5);
  mixed.Add(real);
  // INTEGER with FLOAT promotes to FLOAT (promotion row 7, column 13).
  EXPECT_EQ(mixed.DataType(), bftFloat);
  EXPECT_EQ(mixed.AsDouble(), 3.5);
  mixed.Divide(real);
  EXPECT_EQ(mixed.AsDouble(), 7.0);

  TABSVariant concat, tail;
  concat.SetAsString("ab");
  tail.SetAsInteger(12);
  concat.Add(tail);
  // Adding a number to text appends the number's text form.
  EXPECT_EQ(concat.AsString(), "ab12");
  TABSVariant wide, wideTail;
  wide.SetAsWideString(u"\u00E9");
  wideTail.SetAsString("x");
  wide.Add(wideTail);
  EXPECT_EQ(wide.AsWideString(), u"\u00E9x");

  TABSVariant date, days;
  date.SetAsDate(738000);
  days.SetAsInteger(10);
  date.Add(days);
  EXPECT_EQ(date.DataType(), bftDate);
  // Adding an integer to a DATE adds that many days and keeps the DATE type.
  EXPECT_EQ(date.AsDate(), 738010);

  TABSVariant logical, other;
  logical.SetAsLogical(false);
  other.SetAsLogical(true);
  logical.Multiply(other);
  EXPECT_TRUE(logical.AsLogical());

  TABSVariant money, moreMoney;
  money.SetAsCurrency(1.25);
  moreMoney.SetAsCurrency(2.5);
  money.Add(moreMoney);
  EXPECT_EQ(money.AsCurrency(), 3.75);
}

TEST_F(ABSVariantTest, DateTimeAdditionCarriesWholeDays) {
  const int32_t d = 738000;
  TABSVariant value, delta;
  value.SetAsDateTime({d, 86399000});  // one second before midnight
  delta.SetAsDateTime({0, 2000});
  value.Add(delta);
  // 86399000 + 2000 = 86401000 ms, one full day (86400000) carried into the day part with 1000 ms
  // left.
  EXPECT_EQ(value.AsDateTime(), (TABSDateTime{d + 1, 1000}));

  TABSVariant doubled, two;
  doubled.SetAsDateTime({10, 50000000});
  two.SetAsDateTime({2, 2});
  doubled.Multiply(two);
  // Multiplication works per part: days 10 * 2 = 20 and ms 50000000 * 2 = 100000000. That is one
  // day over 86400000, so the result is {21, 13600000}.
  EXPECT_EQ(doubled.AsDateTime(), (TABSDateTime{21, 13600000}));
}

TEST_F(ABSVariantTest, ArithmeticErrors) {
  TABSVariant text, number, zero, blob;
  text.SetAsString("abc");
  number.SetAsInteger(1);
  zero.SetAsInteger(0);
  blob.SetData("ab", 2, true, bftBlob);
  try {
    // A non-numeric operand raises an error per operator, naming the operator: 30126 for *, 30127
    // for / and 30124 for Add on a BLOB.
    text.Multiply(number);
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 30126);
    EXPECT_EQ(e.Message(), "Not numeric argument in numeric operator '*' - Native error: 30126");
  }
  EXPECT_EQ(CodeOf([&] { text.Divide(number); }), 30127);
  EXPECT_EQ(CodeOf([&] { blob.Add(number); }), 30124);
  try {
    // Division by zero raises 30128 for integer and for real operands alike.
    number.Divide(zero);
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 30128);
    EXPECT_EQ(e.Message(), "Division error: Division by zero - Native error: 30128");
  }
  TABSVariant real, realZero;
  real.SetAsDouble(1);
  realZero.SetAsDouble(0);
  EXPECT_EQ(CodeOf([&] { real.Divide(realZero); }), 30128);
  // Text is accepted by Add only.
  TABSVariant small, bad;
  small.SetAsSmallInt(5);
  bad.SetAsString("x");
  EXPECT_EQ(CodeOf([&] { small.Divide(bad); }), 30127);
  // The text operand is rejected before any cast, so small keeps SMALLINT.
  EXPECT_EQ(small.DataType(), bftSmallInt);
  // A failure after the cast leaves the cast value: SMALLINT / INTEGER works in INTEGER.
  EXPECT_EQ(CodeOf([&] { small.Divide(zero); }), 30128);
  EXPECT_EQ(small.DataType(), bftInteger);
  EXPECT_EQ(small.AsInteger(), 5);
}

TEST_F(ABSVariantTest, Negate) {
  struct Case {
    const char* name;
    TABSVariant value;
    std::string expected;
  };
  // Builds a variant through the given setter and returns it by value, so each case owns its own
  // variant.
  auto make = [](auto setter) {
    TABSVariant v;
    setter(v);
    return v;
  };
  std::vector<Case> cases;
  cases.push_back({"shortint", make([](TABSVariant& v) { v.SetAsShortInt(5); }), "-5"});
  // -128 has no positive SHORTINT counterpart and wraps back to -128.
  cases.push_back({"shortint wraps", make([](TABSVariant& v) { v.SetAsShortInt(-128); }), "-128"});
  cases.push_back({"integer", make([](TABSVariant& v) { v.SetAsInteger(-7); }), "7"});
  // Unsigned types wrap within their own width: BYTE 5 gives 256 - 5 = 251, and WORD 1 gives
  // 65535.
  cases.push_back({"byte wraps into its own type", make([](TABSVariant& v) { v.SetAsByte(5); }), "251"});
  cases.push_back({"word", make([](TABSVariant& v) { v.SetAsWord(1); }), "65535"});
  cases.push_back({"cardinal zero", make([](TABSVariant& v) { v.SetAsCardinal(0); }), "0"});
  cases.push_back({"float", make([](TABSVariant& v) { v.SetAsDouble(2.5); }), "-2.5"});
  cases.push_back({"extended", make([](TABSVariant& v) { v.SetAsExtended(2.5L); }), "-2.5"});
  cases.push_back({"currency", make([](TABSVariant& v) { v.SetAsCurrency(2.5); }), "-2.5"});
  // Negating a LOGICAL inverts it: true becomes False.
  cases.push_back({"logical", make([](TABSVariant& v) { v.SetAsLogical(true); }), "False"});
  for (Case& c : cases) {
    c.value.Negate();
    EXPECT_EQ(c.value.AsString(), c.expected) << c.name;
  }
  TABSVariant date;
  date.SetAsDate(5);
  date.Negate();
  EXPECT_EQ(date.AsDate(), -5);

  TABSVariant overflow;
  overflow.SetAsInteger(INT32_MIN);
  // INT32_MIN and CARDINAL 1 raise an error instead of wrapping, unlike BYTE and WORD above.
  EXPECT_NE(CodeOf([&] { overflow.Negate(); }), 0);
  TABSVariant cardinal;
  cardinal.SetAsCardinal(1);
  EXPECT_NE(CodeOf([&] { cardinal.Negate(); }), 0);
  TABSVariant time;
  time.SetAsTime(5);
  try {
    // TIME cannot be negated (30123), although DATE just above can.
    time.Negate();
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 30123);
    EXPECT_EQ(e.Message(), "Cannot invert value with not numeric type 'TIME' - Native error: 30123");
  }
  TABSVariant nullValue(bftInteger);
  // Negating NULL leaves NULL and raises nothing.
  nullValue.Negate();
  EXPECT_TRUE(nullValue.IsNull());
}

TEST_F(ABSVariantTest, OleVariantExchange) {
  using platform::OleVariant;
  TABSVariant v;
  v.SetAsVariant(OleVariant(int16_t(-3)));
  // The OLE variant's own type decides the base type: int16 becomes SMALLINT.
  EXPECT_EQ(v.DataType(), bftSmallInt);
  EXPECT_EQ(v.AsVariant(), OleVariant(int16_t(-3)));

  struct Case {
    OleVariant in;
    TABSBaseFieldType type;
  };
  const Case cases[] = {
      {OleVariant(int32_t(7)), bftInteger},     {OleVariant(1.5f), bftSingle},
      {OleVariant(2.5), bftFloat},              {OleVariant(true), bftLogical},
      {OleVariant(uint8_t(9)), bftByte},        {OleVariant(std::string("ansi")), bftString},
      {OleVariant(u"wide"), bftWideString},     {OleVariant(int64_t(1) << 40), bftLargeInt},
      {OleVariant(uint32_t(4000000000u)), bftCardinal},
  };
  for (const Case& c : cases) {
    TABSVariant t;
    t.SetAsVariant(c.in);
    EXPECT_EQ(t.DataType(), c.type);
    OleVariant back = t.AsVariant();
    // A SINGLE comes back as a double with the same value 1.5, so it is compared against a double.
    if (c.type == bftSingle) EXPECT_EQ(back, OleVariant(1.5));  // reals come back as doubles
    else EXPECT_EQ(back, c.in);
  }

  TABSVariant money;
  money.SetAsVariant(OleVariant::FromCurrencyValue(12.5));
  EXPECT_EQ(money.DataType(), bftCurrency);
  // Currency goes in as a currency variant but comes back as a plain double.
  EXPECT_EQ(money.AsVariant(), OleVariant(12.5));

  TABSVariant dt;
  dt.SetAsVariant(OleVariant::FromDate(1.5));
  EXPECT_EQ(dt.DataType(), bftDateTime);
  // An OLE date of 1.5 uses the same day mapping as SetAsFractionalDateTime: {693595, 43200000}.
  EXPECT_EQ(dt.AsDateTime(), (TABSDateTime{693595, 43200000}));
  EXPECT_EQ(dt.AsVariant(), OleVariant::FromDate(1.5));

  TABSVariant date;
  date.SetAsDate(693595);
  // A DATE comes back as a plain double day count, 693595 giving 1.0, not as an OLE date.
  EXPECT_EQ(date.AsVariant(), OleVariant(1.0));

  TABSVariant typed(bftInteger);
  typed.SetAsInteger(1);
  // An OLE Null makes the variant NULL, and AsVariant then returns an OLE Null.
  typed.SetAsVariant(OleVariant::Null());
  EXPECT_TRUE(typed.IsNull());
  EXPECT_TRUE(typed.AsVariant().IsNull());

  try {
    // Arrays are refused with 30113, and the message carries the OLE variant type number.
    v.SetAsVariant(OleVariant::ArrayOf({OleVariant(int32_t(1))}));
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 30113);
    EXPECT_EQ(e.Message(), "Unsupported Variant Type 8204 - Native error: 30113");
  }
  TABSVariant bytes;
  bytes.SetData("ab", 2, true, bftBytes);
  try {
    // BYTES has no OLE form; 30114 names the base type.
    bytes.AsVariant();
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 30114);
    EXPECT_EQ(e.Message(), "Unsupported Variant Type BYTES - Native error: 30114");
  }
}

TEST_F(ABSVariantTest, StoredFormRoundTrips) {
  TVectorStream stream;
  TABSVariant text, nullDate(bftDate), number, longText;
  text.SetAsString("abc");
  number.SetAsLargeInt(-5);
  longText.SetAsString(std::string(100, 'z'));
  text.SaveToStream(stream);
  nullDate.SaveToStream(stream);
  number.SaveToStream(stream);
  longText.SaveToStream(stream);
  // Each record is a type byte, then the null flag (0 or 255). A set value then has a four-byte
  // little-endian size (4 = "abc" + terminator) and its bytes. A NULL record ends after the flag.
  const std::vector<uint8_t> expectedHead = {bftString, 0, 4, 0, 0, 0, 'a', 'b', 'c', 0, bftDate, 255};
  ASSERT_GE(stream.Bytes.size(), expectedHead.size());
  EXPECT_TRUE(std::equal(expectedHead.begin(), expectedHead.end(), stream.Bytes.begin()));

  stream.SetPosition(0);
  TABSVariant v;
  // Loading replaces both the type and the value of a variant that already holds something.
  v.SetAsInteger(99);
  v.LoadFromStream(stream);
  EXPECT_EQ(v.DataType(), bftString);
  EXPECT_EQ(v.AsString(), "abc");
  // Each load consumes exactly one record, so the four values read back in the order they were
  // saved.
  v.LoadFromStream(stream);
  EXPECT_TRUE(v.IsNull());
  EXPECT_EQ(v.DataType(), bftDate);
  v.LoadFromStream(stream);
  EXPECT_EQ(v.AsLargeInt(), -5);
  v.LoadFromStream(stream);
  EXPECT_EQ(v.AsString(), std::string(100, 'z'));
}

TEST_F(ABSVariantTest, CorruptStoredFormIsRefused) {
  TVectorStream stream;
  TABSVariant v;
  // A size far beyond the stream's end must not allocate.
  stream.Bytes = {bftString, 0, 0xFF, 0xFF, 0xFF, 0x7F, 'a'};
  // Counting allocations shows that a size of 0x7FFFFFFF is checked against the bytes left in the
  // stream before any buffer is requested.
  const int64_t getMemBefore = MemoryManager().GetMemCount();
  EXPECT_EQ(CodeOf([&] { v.LoadFromStream(stream); }), 30306);
  EXPECT_EQ(MemoryManager().GetMemCount(), getMemBefore);
  stream.Bytes = {bftString, 0, 0xFF, 0xFF, 0xFF, 0xFF};  // negative
  stream.SetPosition(0);
  EXPECT_EQ(CodeOf([&] { v.LoadFromStream(stream); }), 30306);
  // Only two of the four size bytes are present, giving 30305.
  stream.Bytes = {bftString, 0, 2, 0};  // size cut short
  stream.SetPosition(0);
  EXPECT_EQ(CodeOf([&] { v.LoadFromStream(stream); }), 30305);
  stream.Bytes = {bftString};  // null flag missing
  stream.SetPosition(0);
  // Each truncation point has its own code: 30303 for a missing type, 30304 for a missing flag and
  // 30305 for a short size.
  EXPECT_EQ(CodeOf([&] { v.LoadFromStream(stream); }), 30304);
  stream.Bytes = {};
  stream.SetPosition(0);
  EXPECT_EQ(CodeOf([&] { v.LoadFromStream(stream); }), 30303);
  // Type 99 is not a base type; it fails with 30050, as in GetDataSize.
  stream.Bytes = {99, 0};
  stream.SetPosition(0);
  EXPECT_EQ(CodeOf([&] { v.LoadFromStream(stream); }), 30050);
  // After these failures the variant is left NULL.
  EXPECT_TRUE(v.IsNull());
}

TEST_F(ABSVariantTest, SmallValuesStayInsideTheVariant) {
  const int64_t getMemBefore = MemoryManager().GetMemCount();
  TABSVariant number, text, dt, copy;
  // A hundred rounds of integers, an 11-byte text, date/times, assigns and adds must never call
  // the allocator, since these values fit inside the variant.
  for (int i = 0; i < 100; ++i) {
    number.SetAsInteger(i);
    text.SetAsString("short text");
    dt.SetAsDateTime({738000 + i, i});
    copy.Assign(dt);
    // INTEGER + DATETIME promotes to DATETIME (row 7, column 17), so number turns into a date/time
    // here.
    number.Add(copy);
  }
  EXPECT_EQ(MemoryManager().GetMemCount(), getMemBefore);
  // A 41-byte text (40 characters + terminator) no longer fits inline and takes exactly one
  // allocation.
  text.SetAsString(std::string(40, 'x'));
  EXPECT_EQ(MemoryManager().GetMemCount(), getMemBefore + 1);

  // Moving and copying keep inline and heap values intact.
  TABSVariant moved(std::move(dt));
  EXPECT_EQ(moved.AsDateTime(), (TABSDateTime{738099, 99}));
  // A moved-from inline variant is left NULL.
  EXPECT_TRUE(dt.IsNull());
  TABSVariant movedText(std::move(text));
  EXPECT_EQ(movedText.AsString(), std::string(40, 'x'));
  TABSVariant copied(movedText);
  // The copy constructor gives the copy its own heap buffer.
  EXPECT_NE(copied.Data(), movedText.Data());
  EXPECT_EQ(copied.AsString(), std::string(40, 'x'));
  // Copy-assigning an inline value over heap text, then move-assigning heap text over it, must
  // release every buffer by TearDown.
  copied = moved;
  EXPECT_EQ(copied.AsDateTime(), (TABSDateTime{738099, 99}));
  moved = std::move(movedText);
  EXPECT_EQ(moved.AsString(), std::string(40, 'x'));
}

}  // namespace
