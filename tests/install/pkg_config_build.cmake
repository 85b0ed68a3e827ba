# Builds linked_query.c the way a user of pkg-config does, against the installed tree only, and
# runs it.
#   cmake -DPKG_CONFIG=<pkg-config> -DPREFIX=<prefix> -DLIBDIR=<libdir under the prefix>
#         -DCC=<C compiler> -DEXTRA_FLAGS=<flags;...> -DSOURCE=<linked_query.c>
#         -DOUTPUT=<program> -DPICTURES=<database> -DEXPECT_OUTPUT=<script> -P pkg_config_build.cmake
set(ENV{PKG_CONFIG_PATH} "${PREFIX}/${LIBDIR}/pkgconfig")
foreach(query IN ITEMS cflags libs variable=libdir)
  execute_process(COMMAND ${PKG_CONFIG} --${query} kinview RESULT_VARIABLE status
                  OUTPUT_VARIABLE answer ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "pkg-config --${query} kinview failed:\n${err}")
  endif()
  string(REPLACE "=" "_" name "${query}")
  separate_arguments(${name} UNIX_COMMAND "${answer}")
endforeach()
# Without this the program would find the library only through LD_LIBRARY_PATH.
if(NOT variable_libdir STREQUAL "${PREFIX}/${LIBDIR}")
  message(FATAL_ERROR "pkg-config names libdir ${variable_libdir}, not ${PREFIX}/${LIBDIR}")
endif()

execute_process(COMMAND ${CC} ${EXTRA_FLAGS} -std=c11 -Wall -Wextra -Wpedantic -Werror ${cflags}
                        "${SOURCE}" -o "${OUTPUT}" ${libs} "-Wl,-rpath,${variable_libdir}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "compiling with pkg-config's flags (${cflags} ${libs}) failed:\n${out}${err}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -DSTATUS=0
  "-DSTDOUT=[{\"ord_id\":\"1\",\"match_sum\":16},{\"ord_id\":\"17\",\"match_sum\":16},{\"ord_id\":\"13\",\"match_sum\":15}]\\n"
  -P "${EXPECT_OUTPUT}" -- "${OUTPUT}" "${PICTURES}" 1 "" 3
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the program built with pkg-config's flags gave the wrong outcome")
endif()
