# The shell: windows at start, single instance, close-to-hide, the built-in
# page files, the page bridge and a failed start. They drive the program
# through the test hook of development builds.
if(TARGET oryn AND ORYN_DEV_BUILD)
  foreach(case
      test_windows_at_start
      test_island_does_not_take_focus
      test_second_launch_hands_over
      test_arguments_change_nothing
      test_closing_main_hides_it
      test_page_files_are_served_byte_for_byte
      test_unknown_path_is_not_found
      test_unknown_command_gets_not_found_error
      test_known_command_replies_with_its_value
      test_malformed_messages_get_an_error
      test_events_reach_only_their_window
      test_web_window_has_no_bridge_and_closes
      test_no_display_fails_start)
    add_test(NAME e2e.shell.${case}
             COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/shell_test.py ShellTest.${case}
             WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
    set_tests_properties(e2e.shell.${case} PROPERTIES LABELS e2e TIMEOUT 90
      ENVIRONMENT "ORYN_TEST_BINARY=$<TARGET_FILE:oryn>;ORYN_TEST_ASSETS=${CMAKE_BINARY_DIR}/assets/dist;ORYN_TEST_APP_ID=${ORYN_APP_ID}")
  endforeach()
endif()
