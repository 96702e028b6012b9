/*
 * Flintmere vendor library interface.
 *
 * A vendor library is a dynamic library placed beside flintmere.exe. It is
 * recognised by its export oem_get_adapter_info and called through the seven
 * entry points below: plain C functions, cdecl, undecorated names, UTF-16
 * strings. Build the library with OEM_BUILDING_VENDOR_LIBRARY defined so that
 * the entry points are declared as exports, or export them with a macro of your
 * own: either way this header declares them, so a definition that differs from
 * the declaration (__stdcall instead of cdecl, say) does not compile.
 *
 * The records cross the library boundary, so their layout is fixed to the
 * byte; the assertions at the end of this file keep every compiler honest.
 *
 * Result codes 13 to 18 are Flintmere's own, and a vendor library must not
 * return them from any entry point: a code the library returns can become the
 * tool's exit code, where one of these would read as the tool's own verdict.
 *   13 VENDOR_NOT_AVAILABLE     no vendor library, or an entry point missing
 *   14 NO_MEMORY_FOR_ADAPTERS   the adapter records could not be allocated
 *   15 UNEXPECTED_ERROR         an unexpected error ended the run
 *   16 IMAGE_PATH_TOO_LONG      an image path did not fit 1023 characters
 *   17 INVALID_COMMAND_LINE     the command line was refused
 *   18 ANOTHER_RUN_IN_PROGRESS  another flashing run holds the machine's lock
 *
 * The firmware directory handed to oem_get_adapter_info, oem_do_discovery_with_files and
 * oem_do_flash_with_file is the full path of the folder "FW" beside flintmere.exe, for example
 * C:\Tools\Flintmere\FW: no trailing backslash, at most 259 characters, never relative. The
 * folder need not exist. When the program's own path is too long for it, the text is empty.
 * The image path of oem_do_full_flash_PCI is that directory, one backslash and the entry's
 * file_name, at most 1023 characters (a longer one is refused with 16 before any call).
 *
 * No entry point may throw. The library and the program each have their own
 * C++ runtime, so an exception cannot reach the program: it ends the run, as
 * does a crash inside the library, with code 15 and no further call into the
 * library, the update not completed. Catch everything inside the library and
 * return a code.
 *
 * What a fault of the library ends in. Guaranteed: the guard's message on the
 * console (unless -s) and in the log, the trailer, exit code 15, and no further
 * call into the library (no oem_uninitialize, no unload routine), when during
 * a call, or in a thread of the library while the run goes on, it
 *   - writes to an address it may not (an access violation), executes an
 *     illegal instruction, divides an integer by zero (POSIX: SIGSEGV, SIGBUS,
 *     SIGILL, SIGFPE);
 *   - calls abort(), in whichever C runtime it was built against (msvcrt,
 *     msvcr*.dll, ucrtbase.dll; each runtime loaded is given the tool's
 *     handler, and its own fault reporting is turned off where it has the
 *     switch), or lets an exception escape, which its runtime turns into abort;
 *   - overflows its stack, on the calling thread or in a thread of its own
 *     (Windows: the report is written by a thread of the tool's that waits for
 *     a fault; POSIX: on an alternate signal stack, which each thread the
 *     library starts gets from the program's pthread_create);
 *   - installs its own unhandled-exception filter or signal handlers: the
 *     tool's are put back as every call returns, so the library's own run only
 *     for a fault before the call that installed them has returned;
 *   - damages the C runtime's streams or heap first: the report is prepared
 *     before each call and written with WriteFile / write(2) alone;
 *   - fills more records than oem_get_adapter_info was given: the records end
 *     where a no-access page begins (and start after one), so the first byte
 *     past them faults inside the library;
 *   - calls exit(), whatever the code, in any C runtime, while a call is in
 *     progress (on Windows an ExitProcess too, which the tool's TLS callback
 *     sees; Wine does not call that callback for the program, so under Wine
 *     only exit() is taken over).
 * A fault after the trailer was written (in the library's unload or one of its
 * threads) ends the process with the trailer's code and writes nothing more.
 *
 * Not guaranteed, because nothing in the process sees it: a fast fail
 * (__fastfail, also the abort() of ucrtbase or msvcr* after the library set
 * SIGABRT back to its default within the same call), TerminateProcess,
 * _exit(), and an exit() from a thread of the library between calls. On
 * Windows the run then ends at once with that code (a fast fail: 0xC0000409,
 * 3221226505), with neither message nor trailer: the log ends with the last
 * line written before the call, the roll-out reports the run as failed, and
 * Windows Error Reporting records an Application Error event (ID 1000) that
 * names the library's module and the exception code 0xc0000409.
 */
#ifndef FLINTMERE_VENDOR_OEM_ABI_H_
#define FLINTMERE_VENDOR_OEM_ABI_H_

#include <stddef.h>
#include <stdint.h>

/* The version of this interface: the records, the entry points and their rules. It grows when any
 * of them changes; flintmere-check prints the version it checks against. */
#define OEM_ABI_VERSION 1

#ifdef __cplusplus
typedef char16_t oem_char;
#else
typedef uint16_t oem_char; /* UTF-16 code unit */
#endif

#if defined(_WIN32)
#define OEM_CALL __cdecl
#else
#define OEM_CALL
#endif

/* The entry points are declared below as exports, so that the definitions may mark them with
 * OEM_EXPORT, with an export macro of the library's own, or not at all (a .def file). */
#if defined(_WIN32)
#define OEM_DECLARED_EXPORT __declspec(dllexport)
#else
#define OEM_DECLARED_EXPORT __attribute__((visibility("default")))
#endif

#if defined(OEM_BUILDING_VENDOR_LIBRARY)
#define OEM_EXPORT OEM_DECLARED_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum {
  OEM_MAX_FIRMWARE_ENTRIES = 20,
  OEM_NAME_CHARS = 1024,
  OEM_LOCATION_CHARS = 256,
  OEM_SLOT_CHARS = 16,
  OEM_MAC_CHARS = 20,
  OEM_TYPE_NAME_CHARS = 256,
  OEM_FILE_NAME_CHARS = 1024,
  /* The most units the tool reads of a text from oem_text_for_error_code. */
  OEM_TEXT_UNITS = 4096
};

/* The values of the force argument of oem_do_full_flash_PCI. */
#define OEM_FORCE_OFF 0
#define OEM_FORCE_ON 1

/* Bit 0 of AdapterInfo.flags: set when the adapter is not flagged as supported. */
#define OEM_ADAPTER_FLAG_NOT_SUPPORTED 0x00000001u

typedef struct FirmwareVersion {
  uint32_t major;
  uint32_t minor;
  uint32_t build;
} FirmwareVersion;

typedef struct FirmwareEntry {
  oem_char type_name[OEM_TYPE_NAME_CHARS];
  oem_char file_name[OEM_FILE_NAME_CHARS]; /* relative to the firmware directory */
  FirmwareVersion installed;
  FirmwareVersion available;
  uint8_t reserved[4];
} FirmwareEntry;

typedef struct AdapterInfo {
  oem_char name[OEM_NAME_CHARS];
  oem_char location[OEM_LOCATION_CHARS];
  uint32_t pci_id[4];
  uint32_t segment;
  uint32_t bus;
  uint32_t device;
  uint32_t function;
  oem_char slot_number[OEM_SLOT_CHARS];
  oem_char mac_address[OEM_MAC_CHARS];
  uint32_t firmware_count;
  FirmwareEntry firmware[OEM_MAX_FIRMWARE_ENTRIES];
  uint32_t flags;
} AdapterInfo;

/* Function types of the seven entry points. */
typedef int32_t(OEM_CALL* oem_initialize_fn)(void);
typedef int32_t(OEM_CALL* oem_uninitialize_fn)(void);
typedef int32_t(OEM_CALL* oem_get_adapter_info_fn)(AdapterInfo* records, int32_t* count,
                                                   const oem_char* firmware_directory);
typedef int32_t(OEM_CALL* oem_do_full_flash_PCI_fn)(const oem_char* image_path, int32_t force,
                                                    int32_t segment, int32_t bus, int32_t device,
                                                    int32_t function);
typedef int32_t(OEM_CALL* oem_do_discovery_with_files_fn)(const oem_char* report_path,
                                                          const oem_char* firmware_directory);
typedef int32_t(OEM_CALL* oem_do_flash_with_file_fn)(const oem_char* report_path,
                                                     const oem_char* firmware_directory);
typedef const oem_char*(OEM_CALL* oem_text_for_error_code_fn)(int32_t code);

/* The entry points, declared whether or not OEM_BUILDING_VENDOR_LIBRARY is defined: a library
 * that defines one with another calling convention (say __stdcall, by an export macro of its
 * own, or by /Gz) or other argument types fails to compile wherever it includes this header,
 * rather than at a customer's site. Export them as OEM_EXPORT does, or with a macro of your
 * own, but keep OEM_CALL. */
/* Called once, before any other entry point. */
OEM_DECLARED_EXPORT int32_t OEM_CALL oem_initialize(void);
/* Called at most once, as the last call. */
OEM_DECLARED_EXPORT int32_t OEM_CALL oem_uninitialize(void);
/* records null: store the number of adapters in *count. Otherwise *count holds the number of
 * records provided; fill at most that many and leave the number filled in *count. 0 = success. */
OEM_DECLARED_EXPORT int32_t OEM_CALL oem_get_adapter_info(AdapterInfo* records, int32_t* count,
                                                          const oem_char* firmware_directory);
/* Write one image file to one PCI function. 0 = image written. force is one of the two
 * OEM_FORCE_ values: OEM_FORCE_ON when the administrator gave -f, which asks for the image to be
 * written even when it is not newer than what is installed; OEM_FORCE_OFF otherwise. */
OEM_DECLARED_EXPORT int32_t OEM_CALL oem_do_full_flash_PCI(const oem_char* image_path,
                                                           int32_t force, int32_t segment,
                                                           int32_t bus, int32_t device,
                                                           int32_t function);
/* Write an XML discovery report to report_path. */
OEM_DECLARED_EXPORT int32_t OEM_CALL
oem_do_discovery_with_files(const oem_char* report_path, const oem_char* firmware_directory);
/* Read an XML discovery report from report_path and flash as it directs. */
OEM_DECLARED_EXPORT int32_t OEM_CALL oem_do_flash_with_file(const oem_char* report_path,
                                                            const oem_char* firmware_directory);
/* A text for any result code above, and for the tool's own codes 13 and 14. The text is
 * printed at once and never freed: it must stay valid until the next call into the library.
 * The tool reads it up to its NUL or OEM_TEXT_UNITS (4,096) units, whichever comes first. */
OEM_DECLARED_EXPORT const oem_char* OEM_CALL oem_text_for_error_code(int32_t code);

#ifdef __cplusplus
} /* extern "C" */
#define OEM_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define OEM_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

OEM_STATIC_ASSERT(sizeof(oem_char) == 2, "text fields hold 16-bit code units");
OEM_STATIC_ASSERT(sizeof(FirmwareVersion) == 12, "FirmwareVersion size");
OEM_STATIC_ASSERT(offsetof(FirmwareVersion, major) == 0, "FirmwareVersion.major");
OEM_STATIC_ASSERT(offsetof(FirmwareVersion, minor) == 4, "FirmwareVersion.minor");
OEM_STATIC_ASSERT(offsetof(FirmwareVersion, build) == 8, "FirmwareVersion.build");

OEM_STATIC_ASSERT(sizeof(FirmwareEntry) == 2588, "FirmwareEntry size");
OEM_STATIC_ASSERT(offsetof(FirmwareEntry, type_name) == 0, "FirmwareEntry.type_name");
OEM_STATIC_ASSERT(offsetof(FirmwareEntry, file_name) == 512, "FirmwareEntry.file_name");
OEM_STATIC_ASSERT(offsetof(FirmwareEntry, installed) == 2560, "FirmwareEntry.installed");
OEM_STATIC_ASSERT(offsetof(FirmwareEntry, available) == 2572, "FirmwareEntry.available");
OEM_STATIC_ASSERT(offsetof(FirmwareEntry, reserved) == 2584, "FirmwareEntry.reserved");

OEM_STATIC_ASSERT(sizeof(AdapterInfo) == 54432, "AdapterInfo size");
OEM_STATIC_ASSERT(offsetof(AdapterInfo, name) == 0, "AdapterInfo.name");
OEM_STATIC_ASSERT(offsetof(AdapterInfo, location) == 2048, "AdapterInfo.location");
OEM_STATIC_ASSERT(offsetof(AdapterInfo, pci_id) == 2560, "AdapterInfo.pci_id");
OEM_STATIC_ASSERT(offsetof(AdapterInfo, segment) == 2576, "AdapterInfo.segment");
OEM_STATIC_ASSERT(offsetof(AdapterInfo, bus) == 2580, "AdapterInfo.bus");
OEM_STATIC_ASSERT(offsetof(AdapterInfo, device) == 2584, "AdapterInfo.device");
OEM_STATIC_ASSERT(offsetof(AdapterInfo, function) == 2588, "AdapterInfo.function");
OEM_STATIC_ASSERT(offsetof(AdapterInfo, slot_number) == 2592, "AdapterInfo.slot_number");
OEM_STATIC_ASSERT(offsetof(AdapterInfo, mac_address) == 2624, "AdapterInfo.mac_address");
OEM_STATIC_ASSERT(offsetof(AdapterInfo, firmware_count) == 2664, "AdapterInfo.firmware_count");
OEM_STATIC_ASSERT(offsetof(AdapterInfo, firmware) == 2668, "AdapterInfo.firmware");
OEM_STATIC_ASSERT(offsetof(AdapterInfo, flags) == 54428, "AdapterInfo.flags");

#endif /* FLINTMERE_VENDOR_OEM_ABI_H_ */
