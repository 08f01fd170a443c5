// Comparison of raw values: NULL order, each type's order, differing types meeting in their
// common type, the error codes, and that comparing two values of one type never allocates.
#include "engine/types/ABSCompare.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/types/ABSDateTime.h"
#include "engine/types/ABSExcept.h"
#include "support/RaisedCode.h"
#include "engine/types/ABSExtended.h"
#include "engine/types/ABSMemoryManager.h"
#include "platform/Locale.h"

// Counts the allocations of the whole test program, so that a test can prove a path free
// of them. It only counts; the heap underneath is the usual one. The address sanitizer
// brings its own operator new, so under it only the memory manager's calls are counted.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kCountsNew = false;
#else
// Under the address sanitizer this is false, and only the memory manager count at the end is
// checked.
constexpr bool kCountsNew = true;
#endif
namespace {
// Relaxed ordering is enough: only the total is read, before and after the measured loop.
std::atomic<int64_t> gNewCalls{0};
}  // namespace

#if !defined(__SANITIZE_ADDRESS__)
// Kept out of line: inlined into a caller, GCC takes the malloc/free pair for a
// mismatch with new/delete.
[[gnu::noinline]] void* operator new(std::size_t size) {
  gNewCalls.fetch_add(1, std::memory_order_relaxed);
  // A zero-byte request is raised to 1 so malloc returns a distinct non-null pointer; failure
  // throws std::bad_alloc as operator new must.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// Pairs with the malloc above; the sized form below frees the same way.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace {

// A value in its buffer form.
struct Val {
  TABSBaseFieldType Type;
  std::string Bytes;
};

template <class T>
Val Num(TABSBaseFieldType type, T v) {
  // Copies the bytes of v in host byte order, so an int32_t gives a 4-byte buffer.
  std::string b(sizeof v, '\0');
  std::memcpy(b.data(), &v, sizeof v);
  return {type, b};
}
// Appends the zero terminator the comparison stops at: abc becomes 4 bytes.
Val Str(const char* s, TABSBaseFieldType type = bftString) { return {type, std::string(s) + '\0'}; }
// UTF-16 units plus a zero unit, two bytes each: u"ete" gives 8 bytes.
Val WStr(std::u16string s) {
  s.push_back(0);
  std::string b(s.size() * 2, '\0');
  std::memcpy(b.data(), s.data(), b.size());
  return {bftWideString, b};
}
// Eight bytes: the day number and then the time part, each a 32-bit integer, in the order the
// datetime cases rely on.
Val DT(int32_t d, int32_t t) {
  std::string b(8, '\0');
  std::memcpy(b.data(), &d, 4);
  std::memcpy(b.data() + 4, &t, 4);
  return {bftDateTime, b};
}
Val Ext(long double v) {
  std::string b(10, '\0');
  StoreExtended(b.data(), v);
  return {bftExtended, b};
}

// Both null flags are false, so Cmp only serves non-null values; ci and length pass straight
// through.
TABSCompareResult Cmp(const Val& l, const Val& r, bool ci = false, int32_t length = -1) {
  return CompareValues(l.Bytes.data(), r.Bytes.data(), l.Type, r.Type, kABSLocaleUserDefault, ci, length, false,
                       false);
}

class ABSCompareTest : public ::testing::Test {
 protected:
  // Set before every test, since the text cases run under the user default locale.
  void SetUp() override { platform::SetUserLocale("en_US"); }
};

TEST_F(ABSCompareTest, NullSortsFirst) {
  int32_t one = 1;
  // The two trailing flags mark the sides null; a null side decides the result before the types
  // are looked at, as the BLOB case shows.
  EXPECT_EQ(CompareValues(nullptr, nullptr, bftInteger, bftInteger, 1024, false, -1, true, true), cmpBothNull);
  EXPECT_EQ(CompareValues(nullptr, &one, bftInteger, bftInteger, 1024, false, -1, true, false), cmpLeftNull);
  EXPECT_EQ(CompareValues(&one, nullptr, bftInteger, bftInteger, 1024, false, -1, false, true), cmpRightNull);
  // Even between types that have no common type.
  EXPECT_EQ(CompareValues(&one, nullptr, bftBlob, bftInteger, 1024, false, -1, false, true), cmpRightNull);
  // CompareKeyValues gives a plain -1, 1 or 0, with null lowest.
  EXPECT_EQ(CompareKeyValues(nullptr, &one, bftInteger, bftInteger, 1024, false, -1, true, false), -1);
  EXPECT_EQ(CompareKeyValues(&one, nullptr, bftInteger, bftInteger, 1024, false, -1, false, true), 1);
  EXPECT_EQ(CompareKeyValues(nullptr, nullptr, bftInteger, bftInteger, 1024, false, -1, true, true), 0);
}

TEST_F(ABSCompareTest, EachTypeInItsOwnOrder) {
  struct Case {
    const char* name;
    Val left, right;
    TABSCompareResult expected;
  };
  const Case cases[] = {
      {"shortint signed", Num<int8_t>(bftShortInt, -1), Num<int8_t>(bftShortInt, 1), cmpLess},
      {"smallint", Num<int16_t>(bftSmallInt, 300), Num<int16_t>(bftSmallInt, -300), cmpGreater},
      {"integer", Num<int32_t>(bftInteger, 7), Num<int32_t>(bftInteger, 7), cmpEqual},
      {"largeint", Num<int64_t>(bftLargeInt, INT64_MIN), Num<int64_t>(bftLargeInt, 0), cmpLess},
      {"byte unsigned", Num<uint8_t>(bftByte, 200), Num<uint8_t>(bftByte, 100), cmpGreater},
      {"word unsigned", Num<uint16_t>(bftWord, 65535), Num<uint16_t>(bftWord, 1), cmpGreater},
      {"cardinal unsigned", Num<uint32_t>(bftCardinal, 4000000000u), Num<uint32_t>(bftCardinal, 1), cmpGreater},
      {"single", Num<float>(bftSingle, 1.5f), Num<float>(bftSingle, 2.5f), cmpLess},
      {"float", Num<double>(bftFloat, -0.0), Num<double>(bftFloat, 0.0), cmpEqual},
      {"float NaN is neither", Num<double>(bftFloat, std::nan("")), Num<double>(bftFloat, 1.0), cmpEqual},
      {"extended", Ext(1.0L + 1e-18L), Ext(1.0L), cmpGreater},
      {"currency", Num<double>(bftCurrency, 1.25), Num<double>(bftCurrency, 1.5), cmpLess},
      {"date signed", Num<int32_t>(bftDate, kABSEmptyDate), Num<int32_t>(bftDate, 1), cmpLess},
      {"time", Num<int32_t>(bftTime, 1000), Num<int32_t>(bftTime, 999), cmpGreater},
      {"datetime by day first", DT(10, 0), DT(9, 86399999), cmpGreater},
      {"datetime then time", DT(10, 5), DT(10, 6), cmpLess},
      {"logical false < true", Num<int16_t>(bftLogical, 0), Num<int16_t>(bftLogical, -1), cmpLess},
      {"logical non-zero values equal", Num<int16_t>(bftLogical, 5), Num<int16_t>(bftLogical, -1), cmpEqual},
      {"text", Str("apple"), Str("banana"), cmpLess},
      {"char text", Str("b", bftChar), Str("a", bftChar), cmpGreater},
      {"wide text", WStr(u"\u00E9t\u00E9"), WStr(u"ete"), cmpGreater},
      {"memo as text", Str("abc", bftMemo), Str("abd", bftMemo), cmpLess},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cmp(c.left, c.right), c.expected) << c.name;
    // Swapping the sides swaps less and greater.
    TABSCompareResult swapped = c.expected == cmpLess ? cmpGreater : c.expected == cmpGreater ? cmpLess : cmpEqual;
    EXPECT_EQ(Cmp(c.right, c.left), swapped) << c.name;
  }
}

TEST_F(ABSCompareTest, TextCaseAndPrefix) {
  // Lower case sorts before upper case; ignoring case they are equal.
  EXPECT_EQ(Cmp(Str("abc"), Str("ABC")), cmpLess);
  // With ci true the same pair compares equal, in both the ANSI and the wide form.
  EXPECT_EQ(Cmp(Str("abc"), Str("ABC"), true), cmpEqual);
  EXPECT_EQ(Cmp(WStr(u"abc"), WStr(u"ABC")), cmpLess);
  EXPECT_EQ(Cmp(WStr(u"abc"), WStr(u"ABC"), true), cmpEqual);
  // A character count compares prefixes; a side shorter than the count ends at its zero.
  EXPECT_EQ(Cmp(Str("abcX"), Str("abcY"), false, 3), cmpEqual);
  // The string ab ends at its zero after two characters, before the count of 3, and the shorter
  // side sorts first.
  EXPECT_EQ(Cmp(Str("ab"), Str("abc"), false, 3), cmpLess);
  EXPECT_EQ(Cmp(WStr(u"abcX"), WStr(u"abcY"), false, 3), cmpEqual);
  // Keys in a record buffer carry garbage after the terminator; it is never looked at.
  Val garbage{bftString, std::string("ab\0zz", 5)};
  EXPECT_EQ(Cmp(garbage, Str("ab")), cmpEqual);
  // Even a count of 5 stops at the terminator.
  EXPECT_EQ(Cmp(garbage, Str("ab"), false, 5), cmpEqual);
}

TEST_F(ABSCompareTest, UnalignedWideText) {
  // Offsets 1 and 33 put both wide strings on odd addresses, so the comparison must read 16-bit
  // units without assuming alignment.
  std::vector<uint8_t> buffer(64, 0);
  const char16_t text[] = u"hello";
  std::memcpy(buffer.data() + 1, text, sizeof text);
  std::memcpy(buffer.data() + 33, text, sizeof text);
  EXPECT_EQ(CompareValues(buffer.data() + 1, buffer.data() + 33, bftWideString, bftWideString, 1024, false, -1, false,
                          false),
            cmpEqual);
  // The strings hello and help share hel; at the fourth unit l comes before p, so the buffered
  // text is less.
  Val other = WStr(u"help");
  EXPECT_EQ(CompareValues(buffer.data() + 1, other.Bytes.data(), bftWideString, bftWideString, 1024, false, -1,
                          false, false),
            cmpLess);
}

TEST_F(ABSCompareTest, DifferingTypesMeetInTheCommonType) {
  int32_t day = 0;
  // The day number of 2024-03-05, for the text cases that parse that date.
  ASSERT_TRUE(TryEncodeDayNumber(2024, 3, 5, day));
  struct Case {
    const char* name;
    Val left, right;
    TABSCompareResult expected;
  };
  const Case cases[] = {
      {"integer with real", Num<int32_t>(bftInteger, 2), Num<double>(bftFloat, 2.5), cmpLess},
      {"integer with cardinal as largeint", Num<int32_t>(bftInteger, -1), Num<uint32_t>(bftCardinal, 1), cmpLess},
      // The table is not symmetric: SMALLINT meets CARDINAL in CARDINAL, and CURRENCY meets
      // INTEGER in INTEGER (while INTEGER meets CURRENCY in CURRENCY).
      {"smallint with cardinal as cardinal", Num<int16_t>(bftSmallInt, -1), Num<uint32_t>(bftCardinal, 1),
       cmpGreater},
      {"currency with integer as integer", Num<double>(bftCurrency, 2.5), Num<int32_t>(bftInteger, 2), cmpEqual},
      {"integer with currency as currency", Num<int32_t>(bftInteger, 2), Num<double>(bftCurrency, 2.5), cmpLess},
      {"byte with shortint", Num<uint8_t>(bftByte, 200), Num<int8_t>(bftShortInt, -1), cmpGreater},
      {"text parsed as a date", Str("2024-03-05"), Num<int32_t>(bftDate, day), cmpEqual},
      {"date with text", Num<int32_t>(bftDate, day + 1), Str("2024-03-05"), cmpGreater},
      {"date with datetime", Num<int32_t>(bftDate, day), DT(day, 1), cmpLess},
      {"text with integer as text", Str("10"), Num<int32_t>(bftInteger, 9), cmpLess},
      {"ansi with wide", Str("abc"), WStr(u"abc"), cmpEqual},
      {"logical with integer", Num<int16_t>(bftLogical, -1), Num<int32_t>(bftInteger, 1), cmpEqual},
      {"memo with string", Str("abc", bftMemo), Str("abd"), cmpLess},
  };
  // Worked through: -1 read as CARDINAL is large, so it beats 1; currency 2.5 taken as INTEGER
  // equals 2; the text 10 against 9 compares as text, with 1 before 9.
  for (const Case& c : cases) EXPECT_EQ(Cmp(c.left, c.right), c.expected) << c.name;
}

TEST_F(ABSCompareTest, Errors) {
  int32_t day = 1;
  Val x = Str("x");
  // Text that does not parse as a date raises 30051 instead of comparing.
  EXPECT_EQ(CodeOf([&] { Cmp(x, Num<int32_t>(bftDate, day)); }), 30051);
  try {
    // BLOB has no common type with INTEGER, so this raises 30044 with a message naming both types.
    Cmp({bftBlob, "abc"}, Num<int32_t>(bftInteger, 1));
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 30044);
    EXPECT_EQ(e.Message(), "Cannot compare Incompatible DataTypes: 'BLOB' and 'INTEGER' - Native error: 30044");
  }
  EXPECT_EQ(CodeOf([&] { Cmp(Num<int32_t>(bftDate, 1), Num<int16_t>(bftLogical, 1)); }), 30044);
  try {
    // Two values of one type still fail with 30047 when that type has no comparison, as BYTES and
    // BLOB do; BLOB against INTEGER gave 30044 instead, so the common-type check comes first.
    Cmp({bftBytes, "abc"}, {bftBytes, "abd"});
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 30047);
    EXPECT_EQ(e.Message(), "Unknown DataType: 'BYTES' - Native error: 30047");
  }
  EXPECT_EQ(CodeOf([&] { Cmp({bftBlob, "a"}, {bftBlob, "a"}); }), 30047);
  int32_t one = 1;
  try {
    // A null pointer without its null flag raises 30140, for the left side here and for the right
    // side with differing types below.
    CompareValues(nullptr, &one, bftInteger, bftInteger, 1024, false, -1, false, false);
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 30140);
    EXPECT_EQ(e.Message(), "Value is Null - Native error: 30140");
  }
  EXPECT_EQ(CodeOf([&] { CompareValues(&one, nullptr, bftInteger, bftFloat, 1024, false, -1, false, false); }),
            30140);
  // A character count the collation refuses.
  try {
    // A count of -2 is refused: ANSI text raises 30045 and wide text 30046, each with its message
    // checked.
    Cmp(Str("a"), Str("b"), false, -2);
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.Message(), "Unknown return code: 0 - Native error: 30045");
  }
  try {
    Cmp(WStr(u"a"), WStr(u"b"), false, -2);
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 30046);
    EXPECT_EQ(e.Message(),
              "Unicode is not supported by this version of Windows. Please download the Microsoft Layer for "
              "Unicode and put its library \"unicows.dll\" into the application's folder - Native error: 30046");
  }
}

TEST_F(ABSCompareTest, SameTypeComparisonDoesNotAllocate) {
  // Text of two lengths, wide text, integers, datetimes and extended values: the types the loop
  // measures.
  const Val shortText = Str("smith@example.com");
  const Val shortText2 = Str("smith@example.org");
  const Val longText = Str("a.rather.long.sender.address@example.com");
  const Val longText2 = Str("a.rather.long.sender.address@example.org");
  const Val wide = WStr(u"recipient@example.com");
  const Val wide2 = WStr(u"recipient@example.net");
  const Val i1 = Num<int32_t>(bftInteger, 1), i2 = Num<int32_t>(bftInteger, 2);
  const Val d1 = DT(738000, 5), d2 = DT(738000, 6);
  const Val e1 = Ext(1.5L), e2 = Ext(2.5L);
  // Warm up anything the collation sets up once.
  Cmp(shortText, shortText2, true);
  Cmp(wide, wide2, true);
  const int64_t newBefore = gNewCalls.load();
  const int64_t getMemBefore = MemoryManager().GetMemCount();
  TABSCompareResult sink = cmpEqual;
  for (int i = 0; i < 100; ++i) {
    // The results are summed into sink, which the check at the end requires to differ from equal,
    // so none of them goes unused.
    sink = TABSCompareResult(sink + Cmp(shortText, shortText2) + Cmp(longText, longText2, true));
    sink = TABSCompareResult(sink + Cmp(wide, wide2) + Cmp(wide, wide2, true));
    sink = TABSCompareResult(sink + Cmp(i1, i2) + Cmp(d1, d2) + Cmp(e1, e2));
  }
  if (kCountsNew) {
    // No operator new call may happen inside the loop, case-insensitive and wide text included.
    EXPECT_EQ(gNewCalls.load() - newBefore, 0);
  }
  // The memory manager's own count is checked in every build, sanitizer or not.
  EXPECT_EQ(MemoryManager().GetMemCount() - getMemBefore, 0);
  EXPECT_NE(sink, cmpEqual);
}

}  // namespace
