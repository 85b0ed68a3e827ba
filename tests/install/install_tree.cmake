# Installs the build tree into a fresh prefix and checks that every installed file is where
# users look for it.
#   cmake -DBUILD=<build tree> -DPREFIX=<prefix> -DCONFIG=<configuration>
#         -DEXPECTED=<path|path|...relative to the prefix> [-DFRESH=<folder>] -P install_tree.cmake
# FRESH is removed too: the build folder of the callers, so that none of them outlives the tree
# it was built against.
file(REMOVE_RECURSE "${PREFIX}" "${FRESH}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD}" --prefix "${PREFIX}"
                        --config "${CONFIG}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${out}${err}")
endif()
string(REPLACE "|" ";" EXPECTED "${EXPECTED}")
set(missing "")
foreach(path IN LISTS EXPECTED)
  if(NOT EXISTS "${PREFIX}/${path}")
    string(APPEND missing "  ${path}\n")
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "not installed under ${PREFIX}:\n${missing}installed:\n${out}")
endif()
