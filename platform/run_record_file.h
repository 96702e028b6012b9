// The run record beside the log: written whole into a new file in the log folder and renamed
// over the last one, so that a reader sees either the old record or the new, never half of one.
// The folders and the file obey the log's rules (tool_files.h): the record is made in the log
// folder that the log's own code opened and checked, never reached through a link.
#ifndef FLINTMERE_PLATFORM_RUN_RECORD_FILE_H_
#define FLINTMERE_PLATFORM_RUN_RECORD_FILE_H_

#include <cstddef>

namespace platform {

struct RecordFile;

// Creates a temporary file, exclusively, in the folder of `path` (a tool path: the system drive,
// two folders, the name). Null with the error number in `*error` when a folder is refused or
// nothing can be created.
RecordFile* CreateRecordFile(const char16_t* path, unsigned long* error);
// False once any write has failed; later writes do nothing.
bool WriteRecordFile(RecordFile* file, const char* bytes, size_t count);
// Closes the temporary file and renames it to the path, replacing what was there (a link there
// is replaced, never followed). When a write or the rename failed, the temporary file is
// removed and the result is false. Frees `file`.
bool CommitRecordFile(RecordFile* file);
// Closes and removes the temporary file, leaving the last record in place. Frees `file`.
void DiscardRecordFile(RecordFile* file);

}  // namespace platform

#endif  // FLINTMERE_PLATFORM_RUN_RECORD_FILE_H_
