# Trigger keys against a real X server: chord grabs and their pauses, the
# release listener, the raw-key hook of the solo key, keystrokes sent while a
# chord is held and the front window's title. Run inside
# scripts/desktop-session (xdotool drives the keyboard).
if(TARGET oryn_dictation)
  pkg_check_modules(ORYN_TRIGGERS_X REQUIRED IMPORTED_TARGET x11 xi xtst glib-2.0)
  add_executable(integration_triggers
    ${CMAKE_CURRENT_LIST_DIR}/triggers_test.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/linux/x11_chord_grab_pause.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/linux/x11_hot_keys.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/linux/x11_key_names.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/linux/x11_release_listener.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/linux/x11_key_hook.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/linux/x11_foreground_window.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/linux/xtest_key_simulator.cpp)
  target_include_directories(integration_triggers PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(integration_triggers PRIVATE oryn_dictation PkgConfig::ORYN_TRIGGERS_X
    GTest::gtest GTest::gtest_main)
  add_test(NAME integration.triggers COMMAND integration_triggers)
  set_tests_properties(integration.triggers PROPERTIES LABELS integration TIMEOUT 120)
endif()
