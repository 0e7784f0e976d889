# The commands, the set-up, the tray and the web window, against the real
# program. The test plays the notification area on the session bus.
oryn_e2e_tests(commands commands_test.py TIMEOUT 180
  CASES
    CommandsTest.test_signed_out_the_main_window_is_shown
    CommandsTest.test_signed_in_the_main_window_stays_hidden
    CommandsTest.test_a_solo_key_from_the_settings_file_reaches_the_main_thread
    CommandsTest.test_a_refused_shortcut_is_reported_and_start_up_goes_on
    CommandsTest.test_a_tray_that_cannot_be_built_ends_start_up_with_101
    CommandsTest.test_the_island_sits_at_the_top_centre
    CommandsTest.test_clicks_pass_through_the_island
    CommandsTest.test_island_ready_replies_the_placement
    CommandsTest.test_app_state_has_the_snapshot_keys_in_order
    CommandsTest.test_app_state_sees_a_stored_token
    CommandsTest.test_copy_text_keeps_serving_the_clipboard
    CommandsTest.test_save_settings_switches_start_at_login
    CommandsTest.test_the_tray_registers_with_its_icon_and_menu
    CommandsTest.test_history_and_settings_show_the_main_window_on_their_tab
    CommandsTest.test_open_gives_one_web_window_without_commands
    CommandsTest.test_the_web_window_shows_the_service_page
    CommandsTest.test_quit_ends_the_program_with_code_zero)
