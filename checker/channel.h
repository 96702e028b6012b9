// The records that the checker's child process, which runs the library, sends to its parent,
// which writes the report: each a kind and a few texts. The library runs in the child and can
// write into the same pipe, or put a pipe of its own in its place and pass on what the child
// writes, so each record carries its number in the run and a code made with a secret of this
// run that the parent hands the child before the library is loaded: HMAC-SHA-256 over the
// number and the record. The secret itself never travels in the pipe, so nothing read there
// lets anyone make a record of this run, change one or send one again.
//
// A record: its marker (16 bytes, the same for every record of the run and made from the
// secret, so that a reader finds records among bytes of anyone else's), its number (4 bytes,
// little-endian, from 0), the kind, the number of texts, each text as its length in units (4
// bytes) and its UTF-16 units, little-endian; then the code (32 bytes).
#ifndef FLINTMERE_CHECKER_CHANNEL_H_
#define FLINTMERE_CHECKER_CHANNEL_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace checker {

enum class RecordKind : char {
  kLine = 'L',      // a verdict line: verdict, check, evidence, fix
  kNote = 'N',      // a line without a verdict
  kCall = 'C',      // an entry point is about to be called: its name
  kLoading = 'O',   // a library is about to be loaded: its path
  kReturned = 'R',  // that call or that load returned
  kBound = 'B',     // the library checked: its path
  kFinished = 'F',  // every check has run
};

struct Record {
  RecordKind kind = RecordKind::kNote;
  std::vector<std::u16string> texts;
  uint32_t number = 0;  // as the reader took it (the writer numbers the records itself)
};

constexpr size_t kSecretBytes = 32;
constexpr size_t kMarkerBytes = 16;
// The most one record may take, all of it: a record that claims more was not made by the child.
constexpr size_t kMostRecordBytes = 1 << 20;

// A new secret from the system's random source.
std::string MakeSecret();

// The bytes of the record numbered `number` in the run of `secret`.
std::string EncodeRecord(const std::string& secret, uint32_t number, const Record& record);

// The child's side: numbers the records in the order they are sent.
class RecordWriter {
 public:
  explicit RecordWriter(const std::string& secret) : secret_(secret) {}
  std::string Next(const Record& record) { return EncodeRecord(secret_, next_++, record); }

 private:
  const std::string secret_;
  uint32_t next_ = 0;
};

// The parent's side: bytes in pieces of any size in, whole records of this run out, in the
// order the child numbered them.
class RecordReader {
 public:
  explicit RecordReader(const std::string& secret);

  // Appends `count` bytes and takes every record now complete.
  void Take(const char* bytes, size_t count, std::vector<Record>* records);

  // True once bytes came that belong to no record of this run: someone without the secret wrote
  // them, changed a record, or broke into one.
  bool foreign() const { return foreign_; }
  // True once a record of this run came again or out of its order, or one was left out: someone
  // passes on what the child writes. A record that came before is not taken again.
  bool out_of_order() const { return out_of_order_; }
  // True when what came last is not a whole record (yet).
  bool pending() const { return !buffer_.empty(); }

 private:
  const std::string secret_;
  const std::string marker_;
  std::string buffer_;
  uint64_t next_ = 0;  // the number the next record should have
  bool foreign_ = false;
  bool out_of_order_ = false;
};

}  // namespace checker

#endif  // FLINTMERE_CHECKER_CHANNEL_H_
