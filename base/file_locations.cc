/*
 * Builds the tool's paths in fixed buffers, from the system drive for the log and lock files and
 * from the executable's location for the firmware folder. A path is formatted into a longer line
 * buffer first and copied to its 260-unit buffer only once it is known to fit. The returned
 * pointers refer to static storage, so the next call of the same function rewrites the text an
 * earlier caller still holds.
 */
#include "base/file_locations.h"

#include <iterator>
#include <string>

#include "base/text.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/tool_files.h"

namespace base {

namespace {

char16_t g_log_path[kPathChars];
char16_t g_program_folder[kPathChars];
char16_t g_firmware_directory[kPathChars];

// The formats are written with Windows separators; the host build uses its own.
std::u16string Native(const char16_t* windows_form) {
  std::u16string text(windows_form);
  for (char16_t& c : text) {
    if (c == u'\\') {
      c = platform::kPathSeparator;
    }
  }
  return text;
}

// The line buffer takes up to 1023 characters but a path only 259, hence the second test: a
// 300-character result fits the line, yet CopyPath would cut it.
void FormatPath(char16_t (&path)[kLineChars], const char16_t* windows_form, const char16_t* drive) {
  // A path that does not fit is left empty rather than cut: no file is better than another.
  if (!FormatLine(path, Native(windows_form).c_str(), drive) ||
      std::u16string(path).size() >= kPathChars) {
    path[0] = 0;
  }
}

}  // namespace

// Null gives an empty path. The loop stops at index 259 at the latest, which leaves the last unit
// for the terminator.
void CopyPath(char16_t (&path)[kPathChars], const char16_t* text) {
  size_t i = 0;
  for (; text != nullptr && text[i] != 0 && i + 1 < kPathChars; ++i) {
    path[i] = text[i];
  }
  path[i] = 0;
}

const char16_t* GetLogFilePath(const char16_t* program_name) {
  char16_t drive[kPathChars] = {};
  platform::GetSystemDrive(drive, std::size(drive));

  char16_t folder[kLineChars];
  // The parent folder is made before the log folder inside it.
  FormatPath(folder, u"%s\\velsystem", drive);
  platform::CreateToolFolder(folder, false);
  FormatPath(folder, u"%s\\velsystem\\log", drive);
  platform::CreateToolFolder(folder, true);

  char16_t line[kLineChars];
  FormatPath(line, u"%s\\velsystem\\log\\flintmere.log", drive);
  // "Varnock.log" and "Drellin.log" start with a capital, unlike ours: kept as they are.
  if (program_name != nullptr && EqualsIgnoringAsciiCase(program_name, u"varnock.exe")) {
    FormatPath(line, u"%s\\velsystem\\log\\Varnock.log", drive);
  }
  if (program_name != nullptr && EqualsIgnoringAsciiCase(program_name, u"drellin.exe")) {
    FormatPath(line, u"%s\\velsystem\\log\\Drellin.log", drive);
  }
  CopyPath(g_log_path, line);
  return g_log_path;
}

const char16_t* GetProgramFolder() {
  platform::GetExecutablePath(g_program_folder, std::size(g_program_folder));
  size_t n = std::u16string(g_program_folder).size();
  // Index 0 is not examined, and an empty path skips the loop. "/a/tool" is cut at index 2 and
  // leaves "/a".
  for (size_t i = n; i-- > 1;) {
    if (g_program_folder[i] == platform::kPathSeparator) {
      g_program_folder[i] = 0;
      break;
    }
  }
  return g_program_folder;
}

const char16_t* GetFirmwareDirectory() {
  CopyPath(g_firmware_directory, GetProgramFolder());
  if (!AppendToPath(g_firmware_directory, Native(u"\\FW").c_str())) {
    // Without this the result would be the program's own folder, since a failed append leaves the
    // path unchanged.
    g_firmware_directory[0] = 0;
  }
  return g_firmware_directory;
}

bool AppendToPath(char16_t (&path)[kPathChars], const char16_t* text) {
  std::u16string joined(path);
  joined += text;
  // The terminator is counted: 250 + 9 characters need 260 units and fit, one more does not. The
  // text is joined in a separate string, so a refusal leaves the path untouched.
  if (joined.size() + 1 > kPathChars) {
    return false;
  }
  joined.copy(path, joined.size());
  path[joined.size()] = 0;
  return true;
}

bool FormatLineTo(char16_t* line, size_t capacity, const char16_t* format, FormatArgs args) {
  std::u16string text;
  FormatTo(&text, format, args);
  if (text.size() + 1 > capacity) {
    line[0] = 0;
    return false;
  }
  text.copy(line, text.size());
  // copy() writes no terminator, so it is added here.
  line[text.size()] = 0;
  return true;
}

const char16_t* JoinPathFormat() {
  return platform::kPathSeparator == u'\\' ? u"%s\\%s" : u"%s/%s";
}

// Makes no folder itself, unlike GetLogFilePath, so opening the lock file depends on the log
// folder being there already.
const char16_t* GetRunLockPath() {
  static char16_t lock_path[kPathChars];
  char16_t drive[kPathChars] = {};
  platform::GetSystemDrive(drive, std::size(drive));
  char16_t line[kLineChars];
  FormatPath(line, u"%s\\velsystem\\log\\flintmere.lock", drive);
  CopyPath(lock_path, line);
  return lock_path;
}

}  // namespace base
