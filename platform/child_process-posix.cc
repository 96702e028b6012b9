// platform/child_process.h for POSIX. Only POSIX-specific code belongs in this file.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <string>

#include "platform/child_process.h"
#include "platform/support-posix.h"
#include "platform/utf8.h"

namespace platform {

// Runs a second copy of the program by fork and exec, with one pipe that carries a secret down and
// one that carries bytes up. In the parent, StartSelfWithPipe fills the ChildProcess,
// ReadFromChild drains its pipe, and WaitForChild reaps the process and closes that pipe. In the
// child, TakeSecret and OpenParentPipe turn decimal descriptor numbers from the command line back
// into open descriptors.
const char16_t kFaultFormat[] = u"was killed by %s";

namespace {

// A descriptor number from its token; -1 when the token names no open descriptor.
int DescriptorOf(const char16_t* token) {
  std::string text = Utf16ToUtf8(token);
  char* end = nullptr;
  long fd = std::strtol(text.c_str(), &end, 10);
  // "12x" stops at the x and is refused. An empty token would parse as 0, hence its own test, and
  // F_GETFD fails for a number that is not open.
  if (text.empty() || *end != 0 || fd < 0 || fd > INT_MAX ||
      fcntl(static_cast<int>(fd), F_GETFD) < 0) {
    return -1;
  }
  return static_cast<int>(fd);
}

}  // namespace

bool StartSelfWithPipe(const char16_t* flag, const std::string& secret,
                       const std::vector<std::u16string>& rest, ChildProcess* child) {
  std::string self(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", &self[0], self.size());
  // readlink cuts a long path without an error, so a result that fills all 4096 bytes counts as
  // cut.
  if (n <= 0 || static_cast<size_t>(n) >= self.size()) {
    return false;
  }
  self.resize(static_cast<size_t>(n));
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    return false;
  }
  // The secret fits the pipe's buffer, so it is written whole before the child starts.
  int secret_fds[2];
  if (pipe2(secret_fds, O_CLOEXEC) != 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  bool handed = WriteAll(secret_fds[1], secret.data(), secret.size());
  close(secret_fds[1]);
  if (!handed) {
    close(secret_fds[0]);
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  // Everything the child needs is prepared before the fork: after it only async-signal-safe
  // calls are made.
  std::vector<std::string> arguments = {self, Utf16ToUtf8(flag), std::to_string(fds[1]),
                                        std::to_string(secret_fds[0])};
  for (const std::u16string& argument : rest) {
    arguments.push_back(Utf16ToUtf8(argument.c_str()));
  }
  std::vector<char*> argv;
  // The pointers lead into the strings of `arguments`, which must not grow or change from here
  // until execv.
  for (std::string& argument : arguments) {
    argv.push_back(&argument[0]);
  }
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    close(secret_fds[0]);
    return false;
  }
  if (pid == 0) {
    close(fds[0]);
    // Close-on-exec is cleared in the child alone, so the two numbers in its arguments stay valid
    // across execv while the parent's copies keep the flag.
    fcntl(fds[1], F_SETFD, 0);
    fcntl(secret_fds[0], F_SETFD, 0);
    execv(argv[0], argv.data());
    // Unlike exit, _exit neither runs the parent's exit handlers nor flushes its copied stdio
    // buffers a second time.
    _exit(127);
  }
  // While the parent held this write end, ReadFromChild could never see the end of the pipe.
  close(fds[1]);
  close(secret_fds[0]);
  child->process = pid;
  child->pipe = fds[0];
  return true;
}

ChildRead ReadFromChild(ChildProcess* child, char* buffer, size_t capacity,
                        unsigned long milliseconds, size_t* count) {
  const int fd = static_cast<int>(child->pipe);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    // Recomputed each round, so a signal does not restart the wait: interrupted after 40 of 100
    // ms, the next poll gets 60. Past the deadline poll still looks once, with 0.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    pollfd wait = {fd, POLLIN, 0};
    int ready = poll(&wait, 1, left > 0 ? static_cast<int>(left) : 0);
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready == 0) {
      return ChildRead::kTimedOut;
    }
    ssize_t n = ready < 0 ? -1 : read(fd, buffer, capacity);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return ChildRead::kEnd;
    }
    *count = static_cast<size_t>(n);
    return ChildRead::kData;
  }
}

bool WaitForChild(ChildProcess* child, unsigned long milliseconds, ChildEnd* end) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  int status = 0;
  for (;;) {
    // Gives 0 while the child runs and its id once it is reaped. A failure other than EINTR is
    // reported as exit code 127.
    pid_t done = waitpid(static_cast<pid_t>(child->process), &status, WNOHANG);
    if (done < 0 && errno == EINTR) {
      continue;
    }
    if (done != 0) {
      if (done < 0) {
        *end = ChildEnd{true, 127};
      } else if (WIFSIGNALED(status)) {
        *end = ChildEnd{false, static_cast<unsigned long>(WTERMSIG(status))};
      } else {
        *end = ChildEnd{true, static_cast<unsigned long>(WEXITSTATUS(status))};
      }
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    struct timespec pause = {0, 5 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  // Bytes still unread are lost here, so the caller reads what it needs first.
  if (child->pipe >= 0) {
    close(static_cast<int>(child->pipe));
    child->pipe = -1;
  }
  return true;
}

void EndChild(ChildProcess* child) {
  // The killed child keeps its process id until WaitForChild reaps it; after that the id may
  // belong to another process.
  kill(static_cast<pid_t>(child->process), SIGKILL);
}

bool TakeSecret(const char16_t* token, size_t size, std::string* secret) {
  int fd = DescriptorOf(token);
  if (fd < 0) {
    return false;
  }
  secret->assign(size, '\0');
  size_t got = 0;
  while (got < size) {
    // A pipe may deliver fewer bytes than asked for, so the loop goes on until `size` bytes are in
    // or the writers are gone.
    ssize_t n = read(fd, &(*secret)[got], size - got);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    got += static_cast<size_t>(n);
  }
  close(fd);
  return got == size;
}

void* OpenParentPipe(const char16_t* token) {
  int fd = DescriptorOf(token);
  if (fd < 0) {
    return nullptr;
  }
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  // Shifted by one so that descriptor 0 does not look like null: 5 travels as 6, and WriteToParent
  // takes the one off again.
  return reinterpret_cast<void*>(static_cast<intptr_t>(fd) + 1);
}

bool WriteToParent(void* pipe, const char* bytes, size_t count) {
  int fd = static_cast<int>(reinterpret_cast<intptr_t>(pipe) - 1);
  return WriteAll(fd, bytes, count);
}

void LetFaultsEndTheProcess() {
  // The parent reads the signal from the child's status; a sanitizer's own handler would turn
  // it into an exit code.
  for (int signal_number : kFaultSignals) {
    signal(signal_number, SIG_DFL);
  }
}

}  // namespace platform
