# Builds a simulated firmware image: the header lines, an empty line, then the payload.
#   cmake -DTYPE=NVM -DVERSION=4.20.0 -DPAYLOAD=payload.bin -DOUT=FW/my-nvm.img -P make-image.cmake
# Instead of a PAYLOAD file, -DTEXT="..." uses that text as the payload.

function(sim_make_image out type version payload_file)
  file(SHA256 "${payload_file}" digest)
  set(header "${out}.header")
  file(WRITE "${header}"
       "FLINTMERE-SIM-IMAGE 1\ntype: ${type}\nversion: ${version}\npayload-sha256: ${digest}\n\n")
  # cmake -E cat copies bytes unchanged, so a binary payload survives.
  execute_process(COMMAND "${CMAKE_COMMAND}" -E cat "${header}" "${payload_file}"
                  OUTPUT_FILE "${out}" RESULT_VARIABLE rc)
  file(REMOVE "${header}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot write ${out}")
  endif()
endfunction()

function(sim_make_text_image out type version text)
  set(payload "${out}.payload")
  file(WRITE "${payload}" "${text}")
  sim_make_image("${out}" "${type}" "${version}" "${payload}")
  file(REMOVE "${payload}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT DEFINED OUT OR NOT DEFINED TYPE OR NOT DEFINED VERSION)
    message(FATAL_ERROR "usage: cmake -DTYPE=<type> -DVERSION=<a.b.c> -DOUT=<image> "
                        "(-DPAYLOAD=<file> | -DTEXT=<text>) -P make-image.cmake")
  endif()
  if(NOT VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
    message(FATAL_ERROR "VERSION must be major.minor.build, not ${VERSION}")
  endif()
  if(DEFINED PAYLOAD)
    sim_make_image("${OUT}" "${TYPE}" "${VERSION}" "${PAYLOAD}")
  elseif(DEFINED TEXT)
    sim_make_text_image("${OUT}" "${TYPE}" "${VERSION}" "${TEXT}")
  else()
    message(FATAL_ERROR "give the payload as -DPAYLOAD=<file> or -DTEXT=<text>")
  endif()
endif()
