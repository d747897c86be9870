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
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Debug builds check that library code runs on the main loop's thread.
add_compile_definitions($<$<CONFIG:Debug>:ORV_ENABLE_DCHECKS=1>)
