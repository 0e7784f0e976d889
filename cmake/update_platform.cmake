# The Linux side of the updater, included from src/platform/linux/CMakeLists.txt:
# the desktop opener (GIO) and, in test and development builds only, the
# program that stands in for it (ORYN_TEST_OPENER) so that the hand-off is seen
# without installing anything. A development build uses
# tools/dev-service/dev-opener.sh: it talks to the dev service, whose
# test-signed package must never reach the real installer.
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
target_link_libraries(oryn_platform_linux PRIVATE PkgConfig::GIO)
set(oryn_test_opener "${ORYN_TEST_OPENER}")
if(NOT oryn_test_opener STREQUAL "")
  if(NOT ORYN_BUILD_TESTS AND NOT ORYN_DEV_BUILD)
    message(FATAL_ERROR "ORYN_TEST_OPENER is for test and dev builds (ORYN_BUILD_TESTS=ON or ORYN_DEV_BUILD=ON) only")
  endif()
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/gio_opener.cpp PROPERTIES
    COMPILE_DEFINITIONS ORYN_TEST_OPENER="${oryn_test_opener}")
endif()
