# Warnings and sanitizers shared by every target of the project.
function(orlevo_set_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow)
  if(ORLEVO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

if(ORLEVO_SANITIZE AND ORLEVO_TSAN)
  message(FATAL_ERROR "ORLEVO_SANITIZE and ORLEVO_TSAN cannot be combined")
endif()
if(ORLEVO_FUZZ AND (ORLEVO_SANITIZE OR ORLEVO_TSAN))
  message(FATAL_ERROR "ORLEVO_FUZZ brings its own sanitizers; do not combine it with ORLEVO_SANITIZE or ORLEVO_TSAN")
endif()
if(ORLEVO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ORLEVO_FUZZ needs clang (libFuzzer); configure with the fuzz preset")
  endif()
  # Every object carries the fuzzer's coverage hooks and the sanitizers; only the fuzz
  # programs link libFuzzer's main (Fuzz/CMakeLists.txt). The library's own assertions
  # on container access turn a quiet out-of-range read into a finding.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer -D_GLIBCXX_ASSERTIONS)
  add_link_options(-fsanitize=address,undefined)
endif()
if(ORLEVO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(ORLEVO_TSAN)
  # Asio's fenced blocks use atomic_thread_fence, which g++ warns about under
  # TSan; the warning is informational and must not fail the build.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -Wno-tsan)
  add_link_options(-fsanitize=thread)
endif()

# Debug builds check that library code runs on the main loop's thread.
add_compile_definitions($<$<CONFIG:Debug>:ORV_ENABLE_DCHECKS=1>)
