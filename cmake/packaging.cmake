# The Debian packages of kinview, split as Debian splits a library and its users. From the build
# configured for them (preset deb, which sets KINVIEW_DEBIAN_PACKAGES and the prefix /usr):
#   cmake --workflow --preset deb      or, in that build tree:   cpack -G DEB
# gives, each as <name>_<version>_<architecture>.deb, one package per install component:
#   kinview          component program: the program, kinview-index-parallel, the manual pages
#                    and the shell completions
#   libkinview0      component library: libkinview.so.0 (the soname) and the file it names
#   libkinview-dev   component development: kinview.h, the link libkinview.so, kinview.pc and
#                    the CMake package
#   python3-kinview  component python: the Python package in /usr/lib/python3/dist-packages
# debian_package_tree.cmake adds what every Debian package carries besides.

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
# Each package has a summary line of its own, the first line of its description below. CPack
# puts CPACK_PACKAGE_DESCRIPTION_SUMMARY before every description unless it is CPack's own
# default, so it is left at that default.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_NAME} built using CMake")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies on the C and C++ runtimes are read off the binaries by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program library development python)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME kinview)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libkinview0)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libkinview-dev)
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-kinview)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
# The library of one version is what the header and the link of the same version describe.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libkinview0 (= ${PROJECT_VERSION})")
# The Python package's native module holds the core and uses the C API of the python3 it was
# built for (its runtimes are read off it by dpkg-shlibdeps).
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "python3 (>= ${KINVIEW_PYTHON_VERSION}~), python3 (<< ${KINVIEW_PYTHON_NEXT_VERSION})")
# The control files of libkinview0. The shlibs file tells dpkg-shlibdeps of other packages which
# package gives libkinview.so.0 (written here rather than by CPack, whose switch for it is one
# for every package and warns of each shared object without a soname, a Python extension too).
set(debian_control_folder ${PROJECT_BINARY_DIR}/debian-control/library)
file(CONFIGURE OUTPUT ${debian_control_folder}/shlibs
     CONTENT "libkinview 0 libkinview0 (>= ${PROJECT_VERSION})\n")
# The loader's cache learns of the library through dpkg's ldconfig trigger, as Debian's own
# library packages do.
file(CONFIGURE OUTPUT ${debian_control_folder}/triggers CONTENT "activate-noawait ldconfig\n")
# The symbols file gives callers' packages the oldest version that has each symbol; the one
# export has been there from the first.
file(CONFIGURE OUTPUT ${debian_control_folder}/symbols
     CONTENT "libkinview.so.0 libkinview0 #MINVER#\n* Build-Depends-Package: libkinview-dev\n get_matches_c@Base 0.1.0\n")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${debian_control_folder}/shlibs
    ${debian_control_folder}/triggers ${debian_control_folder}/symbols)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Lines of the long descriptions stay within 80 columns, which dpkg shows as they are.
set(common_description
  "kinview scores every picture of a collection by the number of character"
  "positions at which its hash string and one reference hash carry the same"
  "character, and lists the best matches as JSON. The collection is a JSON file"
  "mapping each picture's ord ID to its hash string.")
string(JOIN "\n" CPACK_DEBIAN_PROGRAM_DESCRIPTION
  "${PROJECT_DESCRIPTION}"
  ${common_description}
  ""
  "This package holds the command-line program kinview (a single top-N query, or"
  "an index of every picture's 20 best matches), kinview-index-parallel, which"
  "runs the index in shards on all cores, their manual pages, and shell"
  "completions for bash, zsh and fish.")
string(JOIN "\n" CPACK_DEBIAN_LIBRARY_DESCRIPTION
  "${PROJECT_DESCRIPTION} (shared library)"
  ${common_description}
  ""
  "This package holds the shared library libkinview, whose one C function"
  "get_matches_c runs a top-N query and returns the match list JSON.")
string(JOIN "\n" CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "${PROJECT_DESCRIPTION} (development files)"
  ${common_description}
  ""
  "This package holds what a C or C++ program needs to be built against"
  "libkinview: the header kinview.h, the link libkinview.so, the pkg-config file"
  "kinview.pc and the CMake package kinview (find_package(kinview)).")
string(JOIN "\n" CPACK_DEBIAN_PYTHON_DESCRIPTION
  "${PROJECT_DESCRIPTION} (Python 3)"
  ${common_description}
  ""
  "This package holds the Python 3 module kinview, a native module built from"
  "the same matching core: get_matches returns the ranking as a list of Match"
  "records, with the GIL released, and read_result_file reads an index back.")

set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian_package_tree.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian_package_scripts.cmake)
# Read by debian_package_tree.cmake, which runs inside cpack.
set(CPACK_KINVIEW_DEBIAN_PACKAGES ${KINVIEW_DEBIAN_PACKAGES})
set(CPACK_KINVIEW_LICENSE_FILE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_KINVIEW_FIRST_YEAR 2026)
set(CPACK_KINVIEW_MAN_FOLDER ${CMAKE_INSTALL_MANDIR}/man1)
# The binaries, as component:path, whose notes and compiler comments are stripped as well.
set(CPACK_KINVIEW_BINARIES program:${CMAKE_INSTALL_BINDIR}/kinview
    library:${CMAKE_INSTALL_LIBDIR}/${CMAKE_SHARED_LIBRARY_PREFIX}kinview${CMAKE_SHARED_LIBRARY_SUFFIX}.${PROJECT_VERSION}
    python:${KINVIEW_PYTHON_INSTALL_DIR}/kinview/${KINVIEW_PYTHON_MODULE_FILE})
set(CPACK_KINVIEW_STRIP ${CMAKE_STRIP})
set(CPACK_KINVIEW_DOC_FOLDER ${CMAKE_INSTALL_DATAROOTDIR}/doc)
include(CPack)
