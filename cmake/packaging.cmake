# The Debian package of kinview. In a release build tree:
#   cpack -G DEB        gives kinview_<version>_<architecture>.deb
# It holds what `cmake --install` installs, under /usr: the program, the library, its header,
# the manual page, the pkg-config file, the CMake package and the shell completions (not the
# Python package, the install component python); debian_package_tree.cmake adds what a Debian
# package carries besides.

# A project that adds kinview with add_subdirectory packs itself, if it wants to.
if(NOT PROJECT_IS_TOP_LEVEL)
  return()
endif()
include(GNUInstallDirs)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kinview)
set(CPACK_PACKAGE_VENDOR "kinview developers")
# The project, not a person; .invalid is the domain reserved for names that reach no one.
set(CPACK_PACKAGE_CONTACT "kinview developers <kinview@kinview.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Lines of the long description stay within 80 columns, which dpkg shows as they are.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "kinview scores every picture of a collection by the number of character"
  "positions at which its hash string and one reference hash carry the same"
  "character, and lists the best matches as JSON. The collection is a JSON file"
  "mapping each picture's ord ID to its hash string."
  ""
  "This package holds the command-line program kinview (a single top-N query, or"
  "an index of every picture's 20 best matches), the shared library libkinview"
  "with its C header, pkg-config file and CMake package, and shell completions"
  "for bash, zsh and fish.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies are read off the program and the library by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)  # libkinview has no soname to record
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian_package_tree.cmake)
# Read by debian_package_tree.cmake, which runs inside cpack.
set(CPACK_KINVIEW_MAN_FOLDER ${CMAKE_INSTALL_MANDIR}/man1)
set(CPACK_KINVIEW_DOC_FOLDER ${CMAKE_INSTALL_DOCDIR})
set(CPACK_KINVIEW_LIBRARY_FILE
    ${CMAKE_INSTALL_LIBDIR}/${CMAKE_SHARED_LIBRARY_PREFIX}kinview${CMAKE_SHARED_LIBRARY_SUFFIX})
# The Python package (install component python) is for a package of its own: this one packs
# only what has no component.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};Unspecified;/")
include(CPack)
