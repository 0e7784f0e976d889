# The GTK shell's loop, run-on-main queue and set-up hook, against a real X
# server and session bus (scripts/desktop-session). Each case runs in a process
# of its own, since GTK and WebKit are set up once per process.
if(TARGET oryn_platform_linux)
  pkg_check_modules(ORYN_SHELL_TEST_BROTLI REQUIRED IMPORTED_TARGET libbrotlienc)
  add_executable(integration_shell ${CMAKE_CURRENT_LIST_DIR}/shell_test.cpp)
  target_link_libraries(integration_shell PRIVATE oryn_platform_linux PkgConfig::ORYN_SHELL_TEST_BROTLI
    GTest::gtest GTest::gtest_main)
  gtest_discover_tests(integration_shell TEST_PREFIX "integration.shell." PROPERTIES LABELS integration TIMEOUT 60
                       DISCOVERY_TIMEOUT 30)
endif()
