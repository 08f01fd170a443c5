#include "data/DbOpThread.h"

#include <exception>

#include "data/DbOperations.h"

void TDbOpThread::StartQuery(int32_t limit, const TFilter& filter) {
  FLimit = limit;
  FFilter = &filter;
  FOperation = kDbOpQuery;
}

void TDbOpThread::StartDelete(TIntegerList& rows) {
  FRows = &rows;
  FOperation = kDbOpDelete;
}

void TDbOpThread::Execute() {
  FErrorText.clear();
  try {
    switch (FOperation) {
      case kDbOpOpen:
        FOperations.Open();
        break;
      case kDbOpClose:
        FOperations.Close();
        break;
      case kDbOpQuery:
        FOperations.Query(FLimit, *FFilter);
        break;
      case kDbOpDelete:
        FOperations.DeleteMarked(*FRows);
        break;
      default:
        break;
    }
  } catch (const Exception& e) {
    FErrorText = e.Message();
  } catch (const std::exception& e) {
    // Anything else (memory running out, say) would end the whole program from a worker
    // thread; it becomes the request's error like any other failure.
    FErrorText = e.what();
  }
  if (FOnDone) FOnDone(*this);
}
