// The test vendor library with its entry points declared __stdcall, the way a vendor's own
// export macro builds them when the library's sources do not see the declarations of
// oem_abi.h: the names are exported undecorated (-Wl,--kill-at), so the tool and the checker
// bind it, and each call with arguments returns with the stack pointer moved by their size.
// Windows only: x86-64 has no __stdcall.
#define oem_initialize declared_oem_initialize
#define oem_uninitialize declared_oem_uninitialize
#define oem_get_adapter_info declared_oem_get_adapter_info
#define oem_do_full_flash_PCI declared_oem_do_full_flash_PCI
#define oem_do_discovery_with_files declared_oem_do_discovery_with_files
#define oem_do_flash_with_file declared_oem_do_flash_with_file
#define oem_text_for_error_code declared_oem_text_for_error_code
#include "vendor_library/oem_abi.h"
#undef oem_initialize
#undef oem_uninitialize
#undef oem_get_adapter_info
#undef oem_do_full_flash_PCI
#undef oem_do_discovery_with_files
#undef oem_do_flash_with_file
#undef oem_text_for_error_code
#undef OEM_CALL
#define OEM_CALL __stdcall

#include "testlib/test_vendor.cc"
