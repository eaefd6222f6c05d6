# The build date and short source revision of the start-up log line, fixed when the project is configured.
# Both are kept in the quoted form the lifecycle log expects; without git the texts say "NOT_FOUND".
set(KORVANE_BUILD_DATE "NOT_FOUND")
set(KORVANE_GIT_REVISION "NOT_FOUND")
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS "${PROJECT_SOURCE_DIR}/.git")
  execute_process(COMMAND "${GIT_EXECUTABLE}" log -1 --format=%cd --date=short
                  WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
                  OUTPUT_VARIABLE _date OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE _rc1)
  execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --short HEAD
                  WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
                  OUTPUT_VARIABLE _rev OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE _rc2)
  if(_rc1 EQUAL 0 AND _date MATCHES "^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$")
    set(KORVANE_BUILD_DATE "${_date}")
  endif()
  if(_rc2 EQUAL 0 AND _rev)
    set(KORVANE_GIT_REVISION "${_rev}")
  endif()
endif()
if(KORVANE_BUILD_DATE STREQUAL "NOT_FOUND")
  string(TIMESTAMP KORVANE_BUILD_DATE "%Y-%m-%d" UTC)
endif()
set(KORVANE_GENERATED_INCLUDE_DIR "${PROJECT_BINARY_DIR}/generated/include")
configure_file("${PROJECT_SOURCE_DIR}/cmake/BuildInfo.h.in"
               "${KORVANE_GENERATED_INCLUDE_DIR}/korvane/util/BuildInfo.h" @ONLY)
