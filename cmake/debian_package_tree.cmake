# Run by cpack after it has installed kinview into its staging folder, before it builds the
# Debian package: adds the copyright file and the changelog that every Debian package carries
# in /usr/share/doc/<package> and the package's lintian overrides, and compresses the manual
# pages, as Debian's policy asks.
# CMake's own variables come in with the CPACK_ prefix (packaging.cmake sets them).
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT EXISTS "${root}/bin/kinview")
  message(FATAL_ERROR "no staged kinview under ${root}")
endif()

# gzip -9n: no name and no time stamp inside, so that the same page compresses the same way.
function(compress path)
  execute_process(COMMAND gzip -9nf "${path}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip -9n ${path} failed")
  endif()
endfunction()

foreach(page IN ITEMS kinview.1 kinview-index-parallel.1)
  compress("${root}/${CPACK_KINVIEW_MAN_FOLDER}/${page}")
endforeach()

set(doc "${root}/${CPACK_KINVIEW_DOC_FOLDER}")
file(MAKE_DIRECTORY "${doc}")
# Honours SOURCE_DATE_EPOCH, for reproducible packages.
string(TIMESTAMP year "%Y" UTC)
string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE "${doc}/copyright"
"kinview ${CPACK_PACKAGE_VERSION}, packaged from its source tree by its own build (cpack).

Copyright ${year} the ${CPACK_PACKAGE_VENDOR}

No licence has been declared for kinview yet.
")
file(WRITE "${doc}/changelog"
"${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium

  * Package of kinview ${CPACK_PACKAGE_VERSION}, built with cpack.

 -- ${CPACK_PACKAGE_CONTACT}  ${date}
")
compress("${doc}/changelog")

# libkinview carries no soname on purpose: its one export is bound by name (dlopen, ctypes) or
# linked as -lkinview, and no version of it is meant to stand beside another.
string(REGEX REPLACE "^/" "" library "${CPACK_PACKAGING_INSTALL_PREFIX}/${CPACK_KINVIEW_LIBRARY_FILE}")
set(overrides "${root}/share/lintian/overrides")
file(MAKE_DIRECTORY "${overrides}")
file(WRITE "${overrides}/${CPACK_PACKAGE_NAME}"
"# libkinview has no soname by design: callers bind its one export by name or link -lkinview.
${CPACK_PACKAGE_NAME}: sharedobject-in-library-directory-missing-soname [${library}]
")
