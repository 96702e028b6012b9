// What a mode did with the adapters, kept for the run record. The modes fill it through a
// pointer that is null when nobody keeps a record; it never changes what they print.
#ifndef FLINTMERE_FIRMWARE_OUTCOME_H_
#define FLINTMERE_FIRMWARE_OUTCOME_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vendor_library/oem_abi.h"

namespace firmware {

// One entry of one adapter of the list a mode was given, by their places there.
struct EntryIndex {
  int32_t adapter;
  uint32_t entry;
};

// The run record, as the update loop sees it: the loop hands over each adapter it is done with,
// in order, and the record writes that adapter out then, while its records are fresh in the
// cache, so that the record never needs memory for all of them at once. Must not throw.
class AdapterStream {
 public:
  virtual void AdapterFinished(int32_t adapter) = 0;

 protected:
  ~AdapterStream() = default;
};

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
  // OEM_MAX_FIRMWARE_ENTRIES for each adapter the loop was given, in order; At() finds one.
  std::vector<EntryOutcome> entries;
  // The library's texts, each kept once: a thousand flashes mostly share a few.
  std::vector<std::u16string> texts;
  int32_t adapters_updated = 0;
  int32_t last_failure = 0;
  // The last failure is a flash's result, not the tool's refusal of an entry (an image path
  // too long), though the code may be the same.
  bool last_failure_is_vendors = false;
  AdapterStream* stream = nullptr;  // told of each adapter done; null for none

  EntryOutcome& At(int32_t adapter, uint32_t entry) { return entries[Place(adapter, entry)]; }
  const EntryOutcome& At(int32_t adapter, uint32_t entry) const {
    return entries[Place(adapter, entry)];
  }

 private:
  static size_t Place(int32_t adapter, uint32_t entry) {
    return static_cast<size_t>(adapter) * OEM_MAX_FIRMWARE_ENTRIES + entry;
  }
};

// -n: the entries an update would flash, once the version check has found them.
struct CheckOutcome {
  bool planned = false;
  std::vector<EntryIndex> plan;
};

// -d and -u: the one library call and its text.
struct LibraryOutcome {
  bool called = false;
  int32_t result = 0;
  std::u16string text;
};

}  // namespace firmware

#endif  // FLINTMERE_FIRMWARE_OUTCOME_H_
