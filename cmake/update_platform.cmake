# The Linux side of the updater, included from src/platform/linux/CMakeLists.txt:
# the desktop opener (GIO) and, in test builds only, the program that stands in
# for it so that tests see the hand-off without installing anything.
set(ORYN_TEST_OPENER "" CACHE FILEPATH "test builds only: program run with the update package instead of the desktop's installer")
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
target_link_libraries(oryn_platform_linux PUBLIC PkgConfig::GIO)
if(NOT ORYN_TEST_OPENER STREQUAL "")
  if(NOT ORYN_BUILD_TESTS)
    message(FATAL_ERROR "ORYN_TEST_OPENER is for test builds (ORYN_BUILD_TESTS=ON) only")
  endif()
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/gio_opener.cpp PROPERTIES
    COMPILE_DEFINITIONS ORYN_TEST_OPENER="${ORYN_TEST_OPENER}")
endif()
