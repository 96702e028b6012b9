// The checker's channel from its child: any bytes, cut into pieces anywhere. The first four bytes
// choose the cuts; the rest is the stream. Whatever the pieces, the reader takes the same
// records, in the order of their numbers, each of them bytes that stand whole in the stream; and
// a record of this run sent after any bytes at all is still taken whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "checker/channel.h"
#include "fuzz/fuzz_input.h"

namespace {

using checker::Record;
using checker::RecordReader;

// The seeds' records are made with this secret (fuzz/make_seeds.py), numbered from 0.
const std::string kSecret(
    "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10"
    "\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f\x20",
    checker::kSecretBytes);

struct Read {
  std::vector<Record> records;
  bool foreign;
  bool out_of_order;
  bool pending;
};

// `cuts` 0: the stream in one piece.
Read ReadInPieces(const std::string& stream, uint32_t cuts) {
  RecordReader reader(kSecret);
  Read read;
  size_t at = 0;
  while (at < stream.size()) {
    // A piece of 1 to 64 bytes, or the rest, as the next bits of `cuts` say.
    size_t piece = stream.size() - at;
    if (cuts != 0) {
      cuts = cuts * 1103515245u + 12345u;
      const size_t chosen = (cuts >> 16) % 80;
      piece = chosen >= 64 ? piece : chosen + 1;
    }
    if (piece > stream.size() - at) {
      piece = stream.size() - at;
    }
    reader.Take(stream.data() + at, piece, &read.records);
    at += piece;
  }
  read.foreign = reader.foreign();
  read.out_of_order = reader.out_of_order();
  read.pending = reader.pending();
  return read;
}

bool Same(const std::vector<Record>& a, const std::vector<Record>& b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].kind != b[i].kind || a[i].texts != b[i].texts || a[i].number != b[i].number) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzInput input(data, size);
  const uint32_t cuts = input.Word() | 1;
  const std::string stream(input.Rest());

  const Read whole = ReadInPieces(stream, 0);
  const Read pieces = ReadInPieces(stream, cuts);
  if (!Same(whole.records, pieces.records) || whole.foreign != pieces.foreign ||
      whole.out_of_order != pieces.out_of_order || whole.pending != pieces.pending) {
    std::abort();
  }
  for (size_t i = 0; i < pieces.records.size(); ++i) {
    const Record& record = pieces.records[i];
    if ((i > 0 && record.number <= pieces.records[i - 1].number) ||
        stream.find(checker::EncodeRecord(kSecret, record.number, record)) == std::string::npos) {
      std::abort();
    }
  }

  // Numbered past any seed's records.
  const Record last{checker::RecordKind::kFinished, {u"after anything"}};
  const Read after = ReadInPieces(stream + checker::EncodeRecord(kSecret, 0xFFFFFFFFu, last), cuts);
  if (after.records.empty() || after.records.back().kind != last.kind ||
      after.records.back().texts != last.texts || after.pending) {
    std::abort();
  }
  return 0;
}
