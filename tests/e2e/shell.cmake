# The shell: windows at start, single instance, close-to-hide, the built-in
# page files, the page bridge and a failed start. They drive the program
# through the test hook of development builds.
oryn_e2e_tests(shell shell_test.py TIMEOUT 90
  ENVIRONMENT ORYN_TEST_ASSETS=${CMAKE_BINARY_DIR}/assets/dist
  CASES
    ShellTest.test_windows_at_start
    ShellTest.test_start_prints_no_toolkit_complaints
    ShellTest.test_island_does_not_take_focus
    ShellTest.test_second_launch_hands_over
    ShellTest.test_arguments_change_nothing
    ShellTest.test_closing_main_hides_it
    ShellTest.test_page_files_are_served_byte_for_byte
    ShellTest.test_unknown_path_is_not_found
    ShellTest.test_unknown_command_gets_not_found_error
    ShellTest.test_known_command_replies_with_its_value
    ShellTest.test_malformed_messages_get_an_error
    ShellTest.test_events_reach_only_their_window
    ShellTest.test_web_window_has_no_bridge_and_closes
    ShellTest.test_no_display_fails_start)
