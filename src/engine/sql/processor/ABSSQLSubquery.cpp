// Subqueries: their tokens copied onto a lexer of their own, parsed as a query
// expression, built in the enclosing queries' scope, and run once or per evaluation.
#include "engine/sql/processor/ABSSQLSubquery.h"

#include <algorithm>
#include <vector>

#include "engine/sql/algebra/ABSAO.h"
#include "engine/sql/expr/ABSExprNodeField.h"
#include "engine/sql/functions/ABSExprNodeSubquery.h"
#include "engine/sql/lexer/ABSLexer.h"
#include "engine/sql/processor/ABSSQLProcessor.h"
#include "engine/sql/processor/ABSSQLUnion.h"
#include "engine/types/ABSExcept.h"

namespace {

// Calls `visit` for every node of the tree, without recursion (trees may be as high as
// the parser allows).
template <class TVisit>
void ForEachNode(TABSExprNode& root, TVisit visit) {
  // Children are pushed last to first, so the next pop takes child 0 and nodes are visited in
  // pre-order, left to right, as a recursive walk would visit them.
  std::vector<TABSExprNode*> pending{&root};
  while (!pending.empty()) {
    TABSExprNode* node = pending.back();
    pending.pop_back();
    visit(*node);
    for (int32_t i = node->ChildCount() - 1; i >= 0; --i) pending.push_back(&node->Child(i));
  }
}

}  // namespace

bool ABSBindOuterReferences(TABSExprNode& root, TABSRowSource& source, const TABSSQLOuterScope* scope,
                            bool* correlated) {
  bool bound = false;
  ForEachNode(root, [&](TABSExprNode& node) {
    auto* field = dynamic_cast<TABSExprNodeField*>(&node);
    if (field == nullptr || field->IsBound()) return;
    int32_t firstMatch = -1;
    // A field the block's own source has, even more than once, is not an outer reference and stays
    // for the local binding.
    if (field->CountMatches(source, firstMatch) > 0) return;
    // `level` counts every step up the chain, including levels without a source, so the loop below
    // walks the same steps. For example, a match at level 2 raises the flags of `scope` and
    // `scope->Parent`, but not that of the level read, whose query owns the row.
    int32_t level = 0;
    for (const TABSSQLOuterScope* outer = scope; outer != nullptr; outer = outer->Parent, ++level) {
      if (outer->Source == nullptr) continue;
      const int32_t matches = field->CountMatches(*outer->Source, firstMatch);
      if (matches == 0) continue;
      if (matches > 1) throw EABSException(10404, "Ambiguous field reference to '%s'", {field->QualifiedName()});
      field->BindToOperators(outer->Source, nullptr, nullptr);
      field->SetOuterReference(true);
      if (correlated != nullptr) *correlated = true;
      // The subqueries between this one and the level read depend on that row too.
      const TABSSQLOuterScope* between = scope;
      for (int32_t i = 0; i < level; ++i, between = between->Parent)
        if (between->OwnerCorrelated != nullptr) *between->OwnerCorrelated = true;
      // The return ends only this field's visit; the walk goes on, and `bound` answers whether any
      // field was bound.
      bound = true;
      return;
    }
  });
  return bound;
}

// ---------------------------------------------------------------------------------------
// One compiled subquery

class TABSSQLSubquery : public TABSSubqueryResult {
 public:
  // Each subquery owns its lexer, and `nesting` is handed to every fresh parse.
  TABSSQLSubquery(TABSSQLProcessor& processor, std::unique_ptr<TABSLexer> lexer, int32_t nesting)
      : FProcessor(processor), FLexer(std::move(lexer)), FNesting(nesting) {}

  // A fresh parse of the tokens (a tree runs once, so every build needs one).
  void Parse() {
    // Built is cleared and the old query dropped before rewinding; if the parse throws, FQuery
    // stays empty, so the next Build parses again.
    FBuilt = false;
    FQuery.reset();
    FLexer->SetTokenPosition(0);
    auto query = std::make_unique<TABSSQLUnion>(FProcessor, *FLexer);
    query->SetNesting(FNesting);
    query->Parse();
    FQuery = std::move(query);
  }

  // The scope is kept so that Execute can rebuild in the same levels. FColumns then maps result
  // field numbers to the root's output columns.
  void Build(const TABSSQLOuterScope* scope) {
    FScope = scope;
    if (!FQuery) Parse();
    FQuery->SetOuterScope(scope, &FCorrelated);
    FQuery->BuildAlgebraTree(false);
    FColumns = FQuery->Root()->OutputColumns();
    FBuilt = true;
  }

  bool Built() const { return FBuilt; }
  bool Executed() const { return FExecuted; }

  bool RefersToOuterColumns() const override { return FCorrelated; }

  void Execute() override {
    // An uncorrelated subquery that has run keeps its result for every later evaluation.
    if (FExecuted && !FCorrelated) return;
    // A correlated subquery that has run, or one never built, gets a fresh parse and build so the
    // new tree reads the current outer row. For example, three outer rows lead to two rebuilds,
    // since the first run uses the tree built by Prepare or CompileSubquery.
    if (FExecuted || !FBuilt) {
      Parse();
      Build(FScope);
    }
    // `readOnly` is passed by reference, and whatever Execute leaves in it is not read.
    bool readOnly = true;
    FQuery->Execute(false, readOnly);
    FExecuted = true;
  }

  int32_t FieldCount() const override { return static_cast<int32_t>(FColumns.size()); }
  TABSAdvancedFieldType FieldDataType(int32_t fieldNo) const override {
    return Root().FieldDataType(Column(fieldNo));
  }
  int32_t FieldDataSize(int32_t fieldNo) const override { return Root().FieldDataSize(Column(fieldNo)); }

  int64_t RowCount() override { return Root().RecordCount(); }
  // First and Next answer whether a row is current after the move.
  bool First() override {
    Root().First();
    return !Root().Eof();
  }
  bool Next() override {
    Root().Next();
    return !Root().Eof();
  }
  const TABSVariant& FieldValue(int32_t fieldNo) override { return Root().FieldValue(Column(fieldNo)); }

 private:
  TABSAO& Root() const {
    // This throws 20137 when no query is held, for example after a failed parse, or when the query
    // has no root.
    if (!FQuery || FQuery->Root() == nullptr) throw EABSException(20137, "Nil pointer occured");
    return *FQuery->Root();
  }
  int32_t Column(int32_t fieldNo) const {
    // Field numbers run from 0 to FieldCount - 1; with FColumns {4, 1}, field 1 reads root column
    // 1 and field 2 throws 10413.
    if (fieldNo < 0 || fieldNo >= FieldCount())
      throw EABSException(10413, "Invalid item number - ItemNo = %d, ItemCount = %d", {fieldNo, FieldCount()});
    return FColumns[static_cast<size_t>(fieldNo)];
  }

  TABSSQLProcessor& FProcessor;
  std::unique_ptr<TABSLexer> FLexer;
  std::unique_ptr<TABSSQLUnion> FQuery;
  const TABSSQLOuterScope* FScope = nullptr;
  std::vector<int32_t> FColumns;
  int32_t FNesting;
  bool FCorrelated = false;
  bool FBuilt = false;
  bool FExecuted = false;
};

// ---------------------------------------------------------------------------------------
// The runner

TABSSQLSubqueryRunner::TABSSQLSubqueryRunner(TABSSQLProcessor& processor, TABSLexer& lexer)
    : FProcessor(processor), FLexer(lexer), FCommandIndex(lexer.CurrentCommandIndex()) {}

TABSSQLSubqueryRunner::~TABSSQLSubqueryRunner() = default;

std::unique_ptr<TABSSQLSubquery> TABSSQLSubqueryRunner::NewSubquery(TABSLexer& source, int32_t commandIndex,
                                                                   int32_t startPosition, int32_t endPosition) {
  // The statement's lexer moves on to other statements and other parses; the subquery's
  // tokens are copied (their parameter values are shared) onto a lexer of its own.
  auto lexer = std::make_unique<TABSLexer>(std::string_view(), nullptr);
  lexer->AddCommand();
  const TSQLCommand& command = source.Command(commandIndex);
  // The token span is clamped to the statement: a negative start becomes 0 and an end past the
  // token count is cut.
  const int32_t end = std::min(endPosition, command.TokenCount());
  for (int32_t i = std::max(startPosition, 0); i < end; ++i) lexer->AddToken(command.Tokens[static_cast<size_t>(i)]);
  auto subquery = std::make_unique<TABSSQLSubquery>(FProcessor, std::move(lexer), FNesting);
  // Parsing here makes syntax errors surface when the entry is created, before anything is built
  // or run.
  subquery->Parse();
  return subquery;
}

TABSSQLSubquery& TABSSQLSubqueryRunner::Entry(int32_t startPosition, int32_t endPosition) {
  // The map is keyed by the token span, so Attach, Prepare and CompileSubquery reach the same
  // entry for one node, and a new key is parsed only once.
  std::unique_ptr<TABSSQLSubquery>& entry = FPending[TKey(startPosition, endPosition)];
  if (!entry) entry = NewSubquery(FLexer, FCommandIndex, startPosition, endPosition);
  return *entry;
}

void TABSSQLSubqueryRunner::Attach(TABSExprNode& root) {
  ForEachNode(root, [this](TABSExprNode& node) {
    auto* subquery = dynamic_cast<TABSExprNodeSubquery*>(&node);
    if (subquery == nullptr) return;
    subquery->SetRunner(this);
    Entry(subquery->StartPosition(), subquery->EndPosition());
  });
}

bool TABSSQLSubqueryRunner::Prepare(TABSExprNode& root) {
  bool correlated = false;
  ForEachNode(root, [&](TABSExprNode& node) {
    auto* subquery = dynamic_cast<TABSExprNodeSubquery*>(&node);
    if (subquery == nullptr) return;
    subquery->SetRunner(this);
    TABSSQLSubquery& entry = Entry(subquery->StartPosition(), subquery->EndPosition());
    // Entries built earlier are not rebuilt; one correlated entry marks the whole tree as
    // correlated.
    if (!entry.Built()) entry.Build(FScope);
    if (entry.RefersToOuterColumns()) correlated = true;
  });
  return correlated;
}

void TABSSQLSubqueryRunner::ExecuteUncorrelated() {
  // Entries taken by a node are already out of the map, and those already run are skipped.
  for (auto& [key, entry] : FPending)
    if (entry->Built() && !entry->RefersToOuterColumns() && !entry->Executed()) entry->Execute();
}

std::unique_ptr<TABSSubqueryResult> TABSSQLSubqueryRunner::CompileSubquery(TABSLexer& lexer, int32_t startPosition,
                                                                           int32_t endPosition) {
  auto found = FPending.find(TKey(startPosition, endPosition));
  // A node of this runner's statement takes its pending entry out of the map, so the node owns it
  // afterwards and ExecuteUncorrelated no longer runs it.
  if (&lexer == &FLexer && found != FPending.end() && found->second) {
    std::unique_ptr<TABSSQLSubquery> entry = std::move(found->second);
    FPending.erase(found);
    if (!entry->Built()) entry->Build(FScope);
    return entry;
  }
  // A node of another statement's expression: its lexer's current statement holds it.
  std::unique_ptr<TABSSQLSubquery> entry =
      &lexer == &FLexer ? NewSubquery(FLexer, FCommandIndex, startPosition, endPosition)
                        : NewSubquery(lexer, lexer.CurrentCommandIndex(), startPosition, endPosition);
  // The build runs in FScope as it is now, so the scope must stay alive as long as the returned
  // subquery.
  entry->Build(FScope);
  return entry;
}
