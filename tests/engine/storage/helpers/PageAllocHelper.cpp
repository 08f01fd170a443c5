// A second (or third) process on one database file, for the multi-process page tests. It
// opens the file multi-user and obeys one command per input line, answering on standard
// output, so that a test can interleave what several processes do:
//
//   alloc N         allocate, tag and commit N pages one by one: "page <n>" each, then "done"
//   read P          "read P <tag>" with the page's text, or "read P freed" for the freed mark
//   write P TAG     put TAG into the page and commit: "ok", or "error <code>"
//   free P          free the page and commit: "ok", or "error <code>"
//   quit
//
// A tag written by "alloc" is "<pid>:<index>", so the test can tell whose a page is.
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "engine/storage/file/ABSDiskPageManager.h"
#include "engine/storage/file/ABSPageTypes.h"
#include "engine/types/ABSExcept.h"

namespace {

constexpr int32_t kSession = 0;

void PutTag(TABSPage& page, const std::string& tag) {
  std::memset(page.PageData(), 0, page.PageDataSize());
  std::memcpy(page.PageData(), tag.data(), std::min<size_t>(tag.size(), page.PageDataSize() - 1));
  page.SetDirty(true);
}

std::string TagOf(const TABSPage& page) {
  const char* text = reinterpret_cast<const char*>(page.PageData());
  return std::string(text, strnlen(text, page.PageDataSize()));
}

// Runs one change of a page and commits it; a failure rolls the session back.
template <class Change>
void Commit(TABSDiskPageManager& manager, Change&& change) {
  try {
    change();
    manager.CommitSession(kSession);
    std::cout << "ok" << std::endl;
  } catch (const EABSException& e) {
    manager.RollbackSession(kSession);
    std::cout << "error " << e.NativeError() << std::endl;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: PageAllocHelper <database file>" << std::endl;
    return 2;
  }
  try {
    TABSDiskPageManager manager;
    bool multiUser = true;
    bool repairNeeded = false;
    bool readOnly = false;
    manager.OpenDatabaseFile(argv[1], TABSPassword{}, multiUser, false, repairNeeded, readOnly);
    std::cout << "ready" << std::endl;

    std::string line;
    while (std::getline(std::cin, line)) {
      std::istringstream words(line);
      std::string command;
      words >> command;
      if (command == "quit") break;
      int32_t number = 0;
      words >> number;
      if (command == "alloc") {
        for (int32_t i = 0; i < number; ++i) {
          TABSPinnedPage page(manager.AddNewPage(kSession, kABSPageTypeTableRecord));
          PutTag(*page, std::to_string(::getpid()) + ":" + std::to_string(i));
          const int32_t pageNo = page->PageNo();
          page.Release();
          manager.CommitSession(kSession);
          std::cout << "page " << pageNo << std::endl;
        }
        std::cout << "done" << std::endl;
      } else if (command == "read") {
        TABSPinnedPage page(manager.GetPage(kSession, number, kABSAnyPageType));
        if (page->PageChangeCount() == kABSPageFreedMark) {
          std::cout << "read " << number << " freed" << std::endl;
        } else {
          std::cout << "read " << number << " " << TagOf(*page) << std::endl;
        }
      } else if (command == "write") {
        std::string tag;
        words >> tag;
        Commit(manager, [&] {
          TABSPinnedPage page(manager.GetPage(kSession, number, kABSAnyPageType));
          PutTag(*page, tag);
        });
      } else if (command == "free") {
        Commit(manager, [&] { manager.MarkPageFree(kSession, number); });
      } else {
        std::cout << "unknown " << command << std::endl;
      }
    }
    manager.CloseDatabaseFile();
    return 0;
  } catch (const std::exception& e) {
    std::cout << "fatal " << e.what() << std::endl;
    return 1;
  }
}
