# Trigger keys against a real X server: chord grabs and their pauses, the
# release listener, the raw-key hook of the solo key, keystrokes sent while a
# chord is held and the front window's title. Run inside
# scripts/desktop-session (xdotool drives the keyboard). The test widens a
# pause of the grabs through grab_pause_seams::between_steps, a hook that is
# null in the program and set by the test while it runs.
if(TARGET oryn_dictation AND TARGET oryn_platform_linux)
  # The test reads the X server and runs a GLib main loop itself.
  pkg_check_modules(ORYN_TRIGGERS_X REQUIRED IMPORTED_TARGET x11 xi xtst glib-2.0)
  add_executable(integration_triggers ${CMAKE_CURRENT_LIST_DIR}/triggers_test.cpp)
  target_include_directories(integration_triggers PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(integration_triggers PRIVATE oryn_dictation oryn_platform_linux PkgConfig::ORYN_TRIGGERS_X
    GTest::gtest GTest::gtest_main)
  gtest_discover_tests(integration_triggers TEST_PREFIX "integration.triggers." NO_PRETTY_VALUES
    PROPERTIES LABELS integration TIMEOUT 120 FIXTURES_REQUIRED oryn_desktop DISCOVERY_TIMEOUT 30)
endif()
