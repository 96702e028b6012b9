/*
 * Tries out one loaded vendor library and turns what it does into verdicts in a Report.
 * CheckLibrary starts with the exports and ends there, before any call, when the library does not
 * qualify or two entry points share an address. Otherwise LibraryCheck::Run makes the calls in a
 * fixed order, each through Call, which tells the parent and watches the stack pointer. The codes
 * that the enumeration and discovery calls return gather in results_, which the reserved code and
 * text checks read afterwards, so those two must come later. The flash entry points are looked up
 * and compared but not called.
 */
#include "checker/checks.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <vector>

#include "base/file_locations.h"
#include "base/format.h"
#include "base/result_codes.h"
#include "checker/xml_check.h"
#include "platform/files.h"
#include "vendor_library/image_name.h"
#include "vendor_library/stack_checked_call.h"

namespace checker {

namespace {

// What a call took, as the report shows it: " [0.042 ms]".
class Stopwatch {
 public:
  // Timing begins at construction, so a Stopwatch is declared directly before the call it
  // measures. The steady clock does not jump when the system time is set.
  Stopwatch() : start_(std::chrono::steady_clock::now()) {}
  std::u16string Took() const {
    auto elapsed = std::chrono::steady_clock::now() - start_;
    long long us = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
    // The remainder is padded to three digits, so 42 microseconds read 0.042 and 1234567 read
    // 1234.567.
    return base::Format(u" [%d.%03d ms]", static_cast<int>(us / 1000), static_cast<int>(us % 1000));
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

// Copies the bytes of a function pointer, since a direct cast to an object pointer is not
// guaranteed by the language. Both kinds of pointer must have the same size, as they do on
// Windows. A null function gives a null address, which is how a missing export is recognised.
template <typename Fn>
const void* AddressOf(Fn function) {
  const void* address = nullptr;
  std::memcpy(&address, &function, sizeof(address));
  return address;
}

// A text field up to its terminator or its capacity.
std::u16string FieldText(const char16_t* field, size_t capacity) {
  size_t n = 0;
  // The capacity is tested before the unit is read, so a field without a terminator is not read
  // past its end.
  while (n < capacity && field[n] != 0) {
    ++n;
  }
  return std::u16string(field, n);
}

// A text as long as its field leaves no room for the NUL: with a capacity of 16, 15 units and a
// NUL pass, and 16 units without one do not.
bool Terminated(const char16_t* field, size_t capacity) {
  return FieldText(field, capacity).size() < capacity;
}

// The tool's own form: segment, then bus:device.function, in hex as -c shows them.
std::u16string Address(const AdapterInfo& a) {
  // Besides being shown, this text is the key by which CheckRepeat and ExamineAdapter compare
  // adapters. Segment 0, bus 0x3b, device 0 and function 1 give 0000:3b:00.01.
  return base::Format(u"%04x:%02x:%02x.%02x", a.segment, a.bus, a.device, a.function);
}

// Numbered from 0, as -c numbers them.
std::u16string Describe(const AdapterInfo& a, int index) {
  return base::Format(u"NIC %d (%s at %s)", index, FieldText(a.name, OEM_NAME_CHARS), Address(a));
}

// The texts of the tool's reserved codes, for the evidence.
const char16_t* ReservedMeaning(int32_t code) {
  // Null means that the code is not reserved, and CheckReservedCodes relies on that. A new
  // reserved code needs a case here, and the texts that say "13 to 18" must follow.
  switch (code) {
    case base::VENDOR_NOT_AVAILABLE:
      return u"no vendor library";
    case base::NO_MEMORY_FOR_ADAPTERS:
      return u"no memory for the adapter records";
    case base::UNEXPECTED_ERROR:
      return u"an unexpected error ended the run";
    case base::IMAGE_PATH_TOO_LONG:
      return u"an image path too long";
    case base::INVALID_COMMAND_LINE:
      return u"an invalid command line";
    case base::ANOTHER_RUN_IN_PROGRESS:
      return u"another run in progress";
  }
  return nullptr;
}

// The outcome of one count call and one fill call. When Enumerate stops early, the later fields
// keep these initial values, so a fill_result of 0 alone does not prove that a fill was made.
struct Enumeration {
  int32_t count_result = 0;
  int32_t count = 0;
  int32_t fill_result = 0;
  int32_t filled = 0;
  bool overran = false;
  // Starts true so that a failed count is not taken for a lack of memory; only a failed allocation
  // clears it.
  bool allocated = true;
  std::vector<AdapterInfo> records;  // the records filled, at most `count`
  std::u16string count_took;
  std::u16string fill_took;

  // When this is false, `filled` lies between 0 and `count` and the guard record is whole, which
  // is what makes the records fit to copy.
  bool Failed() const {
    return count_result != 0 || count < 0 || !allocated || fill_result != 0 || overran ||
           filled < 0 || filled > count;
  }
};

// Record bytes that a library has no reason to write: a fill that reaches them overran.
constexpr unsigned char kGuardByte = 0xA5;

// Compares every byte of the record, padding included, so a single changed byte counts as an
// overrun wherever it falls.
bool GuardIntact(const AdapterInfo& guard) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&guard);
  for (size_t i = 0; i < sizeof(AdapterInfo); ++i) {
    if (bytes[i] != kGuardByte) {
      return false;
    }
  }
  return true;
}

// The checks on the records, each skipped at once when the records cannot be had.
const char16_t* const kRecordChecks[] = {u"enumeration repeat", u"text fields", u"firmware_count",
                                         u"PCI addresses",      u"image files", u"file names"};

// Evidence gathered over all the adapters, so that each check gives one verdict for the library
// and not one for each adapter. Each list holds finished texts for Conclude.
struct Findings {
  std::vector<std::u16string> unterminated;
  std::vector<std::u16string> too_many;
  std::vector<std::u16string> shared;
  std::vector<std::u16string> missing;
  std::vector<std::u16string> folders;
  std::vector<std::u16string> empty;
  std::vector<std::u16string> paths;
  std::vector<std::u16string> folder_names;
  // Counts the entries whose name is that of a plain file, whether or not the file exists. The
  // number is shown only in the PASS of "image files", where all of them were found.
  int images = 0;
};

// Each number is the field's capacity less one unit for the NUL, such as 255 for the 256 units of
// type_name. A change of a capacity has to be repeated here.
const char16_t kTextFix[] =
    u"end each text with a NUL inside its field: name 1023 characters and a NUL, location 255,"
    u" slot_number 15, mac_address 19, type_name 255, file_name 1023";

class LibraryCheck {
 public:
  // The entry points and folders are copied, but the report is only pointed to, so it must outlive
  // this object.
  LibraryCheck(const EntryPoints& entry, const std::u16string& firmware_folder,
               const std::u16string& report_folder, Report* report)
      : entry_(entry),
        firmware_folder_(firmware_folder),
        report_folder_(report_folder),
        report_(report) {}

  void Run() {
    CheckLifecycleCall(u"oem_initialize", entry_.initialize);
    CheckEnumeration();
    CheckDiscoveryReport();
    // Comes after the enumeration and the discovery report, because it judges the codes those two
    // have recorded.
    CheckReservedCodes();
    report_->Note(
        u"Not checked: what oem_do_full_flash_PCI and oem_do_flash_with_file return, because the"
        u" checker never flashes");
    // Also needs the recorded codes, and must come before oem_uninitialize, since it calls into
    // the library once more for each code.
    CheckTexts();
    CheckLifecycleCall(u"oem_uninitialize", entry_.uninitialize);
  }

 private:
  // One call into the library, as the tool makes it: the parent is told of it, and a call that
  // returns with the stack pointer moved is a FAIL of its entry point, once.
  template <typename R, typename... Parameters, typename... Values>
  R Call(const char16_t* entry_point, R(OEM_CALL* function)(Parameters...), Values... values) {
    // Sent before the call, so that the parent knows which entry point was running if the call
    // never comes back.
    report_->Calling(entry_point);
    int32_t moved = 0;
    R result = vendor::CallChecked(function, &moved, values...);
    report_->Returned();
    // The set is touched only when the pointer moved. Its insert succeeds for the first such call
    // of an entry point, so oem_get_adapter_info, called four times in a good run, is reported
    // once.
    if (moved != 0 && stack_moved_.insert(entry_point).second) {
      ReportStackMoved(entry_point, moved);
    }
    return result;
  }

  // oem_initialize or oem_uninitialize, when exported: whatever it returns passes.
  void CheckLifecycleCall(const char16_t* entry_point, int32_t(OEM_CALL* function)()) {
    // Nothing is added for an absent function, because CheckLibrary has already reported the
    // missing export.
    if (function == nullptr) {
      return;
    }
    Stopwatch watch;
    int32_t result = Call(entry_point, function);
    report_->Add(
        Verdict::kPass, entry_point,
        base::Format(u"returned %d; flintmere does not use the result", result) + watch.Took());
  }

  void ReportStackMoved(const char16_t* entry_point, int32_t moved) {
    std::u16string evidence =
        base::Format(u"the call returned with the stack pointer moved by %d bytes", moved);
    // A __stdcall function pops its own arguments and the caller then pops them again, so the
    // pointer ends too high by the size of the arguments. Three 4-byte arguments give 12, for
    // instance. A negative or uneven amount does not fit that picture, and the evidence then
    // states the movement alone.
    if (moved > 0 && moved % 4 == 0) {
      evidence += u": the entry point is declared __stdcall, and removes its arguments itself";
    }
    report_->Add(Verdict::kFail, entry_point,
                 evidence + u"; flintmere ends its run there with code 15",
                 u"build the entry points __cdecl, as oem_abi.h declares them: include oem_abi.h"
                 u" where they are defined, and keep OEM_CALL");
  }

  // Both calls of one enumeration, as the tool makes them, with one guard record past the end.
  Enumeration Enumerate() {
    const char16_t* firmware_folder = firmware_folder_.c_str();
    Enumeration e;
    {
      Stopwatch watch;
      // With null records the call only asks for the number of adapters; the count goes in as 0.
      e.count_result = Call(u"oem_get_adapter_info", entry_.get_adapter_info,
                            static_cast<AdapterInfo*>(nullptr), &e.count, firmware_folder);
      e.count_took = watch.Took();
    }
    // A negative count must not go on, because the conversion to size_t below would make it
    // enormous.
    if (e.count_result != 0 || e.count < 0) {
      return e;
    }
    // The extra slot is the guard. A count of 3 gives four slots, with the guard at index 3; a
    // count of 0 still gives one slot, so a fill that writes when it was given no room is noticed
    // too.
    size_t slots = static_cast<size_t>(e.count) + 1;
    std::unique_ptr<AdapterInfo[]> records;
    // Without this test the size in bytes could wrap round for a huge count, most easily in a
    // 32-bit process.
    if (slots <= SIZE_MAX / sizeof(AdapterInfo)) {
      // The nothrow form gives null for a count that memory cannot hold, and that becomes a
      // finding instead of an exception that ends the run.
      records.reset(new (std::nothrow) AdapterInfo[slots]);
    }
    if (!records) {
      e.allocated = false;
      return e;
    }
    // Zeroed records make a field the library leaves alone read as an empty text or a 0 instead of
    // stray memory.
    std::memset(records.get(), 0, sizeof(AdapterInfo) * static_cast<size_t>(e.count));
    std::memset(&records[e.count], kGuardByte, sizeof(AdapterInfo));
    // The count works both ways: going in it is the number of records provided, coming out the
    // number filled. The first answer stays in e.count for comparison.
    e.filled = e.count;
    {
      Stopwatch watch;
      e.fill_result = Call(u"oem_get_adapter_info", entry_.get_adapter_info, records.get(),
                           &e.filled, firmware_folder);
      e.fill_took = watch.Took();
    }
    e.overran = !GuardIntact(records[e.count]);
    // Only a sound enumeration hands its records on. After a failure the vector stays empty, so
    // `filled` is not used as a length before it has been checked.
    if (!e.Failed()) {
      e.records.assign(records.get(), records.get() + e.filled);
    }
    return e;
  }

  // Records a code for CheckReservedCodes and CheckTexts. The name is kept as a pointer, so
  // callers pass string literals.
  void Returned(const char16_t* entry_point, int32_t code) {
    results_.push_back(Result{entry_point, code});
  }

  // Gives each remaining record check a line of its own, so that a report shows them as skipped
  // and does not simply lack them.
  void SkipFrom(size_t first, const std::u16string& why) {
    for (size_t i = first; i < sizeof(kRecordChecks) / sizeof(kRecordChecks[0]); ++i) {
      report_->Skip(kRecordChecks[i], why);
    }
  }

  // Each stage depends on the one before: no count means no fill, and no fill means no records to
  // examine. A failed repeat does not stop the record checks, because they use the records of the
  // first enumeration.
  void CheckEnumeration() {
    Enumeration first = Enumerate();
    Returned(u"oem_get_adapter_info", first.count_result);
    if (!CheckCount(first)) {
      report_->Skip(u"enumeration fill", u"the count could not be had");
      SkipFrom(0, u"no records: the count could not be had");
      return;
    }
    // Without an allocation the second call was not made, and its initial 0 would stand for a
    // result that never was.
    if (first.allocated) {
      Returned(u"oem_get_adapter_info", first.fill_result);
    }
    if (!CheckFill(first)) {
      SkipFrom(0, u"no records: the enumeration fill failed");
      return;
    }
    // The whole pair of calls is made anew with fresh memory, so nothing from the first
    // enumeration can pass for an answer of the second.
    Enumeration again = Enumerate();
    Returned(u"oem_get_adapter_info", again.count_result);
    Returned(u"oem_get_adapter_info", again.fill_result);
    CheckRepeat(first, again);
    CheckRecords(first.records);
  }

  bool CheckCount(const Enumeration& e) {
    // The result comes before the count, since a count that arrives with an error code says
    // nothing.
    if (e.count_result != 0) {
      report_->Add(Verdict::kFail, u"enumeration count",
                   base::Format(u"the first call (no records) returned %d; flintmere stops"
                                u" the run with that code",
                                e.count_result) +
                       e.count_took,
                   u"return 0 from the call with null records once the adapters are counted");
      return false;
    }
    if (e.count < 0) {
      report_->Add(Verdict::kFail, u"enumeration count",
                   base::Format(u"the first call (no records) gave the count %d, which is"
                                u" negative",
                                e.count) +
                       e.count_took,
                   u"store the number of adapters, 0 or more, in the count");
      return false;
    }
    report_->Add(
        Verdict::kPass, u"enumeration count",
        base::Format(u"the first call (no records) returned 0 with the count %d", e.count) +
            e.count_took);
    return true;
  }

  bool CheckFill(const Enumeration& e) {
    // Stays null while no fault is found, and so doubles as the sign of a PASS. The branches run
    // from the earliest failure to the latest, and only the first one that applies is reported: an
    // overrun, for instance, hides a wrong final count.
    const char16_t* fix = nullptr;
    std::u16string evidence;
    if (!e.allocated) {
      evidence = base::Format(u"%d records cannot be allocated; flintmere exits 14", e.count);
      fix = u"count only the adapters that are there";
    } else if (e.fill_result != 0) {
      evidence = base::Format(
          u"the second call (%d records) returned %d; flintmere stops the run"
          u" with that code",
          e.count, e.fill_result);
      fix = u"return 0 once the records are filled";
    } else if (e.overran) {
      evidence = base::Format(u"the second call wrote past the %d records provided", e.count);
      fix = u"fill at most as many records as the count holds when the call begins";
    } else if (e.filled < 0 || e.filled > e.count) {
      evidence = base::Format(
          u"the second call left the count %d, not 0 to the %d records"
          u" provided",
          e.filled, e.count);
      fix = u"leave in the count the number of records filled, at most the number provided";
    }
    if (fix != nullptr) {
      report_->Add(Verdict::kFail, u"enumeration fill", evidence + e.fill_took, fix);
      return false;
    }
    // Filling fewer records than were counted is accepted, such as 2 of 3; only a number outside 0
    // to the count is a fault.
    report_->Add(
        Verdict::kPass, u"enumeration fill",
        base::Format(u"the second call returned 0 and filled %d of %d records", e.filled, e.count) +
            e.fill_took);
    return true;
  }

  void CheckRepeat(const Enumeration& first, const Enumeration& again) {
    const std::u16string took = again.count_took + again.fill_took;
    const char16_t fix[] = u"report the same adapters in the same order at every enumeration";
    if (again.Failed()) {
      // This comes first because a failed repeat carries no records, and comparing sizes would
      // blame a changed number of adapters.
      report_->Add(Verdict::kFail, u"enumeration repeat",
                   base::Format(u"the repeated enumeration failed: results %d and %d, count %d,"
                                u" filled %d",
                                again.count_result, again.fill_result, again.count, again.filled) +
                       took,
                   fix);
      return;
    }
    // The loop below indexes both lists by the first one's size, so unequal sizes must end here.
    if (again.records.size() != first.records.size()) {
      report_->Add(Verdict::kFail, u"enumeration repeat",
                   base::Format(u"%d adapters at first, %d when repeated",
                                static_cast<int>(first.records.size()),
                                static_cast<int>(again.records.size())) +
                       took,
                   fix);
      return;
    }
    for (size_t i = 0; i < first.records.size(); ++i) {
      const AdapterInfo& a = first.records[i];
      const AdapterInfo& b = again.records[i];
      // Adapters are compared place by place, so the same two in exchanged order are a FAIL as
      // well. Only the text before the terminator counts; whatever lies behind it in the field may
      // differ.
      if (FieldText(a.name, OEM_NAME_CHARS) != FieldText(b.name, OEM_NAME_CHARS) ||
          Address(a) != Address(b)) {
        const int index = static_cast<int>(i);
        report_->Add(
            Verdict::kFail, u"enumeration repeat",
            base::Format(u"%s at first, %s when repeated", Describe(a, index), Describe(b, index)) +
                took,
            fix);
        return;
      }
    }
    report_->Add(
        Verdict::kPass, u"enumeration repeat",
        base::Format(u"the same %d adapters", static_cast<int>(first.records.size())) + took);
  }

  // Adds what is wrong with one adapter to the shared findings. It needs the whole list, and not
  // just its own record, to compare addresses with the adapters before it.
  void ExamineAdapter(const std::vector<AdapterInfo>& records, int index, Findings* found) {
    const AdapterInfo& a = records[static_cast<size_t>(index)];
    struct Field {
      const char16_t* name;
      const char16_t* text;
      size_t capacity;
    } fields[] = {{u"name", a.name, OEM_NAME_CHARS},
                  {u"location", a.location, OEM_LOCATION_CHARS},
                  {u"slot_number", a.slot_number, OEM_SLOT_CHARS},
                  {u"mac_address", a.mac_address, OEM_MAC_CHARS}};
    for (const Field& f : fields) {
      if (!Terminated(f.text, f.capacity)) {
        found->unterminated.push_back(base::Format(u"NIC %d %s (%u units)", index, f.name,
                                                   static_cast<unsigned>(f.capacity)));
      }
    }
    if (a.firmware_count > static_cast<uint32_t>(OEM_MAX_FIRMWARE_ENTRIES)) {
      found->too_many.push_back(base::Format(u"%s has %u", Describe(a, index), a.firmware_count));
    }
    // Looking only at earlier adapters names each pair once: three adapters at one address give 0
    // with 1, 0 with 2 and 1 with 2.
    for (int j = 0; j < index; ++j) {
      if (Address(records[static_cast<size_t>(j)]) == Address(a)) {
        found->shared.push_back(
            base::Format(u"NIC %d and NIC %d are both at %s", j, index, Address(a)));
      }
    }
    const uint32_t most = OEM_MAX_FIRMWARE_ENTRIES;
    // Keeps the loop inside the firmware array when the library claims too much: a count of 25 is
    // a finding above, and 20 entries are examined here.
    const uint32_t entries = a.firmware_count < most ? a.firmware_count : most;
    for (uint32_t k = 0; k < entries; ++k) {
      ExamineEntry(a.firmware[k], index, k, found);
    }
  }

  void ExamineEntry(const FirmwareEntry& e, int index, uint32_t k, Findings* found) {
    // There is no return here, unlike for file_name below, because type_name is read only through
    // FieldText, which stops at the capacity.
    if (!Terminated(e.type_name, OEM_TYPE_NAME_CHARS)) {
      found->unterminated.push_back(
          base::Format(u"NIC %d entry %u type_name (256 units)", index, k));
    }
    // Everything further down formats file_name as a terminated text, so an entry without a
    // terminator must not get past this point.
    if (!Terminated(e.file_name, OEM_FILE_NAME_CHARS)) {
      found->unterminated.push_back(
          base::Format(u"NIC %d entry %u file_name (1024 units)", index, k));
      return;
    }
    const std::u16string entry = base::Format(u"NIC %d entry %u (%s)", index, k,
                                              FieldText(e.type_name, OEM_TYPE_NAME_CHARS));
    const std::u16string named =
        entry + base::Format(u" names \"%s\"", static_cast<const char16_t*>(e.file_name));
    // Only a plain file name is looked up on the disk. The other kinds are concluded under "file
    // names", so that such an entry does not count as a missing image too.
    switch (vendor::ClassifyImageName(e.file_name, OEM_FILE_NAME_CHARS)) {
      case vendor::ImageName::kEmpty:
        found->empty.push_back(entry);
        return;
      case vendor::ImageName::kPath:
        found->paths.push_back(named);
        return;
      case vendor::ImageName::kFolderName:
        found->folder_names.push_back(named);
        return;
      case vendor::ImageName::kFileName:
        break;
    }
    ++found->images;
    std::u16string path = base::Format(base::JoinPathFormat(), firmware_folder_,
                                       static_cast<const char16_t*>(e.file_name));
    // Folders are asked about first, because they are not regular files either and would otherwise
    // be listed as not found, with a fix that does not fit.
    if (platform::IsFolder(path.c_str())) {
      found->folders.push_back(base::Format(u"NIC %d entry %u names %s", index, k,
                                            static_cast<const char16_t*>(e.file_name)));
    } else if (!platform::IsRegularFile(path.c_str())) {
      found->missing.push_back(base::Format(u"NIC %d entry %u names %s", index, k,
                                            static_cast<const char16_t*>(e.file_name)));
    }
  }

  // Examines every adapter before concluding anything. Without adapters all the lists stay empty,
  // and each check passes with a count of 0.
  void CheckRecords(const std::vector<AdapterInfo>& records) {
    Findings found;
    const int count = static_cast<int>(records.size());
    for (int i = 0; i < count; ++i) {
      ExamineAdapter(records, i, &found);
    }
    Conclude(found.unterminated, u"text fields",
             base::Format(u"every text field of %d adapters ends within its capacity", count),
             u"no terminator within the field: ", kTextFix);
    Conclude(found.too_many, u"firmware_count",
             base::Format(u"at most %d on each of %d adapters", OEM_MAX_FIRMWARE_ENTRIES, count),
             u"more than 20 entries, of which flintmere reads 20: ",
             u"report at most 20 firmware entries on each adapter");
    // The PASS text is used only when no address is shared, and then there are as many addresses
    // as adapters, hence the same number twice. The lead is empty because each finding is a full
    // sentence already.
    Conclude(found.shared, u"PCI addresses",
             base::Format(u"%d adapters at %d different addresses", count, count), u"",
             u"give each adapter its own segment, bus, device and function: flintmere flashes"
             u" by address");
    const std::u16string images =
        base::Format(u"all %d image files named are in %s", found.images, firmware_folder_);
    // Prevents a PASS beside a FAIL of the same check. With no file missing but one folder named,
    // this block is passed over and only the folder finding is reported; with both, each gets its
    // own FAIL; with neither, the PASS comes from here.
    if (found.folders.empty() || !found.missing.empty()) {
      Conclude(found.missing, u"image files", images,
               base::Format(u"not found in %s: ", firmware_folder_),
               u"name in file_name an image file of the firmware folder, relative to that folder");
    }
    if (!found.folders.empty()) {
      Conclude(found.folders, u"image files", images,
               base::Format(u"a folder, not an image file, in %s: ", firmware_folder_),
               u"name in file_name an image file of the firmware folder, not a folder in it");
    }
    const bool names_fail =
        !found.empty.empty() || !found.paths.empty() || !found.folder_names.empty();
    if (!names_fail) {
      report_->Add(
          Verdict::kPass, u"file names",
          base::Format(u"every firmware entry of %d adapters names its image file", count));
      return;
    }
    // Each mistake with its own fix; a PASS is not given beside them.
    const struct {
      // The lists are referred to and not copied, which holds because `found` lives to the end of
      // the method.
      const std::vector<std::u16string>& found;
      const char16_t* lead;
      const char16_t* fix;
    } mistakes[] = {
        {found.empty, u"an empty file_name, which flintmere never flashes: ",
         u"report only the entries that have an image (firmware_count counts them), and name"
         u" each one's image file in file_name"},
        {found.paths,
         u"a path, not the name of a file in the firmware folder, which flintmere never"
         u" flashes: ",
         u"name in file_name the image file alone, without a folder, a drive or a separator:"
         u" flintmere puts the firmware folder and one backslash before it"},
        {found.folder_names,
         u"a name of only dots and spaces, which Windows strips from a name's end, so that it"
         u" would name the firmware folder or one above it; flintmere never flashes it: ",
         u"name in file_name an image file of the firmware folder, whose name holds more than"
         u" dots and spaces"},
    };
    for (const auto& mistake : mistakes) {
      if (!mistake.found.empty()) {
        // The list is known to hold something, so the PASS text is never used and may be empty.
        Conclude(mistake.found, u"file names", std::u16string(), mistake.lead, mistake.fix);
      }
    }
  }

  // PASS with `passed` when nothing was found, else FAIL with the first few findings.
  void Conclude(const std::vector<std::u16string>& found, const char16_t* check,
                const std::u16string& passed, const std::u16string& lead, const char16_t* fix) {
    if (found.empty()) {
      report_->Add(Verdict::kPass, check, passed);
      return;
    }
    // Keeps the evidence readable for a library with many adapters: five findings give the first
    // three, parted by semicolons, and then "; and 2 more".
    const size_t shown = 3;
    std::u16string evidence = lead;
    for (size_t i = 0; i < found.size() && i < shown; ++i) {
      evidence += (i > 0 ? u"; " : u"") + found[i];
    }
    if (found.size() > shown) {
      evidence += base::Format(u"; and %d more", static_cast<int>(found.size() - shown));
    }
    report_->Add(Verdict::kFail, check, evidence, fix);
  }

  void CheckDiscoveryReport() {
    if (entry_.do_discovery_with_files == nullptr) {
      report_->Skip(u"discovery report", u"oem_do_discovery_with_files is not exported");
      return;
    }
    // The library is not asked to write anywhere else, so without a private folder the check is
    // skipped.
    if (report_folder_.empty()) {
      report_->Skip(u"discovery report",
                    u"no private folder for the trial report could be made in " +
                        platform::TemporaryFolder());
      return;
    }
    const std::u16string path =
        base::Format(base::JoinPathFormat(), report_folder_, u"discovery-report.xml");
    Stopwatch watch;
    int32_t result = Call(u"oem_do_discovery_with_files", entry_.do_discovery_with_files,
                          path.c_str(), firmware_folder_.c_str());
    // The time is taken before the file is examined, so that it covers the library's work alone.
    std::u16string took = watch.Took();
    Returned(u"oem_do_discovery_with_files", result);
    bool written = platform::IsRegularFile(path.c_str());
    std::string content;
    // The content is read into memory here because the trial file is removed next, before any
    // verdict is reached.
    const bool read = written && platform::ReadWholeFile(path.c_str(), kMostReportBytes, &content);
    platform::RemoveFile(path.c_str());
    // A refusal is judged by its code alone, even if a file was left behind, and is a WARN. A
    // claim of success without a file is a FAIL.
    if (result != 0) {
      report_->Add(
          Verdict::kWarn, u"discovery report",
          base::Format(u"returned %d for %s: no report; flintmere -d then exits 0", result, path) +
              took,
          u"return 0 from oem_do_discovery_with_files once the report is written");
    } else if (!written) {
      report_->Add(Verdict::kFail, u"discovery report",
                   base::Format(u"returned 0 but wrote no file at %s", path) + took,
                   u"write the report at the path given before returning 0");
    } else if (read && content.size() > kMostReportBytes) {
      report_->Add(Verdict::kPass, u"discovery report",
                   base::Format(u"returned 0 and wrote %s, of more than 16 MiB, which the checker"
                                u" does not read to check its XML",
                                path) +
                       took);
    } else if (std::u16string problem; read && !IsWellFormedXml(content, &problem)) {
      // The parser's own account of the fault, with its place, goes into the evidence, since the
      // file itself is already gone.
      report_->Add(Verdict::kWarn, u"discovery report",
                   base::Format(u"returned 0 and wrote %s, which is not well-formed XML: %s", path,
                                problem) +
                       took,
                   u"write the report as well-formed XML (one root element, every element"
                   u" closed, & and < in text written as &amp; and &lt;): administrators and"
                   u" their scripts read and edit it before -u hands it back");
    } else {
      report_->Add(Verdict::kPass, u"discovery report",
                   base::Format(u"returned 0 and wrote %s", path) + took);
    }
  }

  // Looks at the codes in the order they were returned and reports only the first that is
  // reserved, so the check gives one verdict at most.
  void CheckReservedCodes() {
    for (const Result& r : results_) {
      if (const char16_t* meaning = ReservedMeaning(r.code)) {
        report_->Add(Verdict::kFail, u"reserved codes",
                     base::Format(u"%s returned %d, which flintmere reads as its own (%s)",
                                  r.entry_point, r.code, meaning),
                     u"return none of the codes 13 to 18 from any entry point");
        return;
      }
    }
    report_->Add(Verdict::kPass, u"reserved codes",
                 u"no call the checker made returned one of flintmere's codes 13 to 18");
  }

  void CheckTexts() {
    if (entry_.text_for_error_code == nullptr) {
      report_->Skip(u"texts", u"oem_text_for_error_code is not exported");
      return;
    }
    // 0, every other code a call returned, and the tool's own codes that it asks texts for.
    std::vector<int32_t> codes = {0};
    for (const Result& r : results_) {
      codes.push_back(r.code);
    }
    codes.push_back(base::VENDOR_NOT_AVAILABLE);
    codes.push_back(base::NO_MEMORY_FOR_ADAPTERS);
    std::vector<int32_t> asked;
    // A plain search keeps the order in which codes were asked, and the handful of codes in one
    // run needs nothing faster.
    auto seen = [&asked](int32_t code) {
      for (int32_t a : asked) {
        if (a == code) {
          return true;
        }
      }
      return false;
    };
    for (int32_t code : codes) {
      if (!seen(code)) {
        asked.push_back(code);
        CheckText(code, false);
      }
    }
    // And one code that no call returned, past the tool's own: a library may return codes this
    // run never met, and each needs a text too.
    int32_t unknown = base::ANOTHER_RUN_IN_PROGRESS + 1;
    while (seen(unknown)) {
      ++unknown;
    }
    CheckText(unknown, true);
  }

  // `never_returned` changes only the wording of the finding for a null text; the text itself is
  // judged alike in both cases.
  void CheckText(int32_t code, bool never_returned) {
    std::u16string check = base::Format(u"text for %d", code);
    Stopwatch watch;
    const char16_t* text = Call(u"oem_text_for_error_code", entry_.text_for_error_code, code);
    std::u16string took = watch.Took();
    if (text == nullptr) {
      report_->Add(Verdict::kFail, check,
                   std::u16string(u"oem_text_for_error_code returned null") +
                       (never_returned ? u" for a code that no call returned" : u"") +
                       u"; flintmere shows (null)" + took,
                   never_returned ? u"return a text for every code, also for codes the library"
                                    u" does not know, such as \"unknown code\""
                                  : u"return a text for every code, 13 and 14 included");
      return;
    }
    // The library gives no length with its text, so reading stops at the limit even if no NUL
    // comes. The copy is made at once, before any further call into the library.
    std::u16string shown = FieldText(text, OEM_TEXT_UNITS);
    // Reaching the full limit means that no terminator was met. A text of 4095 units and a NUL
    // still passes.
    if (shown.size() == OEM_TEXT_UNITS) {
      report_->Add(Verdict::kFail, check,
                   base::Format(u"no terminator within %d units; flintmere cuts the text there",
                                static_cast<int>(OEM_TEXT_UNITS)) +
                       took,
                   u"end each text with a NUL within its first 4096 units");
      return;
    }
    // Only the report's copy is shortened: a text of 250 units shows its first 200 and three dots,
    // and still passes.
    const size_t longest = 200;
    if (shown.size() > longest) {
      shown = shown.substr(0, longest) + u"...";
    }
    report_->Add(Verdict::kPass, check, u"\"" + shown + u"\"" + took);
  }

  struct Result {
    const char16_t* entry_point;
    int32_t code;
  };

  const EntryPoints entry_;
  const std::u16string firmware_folder_;
  const std::u16string report_folder_;
  Report* report_;
  // In the order of the calls, so that the reserved code reported is the earliest one returned.
  std::vector<Result> results_;
  // Holds the names by their text, so the same entry point is recognised whichever literal it was
  // passed as.
  std::set<std::u16string> stack_moved_;
};

struct Export {
  const char16_t* name;
  const void* address;
  // The verdict given when the entry point is not exported; a present one always passes.
  Verdict missing;
  const char16_t* consequence;
};

// The single list of entry points for both the export verdicts and SharedAddress, in the order
// they are reported. An entry point left out here would be neither reported when missing nor
// compared with the others.
std::vector<Export> ExportsOf(const EntryPoints& entry) {
  return {
      {u"oem_initialize", AddressOf(entry.initialize), Verdict::kWarn,
       u"flintmere calls nothing at start-up"},
      {u"oem_uninitialize", AddressOf(entry.uninitialize), Verdict::kWarn,
       u"flintmere calls nothing at the end of a run"},
      {u"oem_get_adapter_info", AddressOf(entry.get_adapter_info), Verdict::kFail,
       u"flintmere never binds the library"},
      {u"oem_do_full_flash_PCI", AddressOf(entry.do_full_flash_PCI), Verdict::kFail,
       u"every flash of an update gives 13"},
      {u"oem_do_discovery_with_files", AddressOf(entry.do_discovery_with_files), Verdict::kWarn,
       u"-d gives 13"},
      {u"oem_do_flash_with_file", AddressOf(entry.do_flash_with_file), Verdict::kWarn,
       u"-u gives 13"},
      {u"oem_text_for_error_code", AddressOf(entry.text_for_error_code), Verdict::kWarn,
       u"flintmere shows every result text as (null)"},
  };
}

}  // namespace

// Names the first two entry points found at one address, or returns an empty text when there are
// none. All of them are compared, the flash functions included, because a call under a harmless
// name could otherwise start a flash.
std::u16string SharedAddress(const EntryPoints& entry) {
  const std::vector<Export> exports = ExportsOf(entry);
  for (size_t i = 0; i < exports.size(); ++i) {
    for (size_t j = i + 1; j < exports.size(); ++j) {
      // Two missing exports are both null and share nothing, so null is ruled out. Testing one
      // side is enough, as the other must equal it.
      if (exports[i].address != nullptr && exports[i].address == exports[j].address) {
        return std::u16string(exports[i].name) + u" and " + exports[j].name;
      }
    }
  }
  return std::u16string();
}

// The library must be loaded already and stay loaded until this returns, because the addresses
// looked up here are called directly.
void CheckLibrary(void* library, const std::u16string& firmware_folder,
                  const std::u16string& report_folder, Report* report) {
  const EntryPoints entry = vendor::LookUpEntryPoints(library);
  for (const Export& e : ExportsOf(entry)) {
    std::u16string check = base::Format(u"export %s", e.name);
    if (e.address != nullptr) {
      report->Add(Verdict::kPass, check, u"exported");
    } else {
      report->Add(e.missing, check, base::Format(u"not exported: %s", e.consequence),
                  base::Format(u"export %s from the library, extern \"C\" with the name"
                               u" undecorated",
                               e.name));
    }
  }
  // This comes on top of the failed export line above, and states what the missing export means
  // for the library as a whole. Nothing in the library has been called up to here.
  if (entry.get_adapter_info == nullptr) {
    report->Add(Verdict::kFail, u"qualifies",
                u"no: without oem_get_adapter_info flintmere passes the library over",
                u"export oem_get_adapter_info");
    report->Skip(u"calls", u"flintmere calls nothing in a library that does not qualify");
    return;
  }
  report->Add(Verdict::kPass, u"qualifies", u"yes: it exports oem_get_adapter_info");
  const std::u16string shared = SharedAddress(entry);
  // Must be settled before the first call, since even oem_initialize might turn out to be another
  // function's code.
  if (!shared.empty()) {
    report->Add(Verdict::kFail, u"entry point addresses",
                shared + u" are exported at one address: one call would run the other's code",
                u"give each entry point a function of its own");
    report->Skip(u"calls",
                 u"no entry point is called in a library whose entry points share an"
                 u" address");
    return;
  }
  report->Add(Verdict::kPass, u"entry point addresses",
              u"each entry point at an address of its own");
  // The object lasts just for this statement, so its recorded codes and its set of moved entry
  // points start empty for each library.
  LibraryCheck(entry, firmware_folder, report_folder, report).Run();
}

}  // namespace checker
