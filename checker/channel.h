// The records that the checker's child process, which runs the library, sends to its parent,
// which writes the report: each a kind and a few texts, framed so that the parent can tell a
// whole record from one cut short by the child's end. The library runs in the child and can
// write into the same pipe, so every record begins and ends with a secret of this run that the
// parent hands the child before the library is loaded: bytes without it are not the checker's.
#ifndef FLINTMERE_CHECKER_CHANNEL_H_
#define FLINTMERE_CHECKER_CHANNEL_H_

#include <cstddef>
#include <string>
#include <vector>

namespace checker {

enum class RecordKind : char {
  kLine = 'L',      // a verdict line: verdict, check, evidence, fix
  kNote = 'N',      // a line without a verdict
  kCall = 'C',      // an entry point is about to be called: its name
  kReturned = 'R',  // that call returned
  kBound = 'B',     // the library checked: its path
  kFinished = 'F',  // every check has run
};

struct Record {
  RecordKind kind = RecordKind::kNote;
  std::vector<std::u16string> texts;
};

// The first half begins a record, the second ends it.
constexpr size_t kSecretBytes = 32;

// A new secret from the system's random source, its halves chosen so that neither can overlap
// itself or the other: then no bytes before or after a record can hide where it begins or ends.
std::string MakeSecret();

// False when the halves of `secret` could overlap so.
bool SecretIsUsable(const std::string& secret);

std::string EncodeRecord(const std::string& secret, const Record& record);

// The parent's side: bytes in pieces of any size in, whole records of this run out.
class RecordReader {
 public:
  explicit RecordReader(const std::string& secret)
      : begin_(secret.substr(0, kSecretBytes / 2)), end_(secret.substr(kSecretBytes / 2)) {}

  // Appends `count` bytes and takes every record now complete.
  void Take(const char* bytes, size_t count, std::vector<Record>* records);

  // True once bytes came that belong to no record of this run: someone without the secret
  // wrote them, or they broke into a record.
  bool foreign() const { return foreign_; }
  // True when what came last is not a whole record (yet).
  bool pending() const { return !buffer_.empty(); }

 private:
  const std::string begin_;
  const std::string end_;
  std::string buffer_;
  bool foreign_ = false;
};

}  // namespace checker

#endif  // FLINTMERE_CHECKER_CHANNEL_H_
