# The commands, the set-up, the tray and the web window, against the real
# program. The test plays the notification area on the session bus.
if(TARGET oryn AND ORYN_DEV_BUILD)
  foreach(case
      test_signed_out_the_main_window_is_shown
      test_signed_in_the_main_window_stays_hidden
      test_a_solo_key_from_the_settings_file_reaches_the_main_thread
      test_a_refused_shortcut_is_reported_and_start_up_goes_on
      test_a_tray_that_cannot_be_built_ends_start_up_with_101
      test_the_island_sits_at_the_top_centre
      test_clicks_pass_through_the_island
      test_island_ready_replies_the_placement
      test_app_state_has_the_snapshot_keys_in_order
      test_app_state_sees_a_stored_token
      test_copy_text_keeps_serving_the_clipboard
      test_save_settings_switches_start_at_login
      test_the_tray_registers_with_its_icon_and_menu
      test_history_and_settings_show_the_main_window_on_their_tab
      test_open_gives_one_web_window_without_commands
      test_the_web_window_shows_the_service_page
      test_quit_ends_the_program_with_code_zero)
    add_test(NAME e2e.commands.${case}
             COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/commands_test.py CommandsTest.${case}
             WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
    set_tests_properties(e2e.commands.${case} PROPERTIES LABELS e2e TIMEOUT 90
      ENVIRONMENT "ORYN_TEST_BINARY=$<TARGET_FILE:oryn>;ORYN_TEST_APP_ID=${ORYN_APP_ID};ORYN_TEST_SERVICE_URL=${ORYN_SERVICE_URL};ORYN_TEST_DEV_SERVICE=$<$<TARGET_EXISTS:oryn-dev-service>:$<TARGET_FILE:oryn-dev-service>>")
  endforeach()
endif()
