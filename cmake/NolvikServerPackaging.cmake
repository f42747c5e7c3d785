# The server's package, nolvik-server, once the server is built: nolvikd and its web files
# (server/CMakeLists.txt), nolvikd(8) (man/), and here the systemd unit, the example
# configuration (a conffile) and the API description. Under /usr (the package preset) the
# unit and the configuration go to the system's own /lib/systemd/system and /etc/nolvik;
# under any other prefix they stay inside it, so that `cmake --install --prefix DIR` writes
# nothing outside DIR.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(NOLVIK_SERVER_CONFIG_DIR /etc/nolvik)
  set(NOLVIK_SERVER_UNIT_DIR /lib/systemd/system)
else()
  set(NOLVIK_SERVER_CONFIG_DIR ${CMAKE_INSTALL_SYSCONFDIR}/nolvik)
  set(NOLVIK_SERVER_UNIT_DIR lib/systemd/system)
endif()
set(NOLVIK_SERVER_FILES ${PROJECT_SOURCE_DIR}/packaging/server)
install(FILES ${NOLVIK_SERVER_FILES}/nolvikd.service DESTINATION ${NOLVIK_SERVER_UNIT_DIR}
        COMPONENT server)
install(FILES ${NOLVIK_SERVER_FILES}/nolvikd.toml DESTINATION ${NOLVIK_SERVER_CONFIG_DIR}
        COMPONENT server)
if(EXISTS ${PROJECT_SOURCE_DIR}/docs/api/openapi.yaml)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/api/openapi.yaml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/nolvik-server COMPONENT server)
endif()

list(APPEND CPACK_COMPONENTS_ALL server)
set(CPACK_COMPONENT_SERVER_DEPENDS runtime)
set(CPACK_DEBIAN_SERVER_PACKAGE_NAME nolvik-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION electronics)
# deb-systemd-helper and deb-systemd-invoke, which the maintainer scripts call.
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "init-system-helpers (>= 1.54~)")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
    ${NOLVIK_SERVER_FILES}/conffiles ${NOLVIK_SERVER_FILES}/postinst
    ${NOLVIK_SERVER_FILES}/prerm ${NOLVIK_SERVER_FILES}/postrm)
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_DEBIAN_SERVER_DESCRIPTION
"drive server for Nolvik drives: HTTP and WebSocket API, dashboard, metrics
Nolvik controls networked stepper and servo drives in the Vexl command
language, over UDP or TCP.

This package contains nolvikd, a server that owns the drives its
configuration names: it polls their position, velocity, status and alarms,
streams them live over a WebSocket, serves a dashboard page and Prometheus
metrics, and reads and writes parameters and commands moves over an HTTP API
that needs a token for anything that writes or moves. It listens on loopback
by default and runs as a sandboxed systemd service; an upgrade never restarts
it, and however it ends, every configured drive is told to stop.")
