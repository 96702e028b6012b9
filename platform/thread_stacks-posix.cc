// Thread stacks for POSIX. Only POSIX-specific code belongs in this file.
//
// Linked into the program alone (see CMakeLists.txt). Where a sanitizer runtime is linked into
// the executable (clang's), its pthread_create is the one this definition replaces, so the
// threads it starts would be unknown to the sanitizer: the fuzz targets must not carry it.
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstddef>
#include <new>

namespace {

// Every thread that the library starts gets an alternate signal stack of its own, so that a
// stack overflow there still reaches the fault handler; without one the kernel can only kill
// the process. The program exports pthread_create (see CMakeLists.txt), so the library's
// threads start here.
constexpr size_t kThreadAlternateStack = 256 * 1024;  // as the main thread's

struct ThreadStart {
  void* (*routine)(void*);
  void* argument;
};

class ThreadAlternateStack {
 public:
  ThreadAlternateStack() {
    void* memory = mmap(nullptr, kThreadAlternateStack, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
      return;
    }
    stack_t stack = {};
    stack.ss_sp = memory;
    stack.ss_size = kThreadAlternateStack;
    if (sigaltstack(&stack, nullptr) != 0) {
      munmap(memory, kThreadAlternateStack);
      return;
    }
    memory_ = memory;
  }
  ~ThreadAlternateStack() {
    if (memory_ == nullptr) {
      return;
    }
    stack_t off = {};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    munmap(memory_, kThreadAlternateStack);
  }
  ThreadAlternateStack(const ThreadAlternateStack&) = delete;
  ThreadAlternateStack& operator=(const ThreadAlternateStack&) = delete;

 private:
  void* memory_ = nullptr;
};

void* StartWithAlternateStack(void* start) {
  ThreadStart copy = *static_cast<ThreadStart*>(start);
  delete static_cast<ThreadStart*>(start);
  ThreadAlternateStack stack;
  return copy.routine(copy.argument);
}

using CreateThread = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*routine)(void*), void* argument) {
  static const CreateThread create =
      reinterpret_cast<CreateThread>(dlsym(RTLD_NEXT, "pthread_create"));
  if (create == nullptr) {
    return EAGAIN;
  }
  ThreadStart* start = new (std::nothrow) ThreadStart{routine, argument};
  if (start == nullptr) {
    return EAGAIN;
  }
  int result = create(thread, attributes, StartWithAlternateStack, start);
  if (result != 0) {
    delete start;
  }
  return result;
}
