# What `cmake --install` puts where: the program with its man page and shell completions,
# and the three client libraries as a CMake package and pkg-config files. Components:
# "program" and "development", one Debian package each.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KWEL_LIBRARIES kwel_rpc_openrpc kwel_rizoduro_sdk kwel_proc_sdk)
# Asio and Beast as compiled once for the libraries (libs/asio): installed and exported with
# them, since their code is not in the headers, but not a library of its own to users.
set(KWEL_INSTALLED_LIBRARIES ${KWEL_LIBRARIES} kwel_asio)

install(TARGETS kwel_rizoduro RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)

install(TARGETS ${KWEL_INSTALLED_LIBRARIES} EXPORT kwelTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
foreach(dir openrpc rizoduro_sdk proc_sdk)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/libs/${dir}/include/
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
endforeach()

set(KWEL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/kwel)
install(EXPORT kwelTargets NAMESPACE kwel:: DESTINATION ${KWEL_CMAKE_DIR} COMPONENT development)
configure_package_config_file(cmake/kwelConfig.cmake.in ${PROJECT_BINARY_DIR}/kwelConfig.cmake
  INSTALL_DESTINATION ${KWEL_CMAKE_DIR})
# Before 1.0 a minor release may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/kwelConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/kwelConfig.cmake ${PROJECT_BINARY_DIR}/kwelConfigVersion.cmake
  DESTINATION ${KWEL_CMAKE_DIR} COMPONENT development)

# The .pc files find the prefix from their own place, so they stay right under any
# `cmake --install --prefix` and inside the Debian package alike.
file(RELATIVE_PATH KWEL_PC_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
set(KWEL_PC_DESCRIPTION_kwel_rpc_openrpc "JSON-RPC 2.0 over HTTP/1.1 on Unix sockets and URLs")
set(KWEL_PC_REQUIRES_kwel_rpc_openrpc "nlohmann_json openssl")
set(KWEL_PC_LIBS_kwel_rpc_openrpc "-lkwel_asio -lboost_url -pthread")
# The definitions that select Asio's and Beast's compiled mode, as the CMake package has them.
get_target_property(asio_definitions kwel_asio INTERFACE_COMPILE_DEFINITIONS)
list(TRANSFORM asio_definitions PREPEND -D)
list(JOIN asio_definitions " " asio_definitions)
set(KWEL_PC_CFLAGS_kwel_rpc_openrpc " ${asio_definitions}")
set(KWEL_PC_DESCRIPTION_kwel_rizoduro_sdk "Client of the kwel AI broker's JSON-RPC API")
set(KWEL_PC_REQUIRES_kwel_rizoduro_sdk "kwel_rpc_openrpc")
set(KWEL_PC_DESCRIPTION_kwel_proc_sdk "Client of the kwel_proc process supervisor's JSON-RPC API")
set(KWEL_PC_REQUIRES_kwel_proc_sdk "kwel_rpc_openrpc")
foreach(lib IN LISTS KWEL_LIBRARIES)
  set(KWEL_PC_NAME ${lib})
  set(KWEL_PC_DESCRIPTION "${KWEL_PC_DESCRIPTION_${lib}}")
  set(KWEL_PC_REQUIRES "${KWEL_PC_REQUIRES_${lib}}")
  set(KWEL_PC_LIBS "${KWEL_PC_LIBS_${lib}}")
  set(KWEL_PC_CFLAGS "${KWEL_PC_CFLAGS_${lib}}")
  configure_file(cmake/kwel.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/${lib}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${lib}.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
endforeach()

# The man page gets the version and goes in compressed, as Debian wants it.
configure_file(docs/kwel_rizoduro.1 ${PROJECT_BINARY_DIR}/kwel_rizoduro.1 @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/kwel_rizoduro.1.gz
  COMMAND gzip -9n -c ${PROJECT_BINARY_DIR}/kwel_rizoduro.1 > ${PROJECT_BINARY_DIR}/kwel_rizoduro.1.gz
  DEPENDS ${PROJECT_BINARY_DIR}/kwel_rizoduro.1 VERBATIM)
add_custom_target(kwel_man_page ALL DEPENDS ${PROJECT_BINARY_DIR}/kwel_rizoduro.1.gz)
install(FILES ${PROJECT_BINARY_DIR}/kwel_rizoduro.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)

# Each shell's default place for completions that come with a package. The build makes them
# from the program's command-line table.
install(FILES ${PROJECT_BINARY_DIR}/completions/kwel_rizoduro.bash RENAME kwel_rizoduro
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT program)
install(FILES ${PROJECT_BINARY_DIR}/completions/_kwel_rizoduro
  DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions COMPONENT program)
install(FILES ${PROJECT_BINARY_DIR}/completions/kwel_rizoduro.fish
  DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d COMPONENT program)
