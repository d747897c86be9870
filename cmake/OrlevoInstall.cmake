# Installs the shared library with its public headers, a CMake package
# (find_package(Orlevo) gives orlevo::orlevo) and a pkg-config file. Public headers
# include no third-party header, so a host links liborlevo.so alone.
include(CMakePackageConfigHelpers)

# Installed as orlevo::orlevo, the name the build tree uses too.
set_target_properties(orlevo_shared PROPERTIES EXPORT_NAME orlevo)
install(TARGETS orlevo_shared EXPORT OrlevoTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY include/orlevo DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_BINARY_DIR}/generated/orlevo/ORVVersion.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/orlevo)
install(FILES LICENSE CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(ORLEVO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Orlevo)
install(EXPORT OrlevoTargets NAMESPACE orlevo:: DESTINATION ${ORLEVO_CMAKE_DIR})
configure_package_config_file(cmake/OrlevoConfig.cmake.in
  ${PROJECT_BINARY_DIR}/OrlevoConfig.cmake INSTALL_DESTINATION ${ORLEVO_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/OrlevoConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/OrlevoConfig.cmake ${PROJECT_BINARY_DIR}/OrlevoConfigVersion.cmake
  DESTINATION ${ORLEVO_CMAKE_DIR})

# The way from the pkg-config folder back up to the prefix (lib/x86_64-linux-gnu/pkgconfig
# -> ../../..). The host chooses its own language standard; the headers need C++20.
file(RELATIVE_PATH ORLEVO_PC_PREFIX_FROM_PCDIR
  /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" ORLEVO_PC_PREFIX_FROM_PCDIR "${ORLEVO_PC_PREFIX_FROM_PCDIR}")
configure_file(cmake/orlevo.pc.in ${PROJECT_BINARY_DIR}/orlevo.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/orlevo.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
