// What the record file's two builds share.
#include "platform/run_record_file.h"

namespace platform {

namespace {

// Digits only, at most `most` of them and at least one, read into `*value`.
bool ReadNumber(const std::u16string& text, size_t* at, size_t most, unsigned long* value) {
  size_t begin = *at;
  unsigned long number = 0;
  while (*at < text.size() && *at - begin < most && text[*at] >= u'0' && text[*at] <= u'9') {
    number = number * 10 + static_cast<unsigned long>(text[*at] - u'0');
    ++*at;
  }
  *value = number;
  return *at > begin;
}

}  // namespace

bool TemporaryRecordOwner(const std::u16string& file_name, const std::u16string& record_name,
                          unsigned long* process_id) {
  const std::u16string head = u"." + record_name + u".";
  const std::u16string tail = u".tmp";
  if (file_name.compare(0, head.size(), head) != 0) {
    return false;
  }
  size_t at = head.size();
  unsigned long attempt = 0;
  // A process id has at most ten digits; the attempt, below 100, at most two.
  if (!ReadNumber(file_name, &at, 10, process_id) || at >= file_name.size() ||
      file_name[at] != u'.' || !ReadNumber(file_name, &++at, 2, &attempt)) {
    return false;
  }
  return file_name.compare(at, std::u16string::npos, tail) == 0;
}

}  // namespace platform
