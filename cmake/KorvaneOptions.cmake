# Warning and sanitizer flags shared by every target of the project.
add_library(korvane_warnings INTERFACE)
target_compile_options(korvane_warnings INTERFACE -Wall -Wextra)
if(KORVANE_WERROR)
  target_compile_options(korvane_warnings INTERFACE -Werror)
endif()

if(KORVANE_SANITIZE)
  string(REPLACE "," ";" _korvane_sanitizers "${KORVANE_SANITIZE}")
  foreach(_san IN LISTS _korvane_sanitizers)
    if(NOT _san MATCHES "^(address|undefined|thread)$")
      message(FATAL_ERROR "KORVANE_SANITIZE: unknown sanitizer '${_san}'")
    endif()
  endforeach()
  set(_flags "-fsanitize=${KORVANE_SANITIZE}" -fno-omit-frame-pointer)
  if(KORVANE_SANITIZE MATCHES "undefined")
    list(APPEND _flags -fno-sanitize-recover=undefined)
  endif()
  add_compile_options(${_flags})
  add_link_options("-fsanitize=${KORVANE_SANITIZE}")
endif()

# The default group credentials: one setting, read by the library and by the test member alike.
add_library(korvane_group_defaults INTERFACE)
target_compile_definitions(korvane_group_defaults INTERFACE
  "KORVANE_DEFAULT_GROUP_NAME=\"${KORVANE_DEFAULT_GROUP_NAME}\""
  "KORVANE_DEFAULT_GROUP_PASSWORD=\"${KORVANE_DEFAULT_GROUP_PASSWORD}\"")
