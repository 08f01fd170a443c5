// Three-valued logic of the connectives, the predicates IN, BETWEEN, IS NULL and LIKE
// (against a direct transcription of the language's recursive LIKE rule), and the NULL
// tests as index conditions.
#include "engine/sql/expr/ABSExprNodeBoolean.h"

#include <gtest/gtest.h>

#include <functional>

#include "ExprTestSupport.h"
#include "platform/Locale.h"

namespace {

// tvUnknown becomes a typed logical NULL rather than an untyped one.
TABSVariant Truth(TABSTruth value) {
  if (value == tvUnknown) return TABSVariant(bftLogical);
  return LogicalValue(value == tvTrue);
}

TABSTruth TruthOf(const TABSVariant& value) {
  if (value.IsNull()) return tvUnknown;
  return value.AsLogical() ? tvTrue : tvFalse;
}

// Each operand becomes a constant child in the given order, so the tests below also check where
// the evaluation stops.
TABSTruth Evaluate(uint8_t op, std::initializer_list<TABSTruth> operands) {
  TABSExprNodeBoolean node(op);
  for (TABSTruth operand : operands) node.AddChild(std::make_unique<TABSExprNodeConst>(Truth(operand)));
  return TruthOf(node.GetValue());
}

// The order is FALSE, TRUE, NULL, the same as the rows and columns of the tables below.
const TABSTruth kTruths[] = {tvFalse, tvTrue, tvUnknown};

TEST(ExprNodeBoolean, ThreeValuedTruthTables) {
  // Rows and columns in the order FALSE, TRUE, NULL.
  const TABSTruth andTable[3][3] = {{tvFalse, tvFalse, tvFalse}, {tvFalse, tvTrue, tvUnknown},
                                    {tvFalse, tvUnknown, tvUnknown}};
  const TABSTruth orTable[3][3] = {{tvFalse, tvTrue, tvUnknown}, {tvTrue, tvTrue, tvTrue},
                                   {tvUnknown, tvTrue, tvUnknown}};
  const TABSTruth notTable[3] = {tvTrue, tvFalse, tvUnknown};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Evaluate(doNOT, {kTruths[i]}), notTable[i]) << i;
    // IS NULL and IS NOT NULL answer TRUE or FALSE, never NULL, even for an unknown operand.
    EXPECT_EQ(Evaluate(doISNULL, {kTruths[i]}), kTruths[i] == tvUnknown ? tvTrue : tvFalse);
    EXPECT_EQ(Evaluate(doISNOTNULL, {kTruths[i]}), kTruths[i] == tvUnknown ? tvFalse : tvTrue);
    for (int j = 0; j < 3; ++j) {
      SCOPED_TRACE(std::to_string(i) + "," + std::to_string(j));
      EXPECT_EQ(Evaluate(doAND, {kTruths[i], kTruths[j]}), andTable[i][j]);
      EXPECT_EQ(Evaluate(doOR, {kTruths[i], kTruths[j]}), orTable[i][j]);
    }
  }
  // Many operands: a NULL does not stop the evaluation, the first decisive value does.
  EXPECT_EQ(Evaluate(doAND, {tvUnknown, tvTrue, tvFalse}), tvFalse);
  EXPECT_EQ(Evaluate(doOR, {tvUnknown, tvFalse, tvTrue}), tvTrue);
}

// A node that counts its evaluations, to see where AND and OR stop.
class TCountingNode : public TABSExprNode {
 public:
  // FCount refers to the caller's counter, so several nodes can add to one total.
  TCountingNode(bool value, int& count) : FCount(count) { FResult = LogicalValue(value); }
  TABSVariant& GetValue() override {
    ++FCount;
    return FResult;
  }

 private:
  int& FCount;
};

TEST(ExprNodeBoolean, AndAndOrStopAtTheFirstDecisiveOperand) {
  int evaluations = 0;
  TABSExprNodeBoolean conjunction(doAND);
  conjunction.AddChild(std::make_unique<TCountingNode>(false, evaluations));
  conjunction.AddChild(std::make_unique<TCountingNode>(true, evaluations));
  EXPECT_FALSE(conjunction.GetValue().AsLogical());
  // FALSE first settles the AND, so the TRUE operand is never evaluated.
  EXPECT_EQ(evaluations, 1);
  TABSExprNodeBoolean disjunction(doOR);
  disjunction.AddChild(std::make_unique<TCountingNode>(true, evaluations));
  disjunction.AddChild(std::make_unique<TCountingNode>(false, evaluations));
  EXPECT_TRUE(disjunction.GetValue().AsLogical());
  // The counter is not reset, so a total of 2 means that the OR evaluated only its first operand.
  EXPECT_EQ(evaluations, 2);
}

// Evaluates a condition over one row of the stand-in operator with column x.
struct TRow {
  TStandInAO AO;
  int32_t X;
  explicit TRow(TABSAdvancedFieldType type = aftString, int32_t size = 20) : X(AO.AddColumn("x", type, size)) {}
  // The order is: store the value, bind, then Prepare, then GetValue. Each case brings a new
  // condition, so it is bound again every time.
  TABSTruth Eval(TTestCondition& condition, const TABSVariant& x) {
    AO.Set(X, x);
    condition.Expression.BindToOperators(&AO, nullptr, nullptr);
    condition.Expression.Prepare();
    return TruthOf(condition.Expression.GetValue());
  }
};

struct TPredicateCase {
  const char* Text;
  TABSVariant X;
  TABSTruth Expected;
};

void CheckPredicates(TRow& row, std::initializer_list<TPredicateCase> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Text) + " with x = " + (c.X.IsNull() ? "NULL" : c.X.AsString()));
    TTestCondition condition(c.Text);
    EXPECT_EQ(row.Eval(condition, c.X), c.Expected);
  }
}

TEST(ExprNodeBoolean, InList) {
  TRow row;
  const TABSVariant null;
  // Here text comparison ignores case: 'b' is found among ('a', 'B'), and 'A' is not NOT IN ('a',
  // 'b'). A NULL list item only fails to match, while a NULL x gives NULL.
  CheckPredicates(row, {
                           {"x IN ('a', 'B')", TextValue("b"), tvTrue},
                           {"x IN ('a', 'B')", TextValue("c"), tvFalse},
                           {"x IN (NULL)", TextValue("a"), tvFalse},
                           {"x IN ('a', NULL)", TextValue("a"), tvTrue},
                           {"x IN ('a')", null, tvUnknown},
                           {"x NOT IN ('a')", null, tvUnknown},
                           {"x NOT IN ('a', 'b')", TextValue("c"), tvTrue},
                           {"x NOT IN ('a', 'b')", TextValue("A"), tvFalse},
                           {"x NOT IN (NULL)", TextValue("a"), tvTrue},
                       });
  TRow numbers(aftInteger, 0);
  // List items can be expressions: 2 + 1 matches x = 3.
  CheckPredicates(numbers, {{"x IN (1, 2 + 1, 5)", IntValue(3), tvTrue}, {"x IN (1, 5)", IntValue(3), tvFalse}});
}

TEST(ExprNodeBoolean, Between) {
  TRow numbers(aftInteger, 0);
  const TABSVariant null;
  // Both bounds are included (1 and 5 are TRUE). Reversed bounds match nothing, and a NULL bound
  // or a NULL x gives NULL.
  CheckPredicates(numbers, {
                               {"x BETWEEN 1 AND 5", IntValue(1), tvTrue},
                               {"x BETWEEN 1 AND 5", IntValue(5), tvTrue},
                               {"x BETWEEN 1 AND 5", IntValue(6), tvFalse},
                               {"x BETWEEN 1 AND 5", IntValue(0), tvFalse},
                               {"x BETWEEN 5 AND 1", IntValue(3), tvFalse},
                               {"x BETWEEN 1 AND 5", null, tvUnknown},
                               {"x BETWEEN NULL AND 5", IntValue(3), tvUnknown},
                               {"x NOT BETWEEN 1 AND 5", IntValue(6), tvTrue},
                               {"x NOT BETWEEN 1 AND 5", IntValue(3), tvFalse},
                               {"x NOT BETWEEN 1 AND NULL", IntValue(3), tvUnknown},
                           });
  TRow texts;
  // 'B' is between 'a' and 'c' in this comparison even though its byte value is below 'a'.
  CheckPredicates(texts, {{"x BETWEEN 'a' AND 'c'", TextValue("B"), tvTrue},
                          {"x BETWEEN 'a' AND 'c'", TextValue("d"), tvFalse}});
}

TEST(ExprNodeBoolean, IsNull) {
  TRow row;
  CheckPredicates(row, {{"x IS NULL", TABSVariant(), tvTrue},
                        {"x IS NULL", TextValue("a"), tvFalse},
                        {"x IS NOT NULL", TABSVariant(), tvFalse},
                        {"x IS NOT NULL", TextValue("a"), tvTrue}});
}

TEST(ExprNodeBoolean, LikeThroughTheNode) {
  TRow row;
  const TABSVariant null;
  // By default LIKE keeps case ('Abc' fails 'ab%'), and '_' takes exactly one character, so 'ac'
  // and 'abbc' fail 'a_c'.
  CheckPredicates(row, {
                           {"x LIKE 'ab%'", TextValue("abc"), tvTrue},
                           {"x LIKE 'ab%'", TextValue("ab"), tvTrue},
                           {"x LIKE 'ab%'", TextValue("Abc"), tvFalse},
                           {"x LIKE 'a_c'", TextValue("abc"), tvTrue},
                           {"x LIKE 'a_c'", TextValue("ac"), tvFalse},
                           {"x LIKE 'a_c'", TextValue("abbc"), tvFalse},
                           {"x LIKE 'ab%'", null, tvUnknown},
                           {"x NOT LIKE 'ab%'", null, tvUnknown},
                           {"x NOT LIKE 'ab%'", TextValue("b"), tvTrue},
                       });
  // A NULL row fails both WHERE x LIKE ... and WHERE x NOT LIKE ...
  for (const char* text : {"x LIKE 'a%'", "x NOT LIKE 'a%'"}) {
    TTestCondition condition(text);
    row.Eval(condition, null);
    // Eval's answer is ignored here. IsTrue is read after the evaluation: NULL counts as not true
    // for both LIKE and NOT LIKE.
    EXPECT_FALSE(condition.Expression.IsTrue()) << text;
  }
  // Wide values compare wide characters.
  TRow wide(aftWideString, 20);
  // '_b' needs exactly two characters, so the three-character value fails.
  CheckPredicates(wide, {{"x LIKE 'ab%'", WideValue(u"ab\u00e9"), tvTrue},
                         {"x LIKE '%\xe9'", WideValue(u"ab\u00e9"), tvTrue},
                         {"x LIKE '_b'", WideValue(u"ab\u00e9"), tvFalse}});
  // Numbers meet texts as texts.
  TRow numbers(aftInteger, 0);
  // The integer 123 is matched as the text "123".
  CheckPredicates(numbers, {{"x LIKE '1%'", IntValue(123), tvTrue}, {"x LIKE '2%'", IntValue(123), tvFalse}});
  // A numeric pattern is an engine error, even though a numeric value is accepted.
  ExpectEngineError(30120, "Not string argument in function 'LIKE'", [&] {
    TTestCondition condition("x LIKE 1");
    numbers.Eval(condition, IntValue(1));
  });
}

TEST(ExprNodeBoolean, LikeCaseFollowsTheNodeFlag) {
  TRow row;
  for (bool caseInsensitive : {false, true}) {
    TTestCondition condition("x LIKE 'ab%'");
    // The flag is set on the parsed root after parsing, and it alone decides whether "ABC" matches
    // 'ab%'.
    condition.Expression.Root()->SetCaseInsensitive(caseInsensitive);
    EXPECT_EQ(row.Eval(condition, TextValue("ABC")), caseInsensitive ? tvTrue : tvFalse);
  }
}

struct TLikeCase {
  const char* Text;
  const char* Pattern;
  bool CaseInsensitive;
  bool Expected;
};

TEST(ExprNodeBoolean, LikeMatcher) {
  // '%' followed by more pattern needs at least one character: "" fails "%%" and "ab" fails
  // "ab%%", while "a" matches "%%". A lone '%' matches even an empty text. A backslash is an
  // ordinary character, not an escape.
  const TLikeCase cases[] = {
      {"", "%", false, true},
      {"", "", false, true},
      {"", "_", false, false},
      {"", "%%", false, false},
      {"a", "%%", false, true},
      {"ab", "ab%", false, true},
      {"ab", "ab%%", false, false},
      {"abc", "ab%%", false, true},
      {"abc", "%", false, true},
      {"abc", "%c", false, true},
      {"abc", "%b", false, false},
      {"abc", "a%c", false, true},
      {"abc", "a%%c", false, true},
      {"abc", "_%_", false, true},
      {"a", "_%_", false, false},
      {"abc", "ABC", false, false},
      {"abc", "ABC", true, true},
      {"abC", "a_c", true, true},
      // Characters that other pattern languages treat specially are literal.
      {"a.c", "a.c", false, true},
      {"abc", "a.c", false, false},
      {"a*c", "a*c", false, true},
      {"abc", "a*c", false, false},
      {"[ab]", "[ab]", false, true},
      {"a", "[ab]", false, false},
      {"a\\b", "a\\_", false, true},
      {"a^$", "%^$", false, true},
      {"x+?", "x+?", false, true},
      {"xx?", "x+?", false, false},
      {"(a)", "(%)", false, true},
      {"100%", "100%", false, true},
      {"1000", "100%", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Text) + " LIKE " + c.Pattern);
    EXPECT_EQ(ABSLikeMatch(std::string_view(c.Text), std::string_view(c.Pattern), c.CaseInsensitive), c.Expected);
    const std::u16string text = platform::AnsiToWide(c.Text);
    // Each case is checked again on wide strings made from the same texts, so both overloads must
    // agree.
    const std::u16string pattern = platform::AnsiToWide(c.Pattern);
    EXPECT_EQ(ABSLikeMatch(std::u16string_view(text), std::u16string_view(pattern), c.CaseInsensitive), c.Expected);
  }
}

// The language's rule word for word: "%" alone matches what is left, "%" elsewhere any
// run tried from each position, an empty remaining value matches only an empty pattern.
bool ReferenceLike(std::string_view text, std::string_view pattern) {
  // This comparison is exact bytes, with no ignoring of case, so it is only used with case kept.
  if (pattern == "%") return true;
  // An empty text matches only an empty pattern once the lone "%" has been handled: "" against
  // "%%" is false here.
  if (text.empty()) return pattern.empty();
  if (pattern.empty()) return false;
  if (pattern[0] == '%') {
    // The bound includes text.size(), so '%' can also take an empty run: "abc" against "%c" tries
    // "abc", "bc", "c" and "".
    for (size_t i = 0; i <= text.size(); ++i)
      if (ReferenceLike(text.substr(i), pattern.substr(1))) return true;
    return false;
  }
  if (pattern[0] == '_' || pattern[0] == text[0]) return ReferenceLike(text.substr(1), pattern.substr(1));
  return false;
}

// Words are visited shortest first, starting with the empty word. An alphabet of k letters gives
// k^l words of each length l.
void AllWords(std::string_view alphabet, size_t maxLength, const std::function<void(const std::string&)>& visit) {
  std::vector<std::string> level{""};
  visit("");
  for (size_t length = 1; length <= maxLength; ++length) {
    std::vector<std::string> next;
    for (const auto& word : level)
      for (char c : alphabet) next.push_back(word + c);
    for (const auto& word : next) visit(word);
    level = std::move(next);
  }
}

TEST(ExprNodeBoolean, LikeMatcherAgreesWithTheRecursiveRule) {
  std::vector<std::string> texts;
  // 1 + 2 + 4 + 8 + 16 + 32 = 63 texts.
  AllWords("ab", 5, [&](const std::string& word) { texts.push_back(word); });
  int64_t compared = 0;
  // 1 + 4 + 16 + 64 + 256 + 1024 = 1365 patterns over "ab%_", each tried against all 63 texts,
  // gives 85995 comparisons. That is why the count must exceed 80000.
  AllWords("ab%_", 5, [&](const std::string& pattern) {
    for (const auto& text : texts) {
      ASSERT_EQ(ABSLikeMatch(std::string_view(text), std::string_view(pattern), false), ReferenceLike(text, pattern))
          << "'" << text << "' LIKE '" << pattern << "'";
      ++compared;
    }
  });
  EXPECT_GT(compared, 80000);
}

// Ten "%a" runs against 20000 'a's with no 'b' would take an enormous number of steps if every
// split were tried one by one. The test needs both the failing and the matching answer to come
// back.
TEST(ExprNodeBoolean, LikeIsNotExponential) {
  const std::string text(20000, 'a');
  EXPECT_FALSE(ABSLikeMatch(std::string_view(text), "%a%a%a%a%a%a%a%a%a%a%b", false));
  EXPECT_TRUE(ABSLikeMatch(std::string_view(text + "b"), "%a%a%a%a%a%a%a%a%a%a%b", false));
  const std::u16string wide(20000, u'a');
  // The wide form is checked with case ignored and a '_' before the last character.
  EXPECT_FALSE(ABSLikeMatch(std::u16string_view(wide), u"%a%a%a%a%a%a%a%a%_b", true));
}

TEST(ExprNodeBoolean, LikeCharacterEqualityIsTheCollations) {
  // The fast path for printable ASCII must give the collation's own answer.
  for (int a = 0x20; a < 0x7F; ++a)
    for (int b = 0x20; b < 0x7F; ++b)
      for (bool ignoreCase : {false, true}) {
        const char left[2] = {static_cast<char>(a), 0};
        const char right[2] = {static_cast<char>(b), 0};
        // The collation's answer for one character against one character, with case kept and with
        // case ignored.
        const bool collationEqual = platform::CompareAnsi(left, 1, right, 1, ignoreCase) == platform::kCompareEqual;
        // '%' and '_' as the pattern always match a single character, so they are set to true on
        // both sides. Every other pair of the 95 printable characters must match exactly when the
        // collation calls them equal.
        ASSERT_EQ(ABSLikeMatch(std::string_view(left, 1), std::string_view(right, 1), ignoreCase) ||
                      right[0] == '%' || right[0] == '_',
                  collationEqual || right[0] == '%' || right[0] == '_')
            << a << " " << b << " " << ignoreCase;
      }
}

}  // namespace
