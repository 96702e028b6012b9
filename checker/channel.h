// The records that the checker's child process, which runs the library, sends to its parent,
// which writes the report: each a kind and a few texts, framed so that the parent can tell a
// whole record from one cut short by the child's end.
#ifndef FLINTMERE_CHECKER_CHANNEL_H_
#define FLINTMERE_CHECKER_CHANNEL_H_

#include <string>
#include <vector>

namespace checker {

enum class RecordKind : char {
  kLine = 'L',      // a verdict line: verdict, check, evidence, fix
  kNote = 'N',      // a line without a verdict
  kCall = 'C',      // an entry point is about to be called: its name
  kReturned = 'R',  // that call returned
  kBound = 'B',     // the library checked: its path, and the names not examined after it
  kFinished = 'F',  // every check has run
};

struct Record {
  RecordKind kind = RecordKind::kNote;
  std::vector<std::u16string> texts;
};

std::string EncodeRecord(const Record& record);

// Takes whole records from the front of `buffer`; what is left is the start of one not yet
// complete. False when the bytes are not records at all.
bool DecodeRecords(std::string* buffer, std::vector<Record>* records);

}  // namespace checker

#endif  // FLINTMERE_CHECKER_CHANNEL_H_
