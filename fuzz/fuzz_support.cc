// Built into the tool's targets in place of the platform's standard streams, which would put
// every input's output on the terminal and read the fuzzer's own standard input.
#include "fuzz/fuzz_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

#include "platform/standard_streams.h"

// Huge counts from a vendor library reach the allocator; the tool expects a failed allocation
// then, not the sanitizer's report.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}

namespace fuzz {

namespace {

std::string g_console;
std::string_view g_input;
size_t g_input_next = 0;
int g_pushed = -1;

char g_log_path[] = "/dev/shm/flintmere-fuzz-log-XXXXXX";
bool g_log_made = false;

void RemoveLog() {
  unlink(g_log_path);
}

}  // namespace

const std::string& ConsoleBytes() {
  return g_console;
}

void SetStandardInput(std::string_view bytes) {
  g_input = bytes;
  g_input_next = 0;
  g_pushed = -1;
}

ui::UserInterface* SharedUi() {
  static ui::UserInterface* ui = [] {
    int fd = mkstemp(g_log_path);
    if (fd < 0) {
      std::perror("mkstemp");
      abort();
    }
    close(fd);
    g_log_made = true;
    atexit(RemoveLog);
    std::u16string path(g_log_path, g_log_path + sizeof(g_log_path) - 1);
    return new ui::UserInterface(path.c_str(), 121, 65);
  }();
  return ui;
}

void ResetOutput() {
  g_console.clear();
  // The log is open for appending: after the cut, the next message starts the file again.
  if (g_log_made && truncate(g_log_path, 0) != 0) {
    std::perror("truncate");
  }
}

std::unique_ptr<char16_t[]> ExactField(const std::u16string& units, size_t capacity,
                                       char16_t fill) {
  std::unique_ptr<char16_t[]> field(new char16_t[capacity]);
  for (size_t i = 0; i < capacity; ++i) {
    field[i] = i < units.size() ? units[i] : fill;
  }
  return field;
}

std::unique_ptr<char16_t[]> ExactText(const std::u16string& text) {
  std::unique_ptr<char16_t[]> copy(new char16_t[text.size() + 1]);
  text.copy(copy.get(), text.size());
  copy[text.size()] = 0;
  return copy;
}

}  // namespace fuzz

namespace platform {

void WriteStandardOutput(const char* bytes, size_t count) {
  fuzz::g_console.append(bytes, count);
}

// Off the terminal too; no target reads it.
void WriteStandardError(const char*, size_t) {}

int ReadInputByte() {
  using fuzz::g_input;
  using fuzz::g_input_next;
  if (fuzz::g_pushed >= 0) {
    int byte = fuzz::g_pushed;
    fuzz::g_pushed = -1;
    return byte;
  }
  if (g_input_next >= g_input.size()) {
    return -1;
  }
  return static_cast<unsigned char>(g_input[g_input_next++]);
}

void UnreadInputByte(int byte) {
  fuzz::g_pushed = byte;
}

}  // namespace platform
