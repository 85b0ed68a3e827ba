# Run by cpack after it has installed each component into its staging folder, before it builds
# the Debian packages: adds to every package the copyright file (machine-readable, with the
# licence's text) and the changelog that Debian asks for in /usr/share/doc/<package>, and
# compresses the manual pages, as Debian's policy asks.
# CMake's own variables come in with the CPACK_ prefix (packaging.cmake sets them).
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
# Only that build has the soname, the multiarch folder and the hardening that the packages need.
if(NOT CPACK_KINVIEW_DEBIAN_PACKAGES)
  message(FATAL_ERROR "the Debian packages are made from the build configured for them: "
                      "cmake --workflow --preset deb (KINVIEW_DEBIAN_PACKAGES=ON)")
endif()

# gzip -9n: no name and no time stamp inside, so that the same page compresses the same way.
function(compress path)
  execute_process(COMMAND gzip -9nf "${path}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip -9n ${path} failed")
  endif()
endfunction()

# CPack strips the binaries of their symbols; the compiler's comment and the .note section go as
# well, as Debian's own packaging tools do it.
foreach(binary IN LISTS CPACK_KINVIEW_BINARIES)
  string(REPLACE ":" ";" binary "${binary}")
  list(GET binary 0 component)
  list(GET binary 1 path)
  set(path "${CPACK_TEMPORARY_DIRECTORY}/${component}${CPACK_PACKAGING_INSTALL_PREFIX}/${path}")
  execute_process(COMMAND "${CPACK_KINVIEW_STRIP}" --remove-section=.comment --remove-section=.note
                          "${path}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "strip ${path} failed")
  endif()
endforeach()

# The licence's text, each line indented by one space and an empty line written as " .", as a
# field of the copyright file holds it. Its first lines (title and copyright notice) are the
# copyright file's own fields.
file(READ "${CPACK_KINVIEW_LICENSE_FILE}" licence_text)
string(FIND "${licence_text}" "Permission is hereby granted" first)
if(first LESS 0)
  message(FATAL_ERROR "${CPACK_KINVIEW_LICENSE_FILE} is not the MIT licence's text")
endif()
string(SUBSTRING "${licence_text}" ${first} -1 licence_text)
string(STRIP "${licence_text}" licence_text)
string(REPLACE "\n" "\n " licence_text " ${licence_text}")
string(REPLACE "\n \n" "\n .\n" licence_text "${licence_text}\n")

# Honours SOURCE_DATE_EPOCH, for reproducible packages.
string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(TIMESTAMP year "%Y" UTC)
# The years from kinview's first release to this package's.
set(years ${CPACK_KINVIEW_FIRST_YEAR})
if(year GREATER CPACK_KINVIEW_FIRST_YEAR)
  string(APPEND years "-${year}")
endif()

foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER "${component}" upper)
  set(package "${CPACK_DEBIAN_${upper}_PACKAGE_NAME}")
  set(root "${CPACK_TEMPORARY_DIRECTORY}/${component}${CPACK_PACKAGING_INSTALL_PREFIX}")
  if(NOT IS_DIRECTORY "${root}")
    message(FATAL_ERROR "no staged component ${component} under ${root}")
  endif()
  set(doc "${root}/${CPACK_KINVIEW_DOC_FOLDER}/${package}")
  # The copyright file holds the licence's text, so no second copy is shipped.
  file(REMOVE "${doc}/LICENSE")
  file(MAKE_DIRECTORY "${doc}")
  # Debian calls the MIT licence of LICENSE "Expat", the name its copyright format gives it.
  file(WRITE "${doc}/copyright"
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: kinview
Upstream-Contact: ${CPACK_PACKAGE_CONTACT}
Comment: ${package} ${CPACK_PACKAGE_VERSION}, packaged from the source tree of kinview
 by its own build (cpack). The licence is the MIT licence of the file LICENSE
 in that tree.

Files: *
Copyright: ${years} the kinview authors
License: Expat
${licence_text}")
  file(WRITE "${doc}/changelog"
"${package} (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium

  * Package of kinview ${CPACK_PACKAGE_VERSION}, built with cpack.

 -- ${CPACK_PACKAGE_CONTACT}  ${date}
")
  compress("${doc}/changelog")
  foreach(page IN ITEMS kinview.1 kinview-index-parallel.1)
    if(EXISTS "${root}/${CPACK_KINVIEW_MAN_FOLDER}/${page}")
      compress("${root}/${CPACK_KINVIEW_MAN_FOLDER}/${page}")
    endif()
  endforeach()
endforeach()
