// platform/child_process.h for POSIX. Only POSIX-specific code belongs in this file.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/child_process.h"
#include "platform/crash_posix.h"
#include "platform/files_posix.h"
#include "platform/utf8.h"

namespace platform {

const char16_t kFaultFormat[] = u"was killed by signal %lu";

bool StartSelfWithPipe(const char16_t* flag, const std::vector<std::u16string>& rest,
                       ChildProcess* child) {
  std::string self(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", &self[0], self.size());
  if (n <= 0 || static_cast<size_t>(n) >= self.size()) {
    return false;
  }
  self.resize(static_cast<size_t>(n));
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    return false;
  }
  // Everything the child needs is prepared before the fork: after it only async-signal-safe
  // calls are made.
  std::vector<std::string> arguments = {self, Utf16ToUtf8(flag), std::to_string(fds[1])};
  for (const std::u16string& argument : rest) {
    arguments.push_back(Utf16ToUtf8(argument.c_str()));
  }
  std::vector<char*> argv;
  for (std::string& argument : arguments) {
    argv.push_back(&argument[0]);
  }
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid == 0) {
    close(fds[0]);
    fcntl(fds[1], F_SETFD, 0);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  child->process = pid;
  child->pipe = fds[0];
  return true;
}

size_t ReadFromChild(ChildProcess* child, char* buffer, size_t capacity) {
  for (;;) {
    ssize_t n = read(static_cast<int>(child->pipe), buffer, capacity);
    if (n >= 0) {
      return static_cast<size_t>(n);
    }
    if (errno != EINTR) {
      return 0;
    }
  }
}

ChildEnd WaitForChild(ChildProcess* child) {
  ChildEnd end;
  if (child->pipe >= 0) {
    close(static_cast<int>(child->pipe));
    child->pipe = -1;
  }
  int status = 0;
  while (waitpid(static_cast<pid_t>(child->process), &status, 0) < 0) {
    if (errno != EINTR) {
      end.code = 127;
      return end;
    }
  }
  if (WIFSIGNALED(status)) {
    end.exited = false;
    end.code = static_cast<unsigned long>(WTERMSIG(status));
  } else {
    end.code = static_cast<unsigned long>(WEXITSTATUS(status));
  }
  return end;
}

void* OpenParentPipe(const char16_t* token) {
  std::string text = Utf16ToUtf8(token);
  char* end = nullptr;
  long fd = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != 0 || fd < 0 || fcntl(static_cast<int>(fd), F_GETFD) < 0) {
    return nullptr;
  }
  fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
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
