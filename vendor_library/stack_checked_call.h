// Every call into the vendor library, made so that a callee that moves the stack pointer is
// noticed. On the 32-bit Windows target an entry point built __stdcall removes its own
// arguments, which the caller then removes again as cdecl has it: from there on the program's
// stack is off by their size, and it faults later wherever it happens to, outside any call. A
// routine of our own (stack_checked_call-i686.S) keeps the stack pointer from before the call,
// puts it back after it and tells how far the callee moved it. The host build's one calling
// convention leaves the callee nothing to get wrong there, so its call is a plain one.
#ifndef FLINTMERE_VENDOR_STACK_CHECKED_CALL_H_
#define FLINTMERE_VENDOR_STACK_CHECKED_CALL_H_

#include <cstdint>
#include <cstring>

#include "vendor_library/oem_abi.h"

#if defined(FLINTMERE_STACK_CHECKED_CALLS)
// Calls `function` with the `count` 32-bit words of `arguments` on the stack, cdecl; stores in
// `*moved` the bytes by which the stack pointer differs after the call from before it.
extern "C" uint32_t flintmere_stack_checked_call(const void* function, const uint32_t* arguments,
                                                 uint32_t count, int32_t* moved);
#endif

namespace vendor {

namespace stack_checked {

inline uint32_t Word(int32_t value) {
  return static_cast<uint32_t>(value);
}

template <typename T>
uint32_t Word(T* value) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value));
}

template <typename Result>
Result FromWord(uint32_t word);

template <>
inline int32_t FromWord<int32_t>(uint32_t word) {
  return static_cast<int32_t>(word);
}

template <>
inline const oem_char* FromWord<const oem_char*>(uint32_t word) {
  return reinterpret_cast<const oem_char*>(static_cast<uintptr_t>(word));
}

}  // namespace stack_checked

// `function`'s result for `values`; `*moved` is how many bytes the call moved the stack pointer
// by, 0 for a sound call (always 0 on the host build).
template <typename Result, typename... Parameters, typename... Values>
Result CallChecked(Result(OEM_CALL* function)(Parameters...), int32_t* moved, Values... values) {
#if defined(FLINTMERE_STACK_CHECKED_CALLS)
  static_assert(sizeof(Result) == 4 && ((sizeof(Parameters) == 4) && ...),
                "every argument and result of an entry point is one 32-bit word");
  const uint32_t words[] = {stack_checked::Word(static_cast<Parameters>(values))..., 0};
  const void* address = nullptr;
  std::memcpy(&address, &function, sizeof(address));
  return stack_checked::FromWord<Result>(flintmere_stack_checked_call(
      address, words, static_cast<uint32_t>(sizeof...(Parameters)), moved));
#else
  *moved = 0;
  return function(static_cast<Parameters>(values)...);
#endif
}

}  // namespace vendor

#endif  // FLINTMERE_VENDOR_STACK_CHECKED_CALL_H_
