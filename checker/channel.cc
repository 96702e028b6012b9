#include "checker/channel.h"

#include <cstdint>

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

}  // namespace

std::string EncodeRecord(const Record& record) {
  std::string out;
  out.push_back(static_cast<char>(record.kind));
  out.push_back(static_cast<char>(record.texts.size()));
  for (const std::u16string& text : record.texts) {
    PutNumber(&out, static_cast<uint32_t>(text.size()));
    for (char16_t unit : text) {
      out.push_back(static_cast<char>(unit & 0xFF));
      out.push_back(static_cast<char>(unit >> 8));
    }
  }
  return out;
}

bool DecodeRecords(std::string* buffer, std::vector<Record>* records) {
  size_t at = 0;
  for (;;) {
    if (buffer->size() - at < 2) {
      break;
    }
    Record record;
    const char kind = (*buffer)[at];
    const size_t count = static_cast<unsigned char>((*buffer)[at + 1]);
    if (!KnownKind(kind) || count > kMaxTexts) {
      return false;
    }
    record.kind = static_cast<RecordKind>(kind);
    size_t next = at + 2;
    bool complete = true;
    for (size_t i = 0; i < count && complete; ++i) {
      if (buffer->size() - next < 4) {
        complete = false;
        break;
      }
      size_t units = GetNumber(*buffer, next);
      if (units > kMaxUnits) {
        return false;
      }
      next += 4;
      if (buffer->size() - next < units * 2) {
        complete = false;
        break;
      }
      std::u16string text(units, u'\0');
      for (size_t u = 0; u < units; ++u) {
        text[u] =
            static_cast<char16_t>(static_cast<unsigned char>((*buffer)[next + 2 * u]) |
                                  static_cast<unsigned char>((*buffer)[next + 2 * u + 1]) << 8);
      }
      next += units * 2;
      record.texts.push_back(text);
    }
    if (!complete) {
      break;
    }
    records->push_back(record);
    at = next;
  }
  buffer->erase(0, at);
  return true;
}

}  // namespace checker
