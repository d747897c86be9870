# Installs the library and its public headers. The package config and the
# example that builds against the installed package come with the CLI work.
install(TARGETS orlevo_static orlevo_shared
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY include/orlevo DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_BINARY_DIR}/generated/orlevo/ORVVersion.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/orlevo)
