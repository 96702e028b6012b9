/*
 * An example vendor library for Flintmere: two simulated network adapters (the two ports of one
 * card), each with two firmware types, every entry point of oem_abi.h, and nothing else. Start
 * your own library from it.
 *
 * Image files: the firmware directory holds one file per firmware type, named as the table
 * below says; its first line is the image's version ("1.2.0"). An adapter offers an image only
 * when its file is there. A flash "writes" the image by remembering its version until the
 * process ends.
 *
 * It uses no C runtime function and no Windows SDK header, so that each of these builds it:
 *   i686-w64-mingw32-gcc -std=c11 -O2 -shared -o examplevendor.dll example_vendor.c
 *   cl /LD /O2 /std:c11 example_vendor.c /Fe:examplevendor.dll kernel32.lib
 *   cc -std=c11 -O2 -shared -fPIC -o examplevendor.so example_vendor.c   (a POSIX host)
 */
#ifndef OEM_BUILDING_VENDOR_LIBRARY
#define OEM_BUILDING_VENDOR_LIBRARY
#endif
#include "oem_abi.h"

/* --- result codes --------------------------------------------------------------------------
 * 1 to 18 mean something to Flintmere itself (13 to 18 are its own codes, 3 to 6 its exit
 * codes), so this library's codes start at 100, except where Flintmere reads a code itself:
 * flintmere -u reads only 1 and 2 as a failed update, so the two report entry points return 0,
 * 1 or 2 and nothing else. */
enum {
  EXAMPLE_OK = 0,
  EXAMPLE_REPORT_UNUSABLE = 1,     /* no report written, or none read: wrong, missing, unreadable */
  EXAMPLE_REPORT_FLASH_FAILED = 2, /* a flash that the report directs failed */
  EXAMPLE_NOT_INITIALIZED = 100,
  EXAMPLE_BAD_ARGUMENT = 101,
  EXAMPLE_NO_SUCH_ADAPTER = 102,
  EXAMPLE_IMAGE_UNREADABLE = 103,
  EXAMPLE_IMAGE_NOT_NEWER = 104
};

/* --- files: the only part that differs between Windows and a POSIX host ------------------- */
#if defined(_WIN32)
/* The four kernel32 functions used, declared as windows.h declares them. */
typedef void* HANDLE;
__declspec(dllimport) HANDLE
    __stdcall CreateFileW(const oem_char* name, unsigned long access, unsigned long share,
                          void* security, unsigned long disposition, unsigned long flags,
                          HANDLE template_file);
__declspec(dllimport) int __stdcall ReadFile(HANDLE file, void* buffer, unsigned long size,
                                             unsigned long* done, void* overlapped);
__declspec(dllimport) int __stdcall WriteFile(HANDLE file, const void* buffer, unsigned long size,
                                              unsigned long* done, void* overlapped);
__declspec(dllimport) int __stdcall CloseHandle(HANDLE handle);

/* Reads up to `capacity` bytes; -1 when the file cannot be opened. */
static long ReadBytes(const oem_char* path, char* buffer, unsigned long capacity) {
  HANDLE file = CreateFileW(path, 0x80000000ul /* GENERIC_READ */, 1 /* FILE_SHARE_READ */, 0,
                            3 /* OPEN_EXISTING */, 0x80 /* FILE_ATTRIBUTE_NORMAL */, 0);
  unsigned long done = 0;
  if (file == (HANDLE)(intptr_t)-1) {
    return -1;
  }
  if (!ReadFile(file, buffer, capacity, &done, 0)) {
    done = 0;
  }
  CloseHandle(file);
  return (long)done;
}

static int WriteBytes(const oem_char* path, const char* bytes, unsigned long count) {
  HANDLE file =
      CreateFileW(path, 0x40000000ul /* GENERIC_WRITE */, 0, 0, 2 /* CREATE_ALWAYS */, 0x80, 0);
  unsigned long done = 0;
  int ok;
  if (file == (HANDLE)(intptr_t)-1) {
    return 0;
  }
  ok = WriteFile(file, bytes, count, &done, 0) && done == count;
  return CloseHandle(file) && ok;
}
#define EXAMPLE_SEPARATOR '\\'
#else
#include <fcntl.h>
#include <unistd.h>

/* The path as UTF-8; 0 when it does not fit. */
static int NarrowPath(const oem_char* path, char* out, size_t capacity) {
  size_t n = 0;
  for (; *path != 0; ++path) {
    unsigned c = *path;
    if (n + 4 >= capacity) {
      return 0;
    }
    if (c < 0x80) {
      out[n++] = (char)c;
    } else if (c < 0x800) {
      out[n++] = (char)(0xC0 | (c >> 6));
      out[n++] = (char)(0x80 | (c & 0x3F));
    } else {
      out[n++] = (char)(0xE0 | (c >> 12));
      out[n++] = (char)(0x80 | ((c >> 6) & 0x3F));
      out[n++] = (char)(0x80 | (c & 0x3F));
    }
  }
  out[n] = 0;
  return 1;
}

static long ReadBytes(const oem_char* path, char* buffer, unsigned long capacity) {
  char narrow[4096];
  int fd;
  long done;
  if (!NarrowPath(path, narrow, sizeof(narrow)) || (fd = open(narrow, O_RDONLY)) < 0) {
    return -1;
  }
  done = (long)read(fd, buffer, capacity);
  close(fd);
  return done < 0 ? 0 : done;
}

static int WriteBytes(const oem_char* path, const char* bytes, unsigned long count) {
  char narrow[4096];
  int fd;
  long done;
  if (!NarrowPath(path, narrow, sizeof(narrow)) ||
      (fd = open(narrow, O_WRONLY | O_CREAT | O_TRUNC, 0644)) < 0) {
    return 0;
  }
  done = (long)write(fd, bytes, count);
  return close(fd) == 0 && done == (long)count;
}
#define EXAMPLE_SEPARATOR '/'
#endif

/* --- the simulated adapters --------------------------------------------------------------- */
typedef struct {
  const oem_char* type_name;
  const char* file_name; /* in the firmware directory */
  FirmwareVersion installed;
} SimulatedFirmware;

typedef struct {
  const oem_char* name;
  const oem_char* location;
  const oem_char* mac;
  uint32_t function;
  SimulatedFirmware firmware[2];
} SimulatedAdapter;

/* The state of the simulation: the tool calls the library from one thread, one call at a time,
 * so it needs no lock. */
static SimulatedAdapter g_adapters[2] = {
    {u"Example Dual Port 10G Adapter",
     u"PCI bus 3, device 0, function 0",
     u"02005E100001",
     0,
     {{u"Boot ROM", "example-boot.img", {1, 0, 0}}, {u"NVM", "example-nvm.img", {2, 1, 4}}}},
    {u"Example Dual Port 10G Adapter",
     u"PCI bus 3, device 0, function 1",
     u"02005E100002",
     1,
     {{u"Boot ROM", "example-boot.img", {1, 0, 0}}, {u"NVM", "example-nvm.img", {2, 1, 4}}}},
};
enum { ADAPTER_COUNT = 2, FIRMWARE_TYPES = 2, EXAMPLE_BUS = 3, EXAMPLE_DEVICE = 0 };
static int g_initialized = 0;

/* Copies `text` into a field of `capacity` units, cut so that the NUL always fits. */
static void CopyText(oem_char* field, size_t capacity, const oem_char* text) {
  size_t n = 0;
  for (; text[n] != 0 && n + 1 < capacity; ++n) {
    field[n] = text[n];
  }
  field[n] = 0;
}

static void CopyAscii(oem_char* field, size_t capacity, const char* text) {
  size_t n = 0;
  for (; text[n] != 0 && n + 1 < capacity; ++n) {
    field[n] = (oem_char)(unsigned char)text[n];
  }
  field[n] = 0;
}

/* directory + separator + file, or 0 when it does not fit. */
static int JoinPath(oem_char* out, size_t capacity, const oem_char* directory, const char* file) {
  size_t n = 0;
  for (; directory[n] != 0; ++n) {
    if (n + 2 >= capacity) {
      return 0;
    }
    out[n] = directory[n];
  }
  out[n++] = EXAMPLE_SEPARATOR;
  for (; *file != 0; ++file) {
    if (n + 1 >= capacity) {
      return 0;
    }
    out[n++] = (oem_char)(unsigned char)*file;
  }
  out[n] = 0;
  return 1;
}

/* Reads a decimal number at *text and moves past it. */
static uint32_t ReadNumber(const char** text) {
  uint32_t value = 0;
  while (**text >= '0' && **text <= '9' && value < 100000000u) {
    value = value * 10 + (uint32_t)(**text - '0');
    ++*text;
  }
  return value;
}

/* The version on the first line of an image file ("1.2.0"). */
static int ReadImageVersion(const oem_char* path, FirmwareVersion* version) {
  char bytes[64];
  const char* p = bytes;
  long n = ReadBytes(path, bytes, sizeof(bytes) - 1);
  if (n <= 0) {
    return 0;
  }
  bytes[n] = 0;
  version->major = ReadNumber(&p);
  if (*p++ != '.') {
    return 0;
  }
  version->minor = ReadNumber(&p);
  if (*p++ != '.') {
    return 0;
  }
  version->build = ReadNumber(&p);
  return 1;
}

static int Newer(const FirmwareVersion* a, const FirmwareVersion* b) {
  if (a->major != b->major) {
    return a->major > b->major;
  }
  if (a->minor != b->minor) {
    return a->minor > b->minor;
  }
  return a->build > b->build;
}

static void FillRecord(AdapterInfo* record, const SimulatedAdapter* a,
                       const oem_char* firmware_directory) {
  uint32_t k;
  CopyText(record->name, OEM_NAME_CHARS, a->name);
  CopyText(record->location, OEM_LOCATION_CHARS, a->location);
  CopyText(record->slot_number, OEM_SLOT_CHARS, u"2");
  CopyText(record->mac_address, OEM_MAC_CHARS, a->mac);
  record->pci_id[0] = 0x1d0f; /* vendor, device, subsystem vendor, subsystem: made up */
  record->pci_id[1] = 0x0e10;
  record->pci_id[2] = 0x1d0f;
  record->pci_id[3] = 0x0001;
  record->segment = 0;
  record->bus = EXAMPLE_BUS;
  record->device = EXAMPLE_DEVICE;
  record->function = a->function;
  record->firmware_count = 0;
  for (k = 0; k < FIRMWARE_TYPES; ++k) {
    const SimulatedFirmware* f = &a->firmware[k];
    FirmwareEntry* e = &record->firmware[record->firmware_count];
    oem_char path[OEM_FILE_NAME_CHARS];
    FirmwareVersion image;
    CopyText(e->type_name, OEM_TYPE_NAME_CHARS, f->type_name);
    e->installed = f->installed;
    /* A firmware type without its image in the folder is left out of the record: Flintmere
     * offers and flashes every entry that is reported, and an entry needs an image file. */
    if (JoinPath(path, OEM_FILE_NAME_CHARS, firmware_directory, f->file_name) &&
        ReadImageVersion(path, &image)) {
      e->available = image;
      CopyAscii(e->file_name, OEM_FILE_NAME_CHARS, f->file_name);
      ++record->firmware_count;
    }
  }
  record->flags = 0;
}

/* Flashes the image at `path` into the firmware type whose file it is. */
static int32_t FlashImage(SimulatedAdapter* a, const oem_char* path, int32_t force) {
  FirmwareVersion image;
  uint32_t k;
  size_t length = 0;
  while (path[length] != 0) {
    ++length;
  }
  for (k = 0; k < FIRMWARE_TYPES; ++k) {
    SimulatedFirmware* f = &a->firmware[k];
    size_t n = 0;
    while (f->file_name[n] != 0) {
      ++n;
    }
    if (n < length && path[length - n - 1] == EXAMPLE_SEPARATOR) {
      size_t i = 0;
      while (i < n && path[length - n + i] == (oem_char)(unsigned char)f->file_name[i]) {
        ++i;
      }
      if (i == n) {
        if (!ReadImageVersion(path, &image)) {
          return EXAMPLE_IMAGE_UNREADABLE;
        }
        /* force is 1 when the administrator gave -f: an image that is not newer goes on too. */
        if (force == OEM_FORCE_OFF && !Newer(&image, &f->installed)) {
          return EXAMPLE_IMAGE_NOT_NEWER;
        }
        f->installed = image;
        return EXAMPLE_OK;
      }
    }
  }
  return EXAMPLE_IMAGE_UNREADABLE;
}

static SimulatedAdapter* FindAdapter(int32_t segment, int32_t bus, int32_t device,
                                     int32_t function) {
  int i;
  for (i = 0; i < ADAPTER_COUNT; ++i) {
    if (segment == 0 && bus == EXAMPLE_BUS && device == EXAMPLE_DEVICE &&
        function == (int32_t)g_adapters[i].function) {
      return &g_adapters[i];
    }
  }
  return 0;
}

/* --- the discovery report: one line per adapter and per image ------------------------------ */
typedef struct {
  char bytes[4096];
  size_t size;
} Text;

static void Append(Text* t, const char* s) {
  while (*s != 0 && t->size + 1 < sizeof(t->bytes)) {
    t->bytes[t->size++] = *s++;
  }
  t->bytes[t->size] = 0;
}

static void AppendNumber(Text* t, uint32_t value) {
  char digits[11];
  int n = 0;
  do {
    digits[n++] = (char)('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) {
    char one[2] = {digits[--n], 0};
    Append(t, one);
  }
}

static const char kReportHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<example-discovery>\n";

/* The report lists, per adapter, the images that are newer than what is installed. */
static void WriteReportText(Text* t, const oem_char* firmware_directory) {
  int i;
  uint32_t k;
  static AdapterInfo scratch; /* 54 KB: not on the stack */
  AdapterInfo* record = &scratch;
  Append(t, kReportHead);
  for (i = 0; i < ADAPTER_COUNT; ++i) {
    FillRecord(record, &g_adapters[i], firmware_directory);
    Append(t, "  <adapter function=\"");
    AppendNumber(t, record->function);
    Append(t, "\">\n");
    for (k = 0; k < record->firmware_count; ++k) {
      const FirmwareEntry* e = &record->firmware[k];
      if (e->file_name[0] != 0 && Newer(&e->available, &e->installed)) {
        Append(t, "    <image file=\"");
        Append(t, g_adapters[i].firmware[k].file_name);
        Append(t, "\"/>\n");
      }
    }
    Append(t, "  </adapter>\n");
  }
  Append(t, "</example-discovery>\n");
}

static int StartsWith(const char* text, const char* prefix) {
  while (*prefix != 0 && *text == *prefix) {
    ++text;
    ++prefix;
  }
  return *prefix == 0;
}

/* Flashes what a report lists: each image line flashes the adapter of the line above it. */
static int32_t FlashReport(const char* report, const oem_char* firmware_directory) {
  SimulatedAdapter* adapter = 0;
  int32_t result = EXAMPLE_OK;
  const char* p = report;
  for (; *p != 0; ++p) {
    if (StartsWith(p, "<adapter function=\"")) {
      const char* n = p + 19;
      adapter = FindAdapter(0, EXAMPLE_BUS, EXAMPLE_DEVICE, (int32_t)ReadNumber(&n));
    } else if (StartsWith(p, "<image file=\"") && adapter != 0) {
      char file[64];
      size_t n = 0;
      oem_char path[OEM_FILE_NAME_CHARS];
      p += 13;
      while (*p != '"' && *p != 0 && n + 1 < sizeof(file)) {
        file[n++] = *p++;
      }
      file[n] = 0;
      if (!JoinPath(path, OEM_FILE_NAME_CHARS, firmware_directory, file)) {
        return EXAMPLE_REPORT_UNUSABLE;
      }
      if (FlashImage(adapter, path, OEM_FORCE_OFF) != EXAMPLE_OK) {
        return EXAMPLE_REPORT_FLASH_FAILED;
      }
    }
  }
  return result;
}

/* --- the entry points ---------------------------------------------------------------------- */
OEM_EXPORT int32_t OEM_CALL oem_initialize(void) {
  g_initialized = 1;
  return EXAMPLE_OK;
}

OEM_EXPORT int32_t OEM_CALL oem_uninitialize(void) {
  g_initialized = 0;
  return EXAMPLE_OK;
}

OEM_EXPORT int32_t OEM_CALL oem_get_adapter_info(AdapterInfo* records, int32_t* count,
                                                 const oem_char* firmware_directory) {
  int32_t i;
  if (count == 0 || firmware_directory == 0) {
    return EXAMPLE_BAD_ARGUMENT;
  }
  if (records == 0) {
    *count = ADAPTER_COUNT;
    return EXAMPLE_OK;
  }
  /* Never more records than the count provides: the records past them are not ours. */
  for (i = 0; i < *count && i < ADAPTER_COUNT; ++i) {
    FillRecord(&records[i], &g_adapters[i], firmware_directory);
  }
  *count = i < 0 ? 0 : i;
  return EXAMPLE_OK;
}

OEM_EXPORT int32_t OEM_CALL oem_do_full_flash_PCI(const oem_char* image_path, int32_t force,
                                                  int32_t segment, int32_t bus, int32_t device,
                                                  int32_t function) {
  SimulatedAdapter* adapter = FindAdapter(segment, bus, device, function);
  if (!g_initialized) {
    return EXAMPLE_NOT_INITIALIZED;
  }
  if (image_path == 0 || (force != OEM_FORCE_OFF && force != OEM_FORCE_ON)) {
    return EXAMPLE_BAD_ARGUMENT;
  }
  if (adapter == 0) {
    return EXAMPLE_NO_SUCH_ADAPTER;
  }
  return FlashImage(adapter, image_path, force);
}

OEM_EXPORT int32_t OEM_CALL oem_do_discovery_with_files(const oem_char* report_path,
                                                        const oem_char* firmware_directory) {
  static Text report;
  if (report_path == 0 || firmware_directory == 0) {
    return EXAMPLE_REPORT_UNUSABLE;
  }
  report.size = 0;
  WriteReportText(&report, firmware_directory);
  return WriteBytes(report_path, report.bytes, (unsigned long)report.size)
             ? EXAMPLE_OK
             : EXAMPLE_REPORT_UNUSABLE;
}

OEM_EXPORT int32_t OEM_CALL oem_do_flash_with_file(const oem_char* report_path,
                                                   const oem_char* firmware_directory) {
  static Text report;
  long n;
  if (!g_initialized || report_path == 0 || firmware_directory == 0) {
    return EXAMPLE_REPORT_UNUSABLE;
  }
  n = ReadBytes(report_path, report.bytes, sizeof(report.bytes) - 1);
  if (n < 0) {
    return EXAMPLE_REPORT_UNUSABLE;
  }
  report.bytes[n] = 0;
  if (!StartsWith(report.bytes, kReportHead)) {
    return EXAMPLE_REPORT_UNUSABLE;
  }
  return FlashReport(report.bytes, firmware_directory);
}

/* Every text is a constant: valid for as long as the library is loaded, and always ended. */
OEM_EXPORT const oem_char* OEM_CALL oem_text_for_error_code(int32_t code) {
  switch (code) {
    case EXAMPLE_OK:
      return u"The operation completed successfully.";
    case 13:
      return u"The vendor library or one of its entry points is not available.";
    case 14:
      return u"Not enough memory for the adapter records.";
    case EXAMPLE_NOT_INITIALIZED:
      return u"The library has not been initialized.";
    case EXAMPLE_BAD_ARGUMENT:
      return u"An argument is missing or out of range.";
    case EXAMPLE_NO_SUCH_ADAPTER:
      return u"No adapter of this library is at that PCI address.";
    case EXAMPLE_IMAGE_UNREADABLE:
      return u"The image file cannot be read or is not an image of this adapter.";
    case EXAMPLE_IMAGE_NOT_NEWER:
      return u"The image is not newer than the firmware installed; give -f to flash it.";
    case EXAMPLE_REPORT_UNUSABLE:
      return u"The discovery report cannot be written, cannot be read, or is not a report of"
             u" this library.";
    case EXAMPLE_REPORT_FLASH_FAILED:
      return u"A flash that the discovery report directs failed.";
  }
  return u"Unknown result code.";
}
