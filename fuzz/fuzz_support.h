// What the tool's targets share: standard streams in memory, one UserInterface logging to a
// scratch file of this process, and text buffers sized exactly so that AddressSanitizer sees a
// read one unit past them.
#ifndef FLINTMERE_FUZZ_FUZZ_SUPPORT_H_
#define FLINTMERE_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "ui/user_interface.h"

namespace fuzz {

// Everything the tool wrote to standard output since the last ResetOutput.
const std::string& ConsoleBytes();
// What the tool reads from standard input from now on; the end of `bytes` is the end of input.
void SetStandardInput(std::string_view bytes);

// The one UserInterface of the process, not silent. Its log is a scratch file, removed at exit.
ui::UserInterface* SharedUi();
// Empties the console capture and the scratch log, so that neither grows across inputs.
void ResetOutput();

// `units` in a heap block of exactly `capacity` units (copied, then padded with `fill`): no
// terminator unless one is among them or `fill` is 0.
std::unique_ptr<char16_t[]> ExactField(const std::u16string& units, size_t capacity, char16_t fill);
// `text` and its terminator, in a heap block of exactly that size.
std::unique_ptr<char16_t[]> ExactText(const std::u16string& text);

}  // namespace fuzz

#endif  // FLINTMERE_FUZZ_FUZZ_SUPPORT_H_
