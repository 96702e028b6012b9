# Fails unless the shipped binaries in RELEASE_DIR are what a Windows administrator expects:
# a version resource naming the product, the programs' manifest (no elevation, Windows 7 to 11),
# no debug sections or symbols, and a .gnu_debuglink to the debug file beside them.
#   cmake -DRELEASE_DIR=build/windows/release -DOBJDUMP=i686-w64-mingw32-objdump
#         -DWINDRES=i686-w64-mingw32-windres -DVERSION=5.0.0.0 -P check-release.cmake

string(REPLACE "." ", " version_numbers "${VERSION}")

function(expect file text needle)
  string(FIND "${text}" "${needle}" at)
  if(at EQUAL -1)
    message(SEND_ERROR "${file}: no ${needle}")
  endif()
endfunction()

function(check_binary name description file_type)
  set(file ${RELEASE_DIR}/${name})
  execute_process(COMMAND ${WINDRES} -i ${file} -O rc OUTPUT_VARIABLE rc RESULT_VARIABLE rc_result
                  ERROR_VARIABLE rc_error)
  if(NOT rc_result EQUAL 0)
    message(SEND_ERROR "${file}: its resources cannot be read: ${rc_error}")
    return()
  endif()
  foreach(line
      "FILEVERSION ${version_numbers}" "PRODUCTVERSION ${version_numbers}"
      "FILETYPE ${file_type}"
      "VALUE \"FileVersion\", \"${VERSION}\"" "VALUE \"ProductVersion\", \"${VERSION}\""
      "VALUE \"ProductName\", \"Flintmere for Windows\""
      "VALUE \"FileDescription\", \"${description}\""
      "VALUE \"OriginalFilename\", \"${name}\"" "VALUE \"CompanyName\", \"Flintmere\"")
    expect(${file} "${rc}" "${line}")
  endforeach()

  execute_process(COMMAND ${OBJDUMP} -h -t ${file} OUTPUT_VARIABLE dump RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(SEND_ERROR "${OBJDUMP} -h -t ${file} failed")
    return()
  endif()
  string(REGEX MATCHALL "\n +[0-9]+ (\\.[A-Za-z_.$0-9]+)" sections "${dump}")
  foreach(section IN LISTS sections)
    if(section MATCHES "\\.debug")
      string(REGEX REPLACE ".* " "" section "${section}")
      message(SEND_ERROR "${file}: debug section left: ${section}")
    endif()
  endforeach()
  expect(${file} "${dump}" " .gnu_debuglink ")
  if(dump MATCHES "\n\\[ *[0-9]+\\]\\(sec")
    message(SEND_ERROR "${file}: symbols left")
  endif()

  # The link names the debug file beside the binary, and that file holds the debug information.
  file(STRINGS ${file} link_names REGEX "^${name}\\.debug$")
  if(NOT link_names)
    message(SEND_ERROR "${file}: its debug link does not name ${name}.debug")
  endif()
  execute_process(COMMAND ${OBJDUMP} -h ${file}.debug OUTPUT_VARIABLE debug_dump)
  expect(${file}.debug "${debug_dump}" " .debug_info ")
  message(STATUS "${file}: version ${VERSION}, stripped, debug information in ${name}.debug")
endfunction()

check_binary(flintmere.exe "Network adapter firmware update" 0x1)
check_binary(simvendor.dll "Flintmere simulated vendor library" 0x2)
set(programs flintmere.exe)
if(EXISTS ${RELEASE_DIR}/flintmere-check.exe)
  check_binary(flintmere-check.exe "Flintmere vendor library conformance check" 0x1)
  list(APPEND programs flintmere-check.exe)
endif()

# The programs' manifest: run with the caller's rights, and declared for Windows 7 to 11 so
# that Windows gives them no compatibility shims.
foreach(name IN LISTS programs)
  execute_process(COMMAND ${WINDRES} -i ${RELEASE_DIR}/${name} -O rc OUTPUT_VARIABLE rc)
  string(REPLACE "\"\"" "\"" rc "${rc}")
  foreach(needle
      "1 24 /* RT_MANIFEST */"
      "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"
      "<supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/>"
      "<supportedOS Id=\"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}\"/>"
      "<supportedOS Id=\"{1f676c76-80e1-4239-95bb-83d0f6d0da78}\"/>"
      "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"
      "version=\"${VERSION}\"")
    expect(${name} "${rc}" "${needle}")
  endforeach()
endforeach()

