# A Debian package of the library, its public headers and the two tools, through CPack:
#   cpack --config build/<preset>/CPackConfig.cmake -B build/<preset>/package
# Its dependencies on the system's libraries are worked out by dpkg-shlibdeps from the
# binaries themselves, so they follow the libraries the build actually linked.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orlevo)
set(CPACK_PACKAGE_VENDOR "Orlevo")
set(CPACK_PACKAGE_CONTACT "Orlevo developers <orlevo@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Client library for an operator's live and on-demand video, with orlevo-play and zanth-sim")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
if(ORLEVO_WITH_GSTREAMER)
  # The engine loads these plugins at run time; dpkg-shlibdeps cannot see them.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-plugins-bad, gstreamer1.0-libav")
endif()
include(CPack)
