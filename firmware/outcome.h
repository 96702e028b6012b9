// What a mode did with the adapters, kept for the run record. The modes fill it through a
// pointer that is null when nobody keeps a record; it never changes what they print.
#ifndef FLINTMERE_FIRMWARE_OUTCOME_H_
#define FLINTMERE_FIRMWARE_OUTCOME_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace firmware {

enum class EntryAction : uint8_t {
  kNotReached,  // the run ended (quit, interrupt) before the entry came up
  kOffered,     // put to the user, who quit there
  kDeclined,    // answered no (or the silent default was no)
  kFlashed,     // the library was asked to write it; `result` says how that went once it
                // returned (no text: the run ended in the call for it)
  kSkipped,     // passed over: a continue answer, an entry without a file name, or an image
                // path too long (`result`)
};

struct EntryOutcome {
  EntryAction action = EntryAction::kNotReached;
  int32_t result = 0;
  bool returned = false;  // kFlashed: the flash returned `result`
  int32_t text = -1;      // the library's text for `result`: an index into UpdateOutcome::texts
};

struct UpdateOutcome {
  bool ran = false;  // the update loop ran (over no adapters, perhaps)
  // Adapter i's entry j at i * MAX_FIRMWARE_ENTRIES + j, for the adapters the loop was given.
  std::vector<EntryOutcome> entries;
  // The library's texts, each kept once: a thousand flashes mostly share a few.
  std::vector<std::u16string> texts;
  int32_t adapters_updated = 0;
  int32_t last_failure = 0;
  // Called with each adapter's index once the loop is done with it, while its records are
  // fresh; must not throw.
  std::function<void(int32_t)> adapter_done;
};

// -d and -u: the one library call and its text.
struct LibraryOutcome {
  bool called = false;
  int32_t result = 0;
  std::u16string text;
};

}  // namespace firmware

#endif  // FLINTMERE_FIRMWARE_OUTCOME_H_
