# Fails unless LIBRARY exports exactly the seven entry points under their plain names and,
# for a DLL, imports nothing but system DLLs.
#   cmake -DLIBRARY=simvendor.dll -DWINDOWS=1 -DOBJDUMP=... -P check-exports.cmake
#   cmake -DLIBRARY=simvendor.so -DNM=nm -P check-exports.cmake

set(expected
    oem_do_discovery_with_files oem_do_flash_with_file oem_do_full_flash_PCI
    oem_get_adapter_info oem_initialize oem_text_for_error_code oem_uninitialize)

if(WINDOWS)
  execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p ${LIBRARY} failed")
  endif()
  string(FIND "${dump}" "[Ordinal/Name Pointer] Table" table)
  if(table EQUAL -1)
    message(FATAL_ERROR "${LIBRARY} has no export name table")
  endif()
  string(SUBSTRING "${dump}" ${table} -1 names)
  string(REGEX MATCHALL "\n\t\\[ *[0-9]+\\] [^\n]+" lines "${names}")
  set(exported)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^\n\t\\[ *[0-9]+\\] " "" name "${line}")
    list(APPEND exported "${name}")
  endforeach()

  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
  foreach(import IN LISTS imports)
    string(REGEX REPLACE "^DLL Name: " "" dll "${import}")
    string(TOLOWER "${dll}" dll)
    if(NOT dll MATCHES "^(kernel32|msvcrt|ntdll|advapi32|user32|ucrtbase|api-ms-win-.*)\\.dll$")
      message(FATAL_ERROR "${LIBRARY} imports ${dll}, which is not a system DLL")
    endif()
  endforeach()
else()
  execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE dump
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} -D ${LIBRARY} failed")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${dump}")
  set(exported)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
    list(APPEND exported "${name}")
  endforeach()
endif()

list(SORT exported)
if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "${LIBRARY} exports [${exported}], expected [${expected}]")
endif()
message(STATUS "${LIBRARY}: the seven entry points and nothing else")
