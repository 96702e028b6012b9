// The run record beside the log: written whole into a new file in the log folder and renamed
// over the last one, so that a reader sees either the old record or the new, never half of one.
// The folders and the file obey the log's rules (tool_files.h): the record is made in the log
// folder that the log's own code opened and checked, never reached through a link.
#ifndef FLINTMERE_PLATFORM_RUN_RECORD_FILE_H_
#define FLINTMERE_PLATFORM_RUN_RECORD_FILE_H_

#include <cstddef>
#include <string>

namespace platform {

struct RecordFile;

// Creates a temporary file, exclusively, in the folder of `path` (a tool path: the system drive,
// two folders, the name), after removing the temporary files there of runs that have ended.
// Null with the error number in `*error` when a folder is refused or nothing can be created;
// `*folder_opened` tells which.
RecordFile* CreateRecordFile(const char16_t* path, unsigned long* error, bool* folder_opened);
// False once any write has failed; later writes do nothing.
bool WriteRecordFile(RecordFile* file, const char* bytes, size_t count);
// Closes the temporary file and renames it to the path, replacing what was there (a link there
// is replaced, never followed). When a write or the rename failed, the temporary file is
// removed and the result is false, with the error number of the first failure in `*error`.
// Frees `file`.
bool CommitRecordFile(RecordFile* file, unsigned long* error);
// Closes and removes the temporary file, leaving the last record in place. Frees `file`.
void DiscardRecordFile(RecordFile* file);

// Whether `file_name` is one of the temporary files of `record_name`
// (".flintmere-run.json.<process id>.<attempt>.tmp"), and whose.
bool TemporaryRecordOwner(const std::u16string& file_name, const std::u16string& record_name,
                          unsigned long* process_id);

}  // namespace platform

#endif  // FLINTMERE_PLATFORM_RUN_RECORD_FILE_H_
