/*
 * Runs each database request on a fresh worker thread and returns its outcome to the interface's
 * thread. Every request method takes a request from NewRequest, which first joins the previous
 * worker, then hands it to Start; Query and Delete also keep a copy of their argument for the
 * request to read. The worker's done callback queues Dispatch, which releases that copy and calls
 * the matching completion.
 */
#include "data/DbInterface.h"

#include <QMetaObject>

#include "data/DbOpThread.h"

TDbInterface::TDbInterface() : FOperations(std::make_unique<TDbOperations>()) {}

TDbInterface::~TDbInterface() { WaitForRunning(); }

std::unique_ptr<TDbOpThread> TDbInterface::NewRequest() {
  WaitForRunning();
  return std::make_unique<TDbOpThread>(*FOperations, [this](TDbOpThread& done) { PostCompletion(done); });
}

void TDbInterface::Start(std::unique_ptr<TDbOpThread> request) {
  // NewRequest has already joined the previous worker, so FWorker is not joinable here; assigning
  // over a joinable std::thread would call std::terminate. The lambda owns the request, keeping it
  // alive until Execute returns.
  FWorker = std::thread([request = std::move(request)] { request->Execute(); });
}

void TDbInterface::Open() {
  auto request = NewRequest();
  request->StartOpen();
  Start(std::move(request));
}

void TDbInterface::Close() {
  auto request = NewRequest();
  request->StartClose();
  Start(std::move(request));
}

void TDbInterface::Query(int32_t limit, const TFilter& filter) {
  auto request = NewRequest();
  FFilterCopy = filter.Copy();
  request->StartQuery(limit, *FFilterCopy);
  Start(std::move(request));
}

void TDbInterface::Delete(const TIntegerList& rows) {
  auto request = NewRequest();
  FRowsCopy = rows.Copy();
  request->StartDelete(*FRowsCopy);
  Start(std::move(request));
}

void TDbInterface::PostCompletion(TDbOpThread& request) {
  // The text travels by value: nothing of the ending thread is touched afterwards.
  QMetaObject::invokeMethod(
      this, [this, operation = request.Operation(), text = request.ErrorText()] { Dispatch(operation, text); },
      Qt::QueuedConnection);
}

void TDbInterface::Dispatch(uint8_t operation, const std::string& errorText) {
  const TCompletion* completion = nullptr;
  switch (operation) {
    case kDbOpOpen:
      completion = &OnOpened;
      break;
    case kDbOpClose:
      completion = &OnClosed;
      break;
    case kDbOpQuery:
      FFilterCopy.reset();
      completion = &OnQueried;
      break;
    case kDbOpDelete:
      FRowsCopy.reset();
      completion = &OnDeleted;
      break;
    default:
      // An unknown operation code calls no completion.
      return;
  }
  if (*completion) (*completion)(*FOperations, errorText);
}

void TDbInterface::WaitForRunning() {
  if (FWorker.joinable()) FWorker.join();
}
