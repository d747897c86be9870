# Every dependency comes from Debian's default packages (scripts/bootstrap.sh installs them).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(fmt REQUIRED)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)
pkg_check_modules(EXPAT REQUIRED IMPORTED_TARGET expat)
pkg_check_modules(LIBNL_ROUTE REQUIRED IMPORTED_TARGET libnl-route-3.0)
pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
pkg_check_modules(LIBCRYPTO REQUIRED IMPORTED_TARGET libcrypto)

find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
add_library(orlevo_asio INTERFACE)
target_include_directories(orlevo_asio SYSTEM INTERFACE ${ASIO_INCLUDE_DIR})
target_compile_definitions(orlevo_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)

set(ORLEVO_LINK_DEPENDENCIES
  orlevo_asio
  nlohmann_json::nlohmann_json
  fmt::fmt
  PkgConfig::CURL
  PkgConfig::SQLITE3
  PkgConfig::UUID
  PkgConfig::EXPAT
  PkgConfig::LIBNL_ROUTE
  PkgConfig::SYSTEMD
  PkgConfig::LIBCRYPTO
  Threads::Threads)

# The decoding engine: on by default where GStreamer 1.22 (or later) is installed.
pkg_check_modules(GSTREAMER QUIET IMPORTED_TARGET
  gstreamer-1.0>=1.22 gstreamer-app-1.0>=1.22 gstreamer-video-1.0>=1.22 gstreamer-audio-1.0>=1.22)
option(ORLEVO_WITH_GSTREAMER "Build the GStreamer decoding engine" ${GSTREAMER_FOUND})
if(ORLEVO_WITH_GSTREAMER)
  if(NOT GSTREAMER_FOUND)
    message(FATAL_ERROR "ORLEVO_WITH_GSTREAMER needs GStreamer 1.22 (scripts/bootstrap.sh)")
  endif()
  list(APPEND ORLEVO_LINK_DEPENDENCIES PkgConfig::GSTREAMER)
endif()

# Wayland output for the decoding engine (waylandsink given the host's display and surface):
# on by default where GStreamer's Wayland library and the Wayland client headers are installed.
# Without it, a host's Wayland window makes the player fail with a logged reason.
pkg_check_modules(GSTREAMER_WAYLAND QUIET IMPORTED_TARGET
  gstreamer-wayland-1.0>=1.22 wayland-client)
set(ORLEVO_WAYLAND_DEFAULT OFF)
if(ORLEVO_WITH_GSTREAMER AND GSTREAMER_WAYLAND_FOUND)
  set(ORLEVO_WAYLAND_DEFAULT ON)
endif()
option(ORLEVO_WITH_WAYLAND "Build the decoding engine's Wayland output" ${ORLEVO_WAYLAND_DEFAULT})
if(ORLEVO_WITH_WAYLAND)
  if(NOT ORLEVO_WITH_GSTREAMER OR NOT GSTREAMER_WAYLAND_FOUND)
    message(FATAL_ERROR "ORLEVO_WITH_WAYLAND needs the GStreamer engine, gstreamer-wayland-1.0 "
                        "and wayland-client (scripts/bootstrap.sh)")
  endif()
  list(APPEND ORLEVO_LINK_DEPENDENCIES PkgConfig::GSTREAMER_WAYLAND)
endif()

if(ORLEVO_BUILD_TOOLS OR ORLEVO_BUILD_TESTS)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  find_package(CLI11 REQUIRED)
endif()
if(ORLEVO_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(ORLEVO_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()
