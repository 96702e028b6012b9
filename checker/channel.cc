#include "checker/channel.h"

#include <random>

#include "base/sha256.h"

namespace checker {

namespace {

constexpr size_t kMaxTexts = 16;
constexpr size_t kNumberBytes = 4;
constexpr size_t kCodeBytes = base::kSha256Bytes;

void PutNumber(std::string* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
}

uint32_t GetNumber(const std::string& in, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(in[at + static_cast<size_t>(i)]);
  }
  return value;
}

bool KnownKind(char kind) {
  for (RecordKind k :
       {RecordKind::kLine, RecordKind::kNote, RecordKind::kCall, RecordKind::kLoading,
        RecordKind::kReturned, RecordKind::kBound, RecordKind::kFinished}) {
    if (static_cast<char>(k) == kind) {
      return true;
    }
  }
  return false;
}

// What begins every record of the run: made from the secret, which it does not tell.
std::string MarkerOf(const std::string& secret) {
  return base::HmacSha256(secret, "flintmere-check record marker").substr(0, kMarkerBytes);
}

enum class Parse { kComplete, kIncomplete, kBroken };

// The record whose number is at `at`, up to its code: where the code begins, or why the record
// cannot be had yet.
Parse ParseRecord(const std::string& buffer, size_t at, Record* record, size_t* code_at) {
  if (buffer.size() - at < kNumberBytes + 2) {
    return Parse::kIncomplete;
  }
  const char kind = buffer[at + kNumberBytes];
  const size_t count = static_cast<unsigned char>(buffer[at + kNumberBytes + 1]);
  if (!KnownKind(kind) || count > kMaxTexts) {
    return Parse::kBroken;
  }
  record->kind = static_cast<RecordKind>(kind);
  record->texts.clear();
  size_t next = at + kNumberBytes + 2;
  for (size_t i = 0; i < count; ++i) {
    if (buffer.size() - next < 4) {
      return Parse::kIncomplete;
    }
    const size_t units = GetNumber(buffer, next);
    next += 4;
    if (units > kMostRecordBytes / 2 || next - at + units * 2 + kCodeBytes > kMostRecordBytes) {
      return Parse::kBroken;
    }
    if (buffer.size() - next < units * 2) {
      return Parse::kIncomplete;
    }
    std::u16string text(units, u'\0');
    for (size_t u = 0; u < units; ++u) {
      text[u] = static_cast<char16_t>(static_cast<unsigned char>(buffer[next + 2 * u]) |
                                      static_cast<unsigned char>(buffer[next + 2 * u + 1]) << 8);
    }
    next += units * 2;
    record->texts.push_back(std::move(text));
  }
  if (buffer.size() - next < kCodeBytes) {
    return Parse::kIncomplete;
  }
  *code_at = next;
  return Parse::kComplete;
}

// How many of the last bytes of `buffer`, after `from`, could begin the marker.
size_t MarkerStartAtEnd(const std::string& buffer, size_t from, const std::string& marker) {
  size_t most = buffer.size() - from < marker.size() - 1 ? buffer.size() - from : marker.size() - 1;
  for (size_t n = most; n > 0; --n) {
    if (buffer.compare(buffer.size() - n, n, marker, 0, n) == 0) {
      return n;
    }
  }
  return 0;
}

}  // namespace

std::string MakeSecret() {
  std::random_device source;
  std::string secret;
  while (secret.size() < kSecretBytes) {
    const unsigned int word = source();
    for (int i = 0; i < 4 && secret.size() < kSecretBytes; ++i) {
      secret.push_back(static_cast<char>((word >> (8 * i)) & 0xFF));
    }
  }
  return secret;
}

std::string EncodeRecord(const std::string& secret, uint32_t number, const Record& record) {
  std::string body;
  PutNumber(&body, number);
  body.push_back(static_cast<char>(record.kind));
  body.push_back(static_cast<char>(record.texts.size()));
  for (const std::u16string& text : record.texts) {
    PutNumber(&body, static_cast<uint32_t>(text.size()));
    for (char16_t unit : text) {
      body.push_back(static_cast<char>(unit & 0xFF));
      body.push_back(static_cast<char>(unit >> 8));
    }
  }
  return MarkerOf(secret) + body + base::HmacSha256(secret, body);
}

RecordReader::RecordReader(const std::string& secret)
    : secret_(secret), marker_(MarkerOf(secret)) {}

void RecordReader::Take(const char* bytes, size_t count, std::vector<Record>* records) {
  // What was kept from before holds no record's beginning but at its start: the search for the
  // next one begins where the new bytes could complete one.
  size_t searched = buffer_.size() < marker_.size() ? 0 : buffer_.size() - marker_.size() + 1;
  buffer_.append(bytes, count);
  size_t at = 0;
  for (;;) {
    const size_t found = buffer_.find(marker_, at);
    if (found == std::string::npos) {
      // Only what could be the start of the next record is kept.
      const size_t keep = MarkerStartAtEnd(buffer_, at, marker_);
      if (buffer_.size() - keep > at) {
        foreign_ = true;
      }
      at = buffer_.size() - keep;
      break;
    }
    if (found > at) {
      foreign_ = true;
    }
    at = found;
    Record record;
    size_t code_at = 0;
    const size_t body_at = at + marker_.size();
    Parse parse = ParseRecord(buffer_, body_at, &record, &code_at);
    const size_t end = code_at + kCodeBytes;
    // No record holds the beginning of another: one that would was broken into.
    const size_t next = buffer_.find(marker_, at + 1 > searched ? at + 1 : searched);
    searched = 0;
    if (next != std::string::npos &&
        (parse == Parse::kIncomplete || (parse == Parse::kComplete && next < end))) {
      parse = Parse::kBroken;
    }
    if (parse == Parse::kComplete &&
        !base::SameDigest(
            base::HmacSha256(secret_, std::string(buffer_, body_at, code_at - body_at)),
            std::string(buffer_, code_at, kCodeBytes))) {
      parse = Parse::kBroken;  // made or changed by someone without the secret
    }
    if (parse == Parse::kIncomplete) {
      break;
    }
    if (parse == Parse::kBroken) {
      foreign_ = true;
      at += 1;
      continue;
    }
    at = end;
    const uint32_t number = GetNumber(buffer_, body_at);
    if (number != next_) {
      out_of_order_ = true;
    }
    if (number < next_) {
      continue;  // taken before
    }
    next_ = static_cast<uint64_t>(number) + 1;
    record.number = number;
    records->push_back(std::move(record));
  }
  buffer_.erase(0, at);
}

}  // namespace checker
