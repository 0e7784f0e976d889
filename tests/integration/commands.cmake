# The start-at-login entry and the clipboard of the Linux layer. The clipboard
# test needs an X server (scripts/desktop-session) and xclip.
if(TARGET oryn_platform_linux)
  foreach(name xdg_autostart gtk_clipboard)
    add_executable(integration_${name} ${CMAKE_CURRENT_LIST_DIR}/${name}_test.cpp)
    target_include_directories(integration_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(integration_${name} PRIVATE oryn_platform_linux GTest::gtest GTest::gtest_main)
    add_test(NAME integration.commands.${name} COMMAND integration_${name})
    set_tests_properties(integration.commands.${name} PROPERTIES LABELS integration TIMEOUT 60)
  endforeach()
  # The clipboard test starts GTK and runs its main loop itself.
  # Xlib plays a clipboard owner that never answers; a Python GTK client owns
  # the clipboard in several formats.
  pkg_check_modules(ORYN_CLIPBOARD_TEST_GTK REQUIRED IMPORTED_TARGET gtk+-3.0 x11)
  target_link_libraries(integration_gtk_clipboard PRIVATE PkgConfig::ORYN_CLIPBOARD_TEST_GTK)
  target_compile_definitions(integration_gtk_clipboard PRIVATE
    ORYN_CLIPBOARD_OWNER="${PROJECT_SOURCE_DIR}/tests/support/clipboard_owner.py")
endif()
