# Writes kinview.pc for the prefix that is being installed into. Included from an install step,
# because `cmake --install --prefix` settles the prefix only then.
#   in: PC_TEMPLATE, PC_OUTPUT, PC_LIBDIR, PC_INCLUDEDIR (relative to the prefix, or absolute),
#       PROJECT_DESCRIPTION, PROJECT_VERSION, and the install step's CMAKE_INSTALL_PREFIX
set(pc_prefix "${CMAKE_INSTALL_PREFIX}")
foreach(kind IN ITEMS libdir includedir)
  string(TOUPPER "PC_${kind}" variable)
  if(IS_ABSOLUTE "${${variable}}")
    set(pc_${kind} "${${variable}}")
  else()
    set(pc_${kind} "\${prefix}/${${variable}}")
  endif()
endforeach()
configure_file("${PC_TEMPLATE}" "${PC_OUTPUT}" @ONLY)
