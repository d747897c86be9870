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
if(ORLEVO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(ORLEVO_TSAN)
  # GCC warns that ThreadSanitizer does not model std::atomic_thread_fence, which
  # Asio's headers use; with warnings as errors that would stop every TSan build.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer $<$<CXX_COMPILER_ID:GNU>:-Wno-tsan>)
  add_link_options(-fsanitize=thread)
endif()

# Debug builds check that library code runs on the main loop's thread.
add_compile_definitions($<$<CONFIG:Debug>:ORV_ENABLE_DCHECKS=1>)
