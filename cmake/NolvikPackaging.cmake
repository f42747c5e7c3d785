# Debian packages from the install components, built by `cpack` (./dev package):
#   runtime -> libnolvik<SOVERSION>  the shared library, its shlibs and the ldconfig trigger
#   dev     -> libnolvik-dev         header, libnolvik.so link, CMake and pkg-config files,
#                                    the manual pages of section 3
#   tools   -> nolvik-tools          every install(... COMPONENT tools): the programs, their
#                                    manual pages and shell completions
#   server  -> nolvik-server         nolvikd and what runs it as a service, once the
#                                    server is built (cmake/NolvikServerPackaging.cmake)
# Dependencies on other packages come from dpkg-shlibdeps; those between the three are
# exact, since they are built from one tree.
set(NOLVIK_MAINTAINER "Nolvik Maintainers <nolvik@example.org>"
    CACHE STRING "Maintainer field of the Debian packages")
set(NOLVIK_DEB_RELEASE 1 CACHE STRING "Debian revision of the packages")

set(NOLVIK_RUNTIME_PACKAGE libnolvik${PROJECT_VERSION_MAJOR})
set(NOLVIK_DEB_VERSION ${PROJECT_VERSION}-${NOLVIK_DEB_RELEASE})

# Each package carries its copyright file and changelog in /usr/share/doc/<package>.
string(TIMESTAMP NOLVIK_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in
               ${PROJECT_BINARY_DIR}/packaging/changelog.Debian @ONLY)
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz
  COMMAND gzip -9nkf ${PROJECT_BINARY_DIR}/packaging/changelog.Debian
  DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.Debian
  COMMENT "Compressing the Debian changelog")
add_custom_target(nolvik_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz)
set(NOLVIK_PACKAGES runtime:${NOLVIK_RUNTIME_PACKAGE} dev:libnolvik-dev tools:nolvik-tools)
if(TARGET nolvikd)
  list(APPEND NOLVIK_PACKAGES server:nolvik-server)
endif()
foreach(pair ${NOLVIK_PACKAGES})
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 component)
  list(GET pair 1 package)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright
                ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nolvik)
set(CPACK_PACKAGE_VENDOR "Nolvik")
set(CPACK_PACKAGE_CONTACT "${NOLVIK_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_COMPONENTS_ALL runtime dev tools)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${NOLVIK_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SOURCE nolvik)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The tools link the library built here: dpkg-shlibdeps finds it in the build tree, and the
# dependency on its package is the exact one below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# Each package's description below starts with its own synopsis line; CPack would put the
# project's summary before it.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${NOLVIK_RUNTIME_PACKAGE})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# The shlibs file of the one package with a shared library: hosts built against version
# x.y need x.y or later of the same SONAME.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The trigger runs ldconfig; the maintainer scripts CPack adds for that are taken out again.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/triggers)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/NolvikDebTriggerOnly.cmake)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
"control library for networked stepper and servo drives
Nolvik controls networked stepper and servo drives in the Vexl command
language, over UDP or TCP. A host adds its drives' addresses, opens the
connections and reads and writes the drives' parameters, commands moves and
asks for status and alarms through a flat C interface; the library frames
every command, waits for the reply with a time-out, retries and keeps TCP
drives connected.

This package contains the shared library.")

set(CPACK_COMPONENT_DEV_DEPENDS runtime)
set(CPACK_DEBIAN_DEV_PACKAGE_NAME libnolvik-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_DESCRIPTION
"control library for networked stepper and servo drives - development files
Nolvik controls networked stepper and servo drives in the Vexl command
language, over UDP or TCP, through a flat C interface.

This package contains what building a host against the library needs: the
header nolvik.h, the libnolvik.so link, the CMake package
(find_package(Nolvik)), the pkg-config file and one manual page per export
in section 3nolvik.")

set(CPACK_COMPONENT_TOOLS_DEPENDS runtime)
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME nolvik-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION
"command-line tool and drive simulator for Nolvik drives
Nolvik controls networked stepper and servo drives in the Vexl command
language, over UDP or TCP.

This package contains nolvik, which sends commands to drives, reads their
status and alarms, monitors them and offers an interactive shell; nolvik-sim,
which serves simulated drives on loopback addresses for trying hosts without
hardware; their bash and zsh completion, and a Wireshark dissector for the
captures of Vexl traffic that the library and nolvik-sim write.")

if(TARGET nolvikd)
  include(${PROJECT_SOURCE_DIR}/cmake/NolvikServerPackaging.cmake)
endif()

include(CPack)
