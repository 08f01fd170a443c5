// One background request on the whitelist operations: a worker thread runs exactly one
// operation (open, close, query or delete) and hands its outcome, the operation's code and
// the error text (empty on success), to the completion callback it was given. Failures
// never leave the thread as exceptions.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class TDbOperations;
class TFilter;
class TIntegerList;

// The operation codes, which also travel with the completion.
inline constexpr uint8_t kDbOpOpen = 0;
inline constexpr uint8_t kDbOpClose = 1;
inline constexpr uint8_t kDbOpQuery = 2;
inline constexpr uint8_t kDbOpDelete = 3;

class TDbOpThread {
 public:
  using TDoneEvent = std::function<void(TDbOpThread& thread)>;

  TDbOpThread(TDbOperations& operations, TDoneEvent onDone) : FOperations(operations), FOnDone(std::move(onDone)) {}

  // Choose the operation; the caller then runs Execute on a thread of its own. The
  // filter and the rows are the caller's and must live until the completion.
  void StartOpen() { FOperation = kDbOpOpen; }
  void StartClose() { FOperation = kDbOpClose; }
  void StartQuery(int32_t limit, const TFilter& filter);
  void StartDelete(TIntegerList& rows);

  // The thread's body: runs the operation, keeps the message of what ended it, and calls
  // the completion callback.
  void Execute();

  uint8_t Operation() const { return FOperation; }
  const std::string& ErrorText() const { return FErrorText; }

 private:
  TDbOperations& FOperations;
  TDoneEvent FOnDone;
  uint8_t FOperation = kDbOpOpen;
  std::string FErrorText;
  int32_t FLimit = 0;
  const TFilter* FFilter = nullptr;
  TIntegerList* FRows = nullptr;
};
