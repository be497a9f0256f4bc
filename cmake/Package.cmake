# Two Debian packages made by `cpack -G DEB` from a build configured with
# CMAKE_INSTALL_PREFIX=/usr (scripts/package.sh does it all): kwel-rizoduro, the program with
# its man page and completions, and libkwel-dev, the libraries for development.
set(KWEL_PACKAGE_MAINTAINER "kwel developers <kwel-dev@lists.kwel.example.org>"
  CACHE STRING "Maintainer named in the Debian packages")

# Debian wants the changelog compressed, like the man page.
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
  COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/docs/debian/changelog > ${PROJECT_BINARY_DIR}/changelog.gz
  DEPENDS docs/debian/changelog VERBATIM)
add_custom_target(kwel_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME kwel-rizoduro)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libkwel-dev)
foreach(component program development)
  string(TOUPPER ${component} COMPONENT)
  install(FILES docs/debian/copyright ${PROJECT_BINARY_DIR}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${COMPONENT}_PACKAGE_NAME}
    COMPONENT ${component})
endforeach()

set(CPACK_PACKAGE_NAME kwel)
# Each package's description below starts with its own synopsis line.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${KWEL_PACKAGE_MAINTAINER}")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SHLIBDEPS ON)
# The chat loads libedit when it edits lines, and replies on a terminal load md4c to render
# them, both out of dpkg-shlibdeps' sight; the versions are what the libraries' symbols files
# give for the functions called.
set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS "libedit2 (>= 2.11-20080614-0), libmd4c0 (>= 0.2.7)")
set(CPACK_DEBIAN_PROGRAM_DESCRIPTION "command-line client of the kwel AI broker
kwel_rizoduro talks to the kwel AI broker and its process supervisor over
their Unix sockets: a health report, the lists of models and MCP tools, an
interactive chat, and the start and stop of the whole broker.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
  "libboost1.81-dev, libboost-url1.81-dev, libssl-dev, nlohmann-json3-dev, libutfcpp-dev")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "client libraries of the kwel AI broker (development)
Static libraries and headers of kwel_rpc_openrpc (JSON-RPC 2.0 over HTTP/1.1
on Unix sockets and URLs), kwel_rizoduro_sdk (the AI broker's client) and
kwel_proc_sdk (the kwel_proc supervisor's client), with a CMake package
(find_package(kwel)) and pkg-config files.")

include(CPack)
