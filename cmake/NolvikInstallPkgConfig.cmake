# Part of the install script (install(CODE) in the top CMakeLists.txt): writes nolvik.pc from
# its configured template with the prefix the files are being installed under, so that its
# paths are plain ones ("/usr/lib/x86_64-linux-gnu", never ".../pkgconfig/../../.."), and
# records it in the install manifest like any installed file.
function(nolvik_install_pkg_config template libdir includedir)
  get_filename_component(NOLVIK_PC_PREFIX "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
  foreach(kind LIBDIR INCLUDEDIR)
    string(TOLOWER ${kind} argument)
    if(IS_ABSOLUTE "${${argument}}")
      set(NOLVIK_PC_${kind} "${${argument}}")
    else()
      set(NOLVIK_PC_${kind} "\${prefix}/${${argument}}")
    endif()
  endforeach()
  string(REPLACE "\${prefix}" "${NOLVIK_PC_PREFIX}" pc_dir "${NOLVIK_PC_LIBDIR}/pkgconfig")
  set(destination "$ENV{DESTDIR}${pc_dir}/nolvik.pc")
  message(STATUS "Installing: ${destination}")
  configure_file("${template}" "${destination}" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${destination}")
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()
