#include "checker/channel.h"

#include <cstdint>
#include <random>

namespace checker {

namespace {

constexpr size_t kMaxTexts = 16;
constexpr size_t kMaxUnits = 1 << 20;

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
  for (RecordKind k : {RecordKind::kLine, RecordKind::kNote, RecordKind::kCall,
                       RecordKind::kReturned, RecordKind::kBound, RecordKind::kFinished}) {
    if (static_cast<char>(k) == kind) {
      return true;
    }
  }
  return false;
}

enum class Parse { kComplete, kIncomplete, kBroken };

// The record whose kind is at `at`: where it ends, or why it cannot be had yet.
Parse ParseRecord(const std::string& buffer, size_t at, Record* record, size_t* end) {
  if (buffer.size() - at < 2) {
    return Parse::kIncomplete;
  }
  const char kind = buffer[at];
  const size_t count = static_cast<unsigned char>(buffer[at + 1]);
  if (!KnownKind(kind) || count > kMaxTexts) {
    return Parse::kBroken;
  }
  record->kind = static_cast<RecordKind>(kind);
  record->texts.clear();
  size_t next = at + 2;
  for (size_t i = 0; i < count; ++i) {
    if (buffer.size() - next < 4) {
      return Parse::kIncomplete;
    }
    const size_t units = GetNumber(buffer, next);
    if (units > kMaxUnits) {
      return Parse::kBroken;
    }
    next += 4;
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
  *end = next;
  return Parse::kComplete;
}

// How many of the last bytes of `buffer`, after `from`, could begin the secret.
size_t SecretStartAtEnd(const std::string& buffer, size_t from, const std::string& secret) {
  size_t most = buffer.size() - from < secret.size() - 1 ? buffer.size() - from : secret.size() - 1;
  for (size_t n = most; n > 0; --n) {
    if (buffer.compare(buffer.size() - n, n, secret, 0, n) == 0) {
      return n;
    }
  }
  return 0;
}

// True when the end of `a` is the start of `b`, by 1 to their length less one bytes.
bool Overlaps(const std::string& a, const std::string& b) {
  for (size_t n = 1; n < a.size(); ++n) {
    if (a.compare(a.size() - n, n, b, 0, n) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool SecretIsUsable(const std::string& secret) {
  if (secret.size() != kSecretBytes) {
    return false;
  }
  const std::string begin = secret.substr(0, kSecretBytes / 2);
  const std::string end = secret.substr(kSecretBytes / 2);
  return begin != end && !Overlaps(begin, begin) && !Overlaps(end, end) && !Overlaps(begin, end) &&
         !Overlaps(end, begin);
}

std::string MakeSecret() {
  std::random_device source;
  std::string secret;
  do {
    secret.clear();
    while (secret.size() < kSecretBytes) {
      const unsigned int word = source();
      for (int i = 0; i < 4 && secret.size() < kSecretBytes; ++i) {
        secret.push_back(static_cast<char>((word >> (8 * i)) & 0xFF));
      }
    }
  } while (!SecretIsUsable(secret));
  return secret;
}

std::string EncodeRecord(const std::string& secret, const Record& record) {
  std::string out = secret.substr(0, kSecretBytes / 2);
  out.push_back(static_cast<char>(record.kind));
  out.push_back(static_cast<char>(record.texts.size()));
  for (const std::u16string& text : record.texts) {
    PutNumber(&out, static_cast<uint32_t>(text.size()));
    for (char16_t unit : text) {
      out.push_back(static_cast<char>(unit & 0xFF));
      out.push_back(static_cast<char>(unit >> 8));
    }
  }
  return out + secret.substr(kSecretBytes / 2);
}

void RecordReader::Take(const char* bytes, size_t count, std::vector<Record>* records) {
  // What was kept from before holds no record's beginning but at its start: the search for the
  // next one begins where the new bytes could complete one.
  size_t searched = buffer_.size() < begin_.size() ? 0 : buffer_.size() - begin_.size() + 1;
  buffer_.append(bytes, count);
  size_t at = 0;
  for (;;) {
    const size_t found = buffer_.find(begin_, at);
    if (found == std::string::npos) {
      // Only what could be the start of the next record is kept.
      const size_t keep = SecretStartAtEnd(buffer_, at, begin_);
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
    size_t body_end = 0;
    Parse parse = ParseRecord(buffer_, at + begin_.size(), &record, &body_end);
    if (parse == Parse::kComplete) {
      // The record's end must follow at once; bytes that differ from it show a record that
      // was broken into.
      const size_t there = buffer_.size() - body_end;
      const size_t n = there < end_.size() ? there : end_.size();
      if (buffer_.compare(body_end, n, end_, 0, n) != 0) {
        parse = Parse::kBroken;
      } else if (n < end_.size()) {
        parse = Parse::kIncomplete;
      }
    }
    // No record holds the beginning of another: one that would was broken into.
    const size_t next = buffer_.find(begin_, at + 1 > searched ? at + 1 : searched);
    searched = 0;
    if (next != std::string::npos &&
        (parse == Parse::kIncomplete || (parse == Parse::kComplete && next < body_end))) {
      parse = Parse::kBroken;
    }
    if (parse == Parse::kIncomplete) {
      break;
    }
    if (parse == Parse::kBroken) {
      foreign_ = true;
      at += 1;
      continue;
    }
    records->push_back(std::move(record));
    at = body_end + end_.size();
  }
  buffer_.erase(0, at);
}

}  // namespace checker
