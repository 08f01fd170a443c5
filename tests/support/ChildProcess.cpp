// Helper processes for multi-process tests: posix_spawn with two pipes, line reading
// with poll, and SIGPIPE kept from ending the test when a child has already gone.
#include "support/ChildProcess.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

// Passed to posix_spawn, so that each child gets the test process's own environment.
extern char** environ;

namespace testing_support {

namespace {

// Closes fd only when it is open and always leaves it -1, so the destructor, Start and Wait can
// each call it on the same field without closing a number twice.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Milliseconds on the monotonic clock, so ReadLine's deadline does not move when the wall clock
// changes; 3 s and 250000000 ns give 3250.
int64_t NowMs() {
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Writes all of text with SIGPIPE blocked for this thread; a SIGPIPE raised meanwhile is
// taken off the pending set so it never reaches the process.
bool WriteAll(int fd, const std::string& text) {
  sigset_t pipeOnly, previous;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
  size_t done = 0;
  bool ok = true;
  // Loops because write may take less than it was asked to: each call moves done on by what it
  // took. EINTR retries, and any other error ends the loop with false.
  while (done < text.size()) {
    const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    done += static_cast<size_t>(put);
  }
  if (!ok) {
    const struct timespec zero {};
    sigset_t pending;
    sigpending(&pending);
    // Only a SIGPIPE that was not already blocked before the call is taken. sigtimedwait with a
    // zero timeout removes it from the pending set without waiting; otherwise, restoring the mask
    // afterwards would deliver it.
    if (sigismember(&pending, SIGPIPE) && !sigismember(&previous, SIGPIPE)) sigtimedwait(&pipeOnly, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return ok;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args) {
  Start(program, args);
}

ChildProcess::~ChildProcess() {
  // A child still running is killed and reaped, so no helper outlives a failed test or stays
  // behind as a zombie.
  if (Running()) {
    Kill(SIGKILL);
    Wait();
  }
  CloseFd(FInput);
  CloseFd(FOutput);
}

void ChildProcess::Start(const std::string& program, const std::vector<std::string>& args) {
  if (Running()) throw std::logic_error("child process already running");
  int toChild[2];
  int fromChild[2];
  if (::pipe2(toChild, O_CLOEXEC) != 0) throw std::runtime_error("cannot create a pipe");
  if (::pipe2(fromChild, O_CLOEXEC) != 0) {
    ::close(toChild[0]);
    ::close(toChild[1]);
    throw std::runtime_error("cannot create a pipe");
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 clears close-on-exec on the copies, so only these two ends reach the child.
  posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);

  // The child starts with no blocked signals and default SIGPIPE handling, whatever the
  // test process has set for itself.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> argStorage;
  argStorage.push_back(program);
  argStorage.insert(argStorage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argStorage owns copies of the strings, so data() yields the non-const char* that posix_spawn's
  // argv needs; argv[0] is the program path itself.
  for (std::string& arg : argStorage) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int result = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  // After the spawn the parent closes the child's ends; while it held fromChild[1], ReadLine would
  // never see end of output after the child exits.
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(toChild[0]);
  ::close(fromChild[1]);
  // posix_spawn reports failure through its return value, not through errno.
  if (result != 0) {
    ::close(toChild[1]);
    ::close(fromChild[0]);
    throw std::runtime_error("cannot start " + program);
  }
  FPid = pid;
  // The pipes of an earlier child are closed and its unread text is dropped, so ReadLine never
  // returns output of a previous run.
  CloseFd(FInput);
  CloseFd(FOutput);
  FInput = toChild[1];
  FOutput = fromChild[0];
  FPending.clear();
}

bool ChildProcess::ReadLine(std::string& line, int timeoutMs) {
  line.clear();
  // One deadline covers the whole call, and each poll waits only for what is left; 30000 ms with
  // 120 ms already spent gives 29880.
  const int64_t deadline = NowMs() + timeoutMs;
  for (;;) {
    const size_t end = FPending.find('\n');
    if (end != std::string::npos) {
      line = FPending.substr(0, end);
      FPending.erase(0, end + 1);
      // A CR before the LF is dropped, so lines ended with CR LF read the same as lines ended with
      // LF.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
    // FOutput is -1 after end of output, and anything complete in FPending was returned above, so
    // nothing more can come.
    if (FOutput < 0) return false;
    const int64_t left = deadline - NowMs();
    if (left <= 0) return false;
    struct pollfd wait {};
    wait.fd = FOutput;
    wait.events = POLLIN;
    const int ready = ::poll(&wait, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[512];
    const ssize_t got = ::read(FOutput, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) {  // end of output; an unterminated last line still counts
      CloseFd(FOutput);
      if (FPending.empty()) return false;
      line.swap(FPending);
      return true;
    }
    FPending.append(buffer, static_cast<size_t>(got));
  }
}

bool ChildProcess::WriteLine(const std::string& line) {
  if (FInput < 0) return false;
  return WriteAll(FInput, line + "\n");
}

void ChildProcess::CloseInput() { CloseFd(FInput); }

void ChildProcess::Kill(int signal) {
  if (Running()) ::kill(FPid, signal);
}

// Closes the input but keeps the output open, so text the child wrote before it ended can still be
// read with ReadLine.
int ChildProcess::Wait() {
  if (!Running()) return -1;
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(FPid, &status, 0);
  } while (got < 0 && errno == EINTR);
  FPid = -1;
  CloseFd(FInput);
  if (got < 0) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return -1;
}

}  // namespace testing_support
