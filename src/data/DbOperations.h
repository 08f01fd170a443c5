// The whitelist operations: the synchronous layer between the browser and the engine. It
// owns a session, a database component and the view query, and offers what the browser
// does with a whitelist file: open it in multi-user mode beside the service, close it,
// run the view query under a view limit and a filter, and delete rows of the last
// result. Every operation runs to its end on the calling thread (the background
// operations run them on a worker thread, one at a time) and raises on failure: the
// engine's own exceptions pass unchanged, this layer's are EDbOperationError.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "data/Filter.h"
#include "data/IntegerList.h"
#include "engine/types/ABSExcept.h"

class TABSDatabase;
class TABSQuery;
class TABSSession;

class EDbOperationError : public Exception {
 public:
  using Exception::Exception;
};

// The table and fields of a whitelist database.
inline constexpr const char* kWhitelistTable = "DOZO";
inline constexpr const char* kWhitelistSender = "DOZO_SENDER_EMAIL";
inline constexpr const char* kWhitelistRecipient = "DOZO_RECIPIENT_EMAIL";
inline constexpr const char* kWhitelistLastHit = "DOZO_LASTHIT";

class TDbOperations {
 public:
  TDbOperations();
  ~TDbOperations();
  TDbOperations(const TDbOperations&) = delete;
  TDbOperations& operator=(const TDbOperations&) = delete;

  const std::string& FileName() const { return FFileName; }
  void SetFileName(std::string fileName) { FFileName = std::move(fileName); }

  // Opens FileName in multi-user mode: "Database file does not exist." for a missing
  // file, "File is not an Dozo database." (closed again) for a database without the
  // whitelist table; the engine's errors otherwise.
  void Open();
  // Closes the database and the session; nothing for a closed database.
  void Close();
  bool IsOpen() const;

  // Runs the view query: the first limit + 1 distinct rows (one more than the view
  // shows, so the caller can tell there were more) that pass the filter (its text
  // criteria, and its NotSeenBefore bound when it has one); answers the
  // result's record count. "Database must be open to perform this operation." when closed.
  int64_t Query(int32_t limit, const TFilter& filter);
  // The view query's result, open after Query until the next Query or Close.
  TABSQuery& Result() const { return *FQuery; }

  // Deletes from the table the rows of the current result whose zero-based numbers the
  // list holds (sorted in place); the first failing deletion ends the walk.
  void DeleteMarked(TIntegerList& rows);

  // The statement and the pattern the view query runs for a limit and a filter. The
  // statement's parameters: Sender and Recipient (the pattern), Before (NotSeenBefore).
  static std::string ViewStatement(int32_t limit, const TFilter& filter);
  static std::string FilterPattern(const TFilter& filter);

 private:
  void CheckOpen(bool mustBeOpen) const;
  void BuildQuery(int32_t limit, const TFilter& filter);
  void DeleteItem(const std::string& sender, const std::string& recipient);

  std::string FFileName;
  std::unique_ptr<TABSSession> FSession;
  std::unique_ptr<TABSDatabase> FDatabase;
  std::unique_ptr<TABSQuery> FQuery;
};
