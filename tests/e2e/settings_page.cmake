# The main page's look in the real program: messages in view, a still layout,
# French form checks and the focus ring, read from the window's pixels.
# Screenshots go to test-results/settings_page in the build tree.
if(TARGET oryn AND ORYN_DEV_BUILD)
  foreach(case
      MainPageLookTest.test_the_confirmation_shows_in_the_window_and_nothing_else_moves
      MainPageLookTest.test_recording_leaves_the_row_as_it_is
      MainPageLookTest.test_keyboard_focus_is_ringed_in_gold
      MainPageLookTest.test_sign_in_checks_are_french_and_move_nothing)
    string(REGEX REPLACE "^[A-Za-z]+\\." "" short ${case})
    add_test(NAME e2e.settings_page.${short}
             COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/settings_page_test.py ${case}
             WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
    set_tests_properties(e2e.settings_page.${short} PROPERTIES LABELS e2e TIMEOUT 180 RUN_SERIAL TRUE
      ENVIRONMENT "ORYN_TEST_BINARY=$<TARGET_FILE:oryn>;ORYN_TEST_APP_ID=${ORYN_APP_ID};ORYN_TEST_SCREENSHOTS=${CMAKE_BINARY_DIR}/test-results/settings_page")
  endforeach()
endif()
