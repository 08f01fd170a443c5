// A second process for the file tests: opens a file with the access and share mode given
// on the command line, optionally locks a range at once, then obeys commands read from
// standard input until "exit" or end of input.
//
//   LockHolder <path> <r|rw> <x|r|rw> [<pos> [<count>]]
//
// Answers, one line each: "opened" or "error <errno>" for the open (and exits 1 after an
// error); "locked" or "busy <errno>" for a lock; "unlocked" or "error <errno>" for an
// unlock. Commands: "lock <pos> <count>", "unlock <pos> <count>", "exit".
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/File.h"

namespace {

void Answer(const std::string& text) {
  std::cout << text << std::endl;  // flushed: the test is waiting for it
}

void TryLock(platform::File& file, int64_t pos, int64_t count) {
  if (file.Lock(pos, count)) Answer("locked");
  else Answer("busy " + std::to_string(file.Error()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: LockHolder <path> <r|rw> <x|r|rw> [<pos> [<count>]]\n");
    return 2;
  }
  const std::string accessText = argv[2];
  const std::string shareText = argv[3];
  const auto access = accessText == "rw" ? platform::AccessMode::ReadWrite : platform::AccessMode::Read;
  const auto share = shareText == "rw"  ? platform::ShareMode::ReadWrite
                     : shareText == "r" ? platform::ShareMode::Read
                                        : platform::ShareMode::Exclusive;
  platform::File file;
  if (!file.Open(argv[1], access, share)) {
    Answer("error " + std::to_string(file.Error()));
    return 1;
  }
  Answer("opened");
  if (argc >= 5) TryLock(file, std::stoll(argv[4]), argc >= 6 ? std::stoll(argv[5]) : 1);

  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream command(line);
    std::string verb;
    int64_t pos = 0;
    int64_t count = 1;
    command >> verb >> pos >> count;
    if (verb == "exit") break;
    if (verb == "lock") {
      TryLock(file, pos, count);
    } else if (verb == "unlock") {
      if (file.Unlock(pos, count)) Answer("unlocked");
      else Answer("error " + std::to_string(file.Error()));
    }
  }
  return 0;
}
