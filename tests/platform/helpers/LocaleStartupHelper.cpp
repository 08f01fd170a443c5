// Prints the user locale this process started with, so a test can check how the locale is
// taken from the environment (which only happens once per process).
#include <cstdio>

#include "platform/Locale.h"

int main() {
  std::fputs(platform::UserLocale().c_str(), stdout);
  return 0;
}
