# Checks the dynamic surface of libkinview.so: get_matches_c is its only defined dynamic symbol,
# under its plain name without a version, and the object carries no soname.
#   cmake -DLIBRARY=<path> -DNM=<nm> -DREADELF=<readelf> -P check_exports.cmake
foreach(variable IN ITEMS LIBRARY NM READELF)
  if(NOT ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

execute_process(COMMAND ${NM} -D --defined-only --format=posix ${LIBRARY}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(STRIP "${symbols}" symbols)
# One line, "get_matches_c T <address> <size>": a function, nothing else, no @VERSION suffix.
if(NOT symbols MATCHES "^get_matches_c T [0-9a-f]+ [0-9a-f]+$")
  message(FATAL_ERROR "defined dynamic symbols are not just get_matches_c:\n${symbols}")
endif()

execute_process(COMMAND ${READELF} --dynamic --section-headers --wide ${LIBRARY}
                OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${LIBRARY}")
endif()
if(dynamic MATCHES "\\(SONAME\\)")
  message(FATAL_ERROR "the library carries a soname:\n${dynamic}")
endif()
# Version definitions would give the export a version; references to libc's versions are fine.
if(dynamic MATCHES "\\.gnu\\.version_d|\\(VERDEF\\)")
  message(FATAL_ERROR "the library defines symbol versions:\n${dynamic}")
endif()
message(STATUS "libkinview exports get_matches_c alone, without soname or symbol versions")
