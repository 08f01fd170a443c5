// The background front of the whitelist operations for the browser window: each request
// (open, close, query, delete) runs on a worker thread of its own, and its completion
// comes back on the thread that owns the interface (the window thread), through that
// thread's event loop, in the order the requests completed. A completion carries the
// operations object and the error text (empty on success). The window starts one request
// at a time and reads the view query's result between requests.
//
// The interface is a QObject so that completions are queued invocations on its thread;
// this layer uses QtCore only. Destroying the interface waits for a request still running
// (it works on the interface's operations object); a completion not yet delivered is
// dropped with the interface. A request started while another still runs waits for it.
#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "data/DbOperations.h"

class TDbOpThread;

class TDbInterface : public QObject {
 public:
  using TCompletion = std::function<void(TDbOperations& operations, const std::string& errorText)>;

  TDbInterface();
  ~TDbInterface() override;

  const std::string& FileName() const { return FOperations->FileName(); }
  void SetFileName(std::string fileName) { FOperations->SetFileName(std::move(fileName)); }
  TABSQuery& GetQuery() const { return FOperations->Result(); }
  bool IsOpen() const { return FOperations->IsOpen(); }

  void Open();
  void Close();
  // The filter and the rows are copied: the caller may free its own at once.
  void Query(int32_t limit, const TFilter& filter);
  void Delete(const TIntegerList& rows);

  // Called on the interface's thread; an unset one is skipped.
  TCompletion OnOpened;
  TCompletion OnClosed;
  TCompletion OnQueried;
  TCompletion OnDeleted;

 private:
  // A request on the operations object, completing through PostCompletion.
  std::unique_ptr<TDbOpThread> NewRequest();
  void Start(std::unique_ptr<TDbOpThread> request);
  // Worker thread: queues the completion to the interface's thread.
  void PostCompletion(TDbOpThread& request);
  // Interface thread: frees the copy of the finished request and calls its callback.
  void Dispatch(uint8_t operation, const std::string& errorText);
  // Requests never overlap: one that is still running (a caller that did not wait for
  // its completion) is waited for, since it works on the same operations object and may
  // be reading the copy the next request would replace.
  void WaitForRunning();

  std::unique_ptr<TDbOperations> FOperations;
  std::unique_ptr<TFilter> FFilterCopy;
  std::unique_ptr<TIntegerList> FRowsCopy;
  // The thread of the last request.
  std::thread FWorker;
};
