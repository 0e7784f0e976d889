# The main page's look in the real program: messages in view, a still layout,
# French form checks and the focus ring, read from the window's pixels.
# Screenshots go to test-results/settings_page in the build tree.
oryn_e2e_tests(settings_page settings_page_test.py TIMEOUT 180
  SCREENSHOTS
  CASES
    MainPageLookTest.test_the_confirmation_shows_in_the_window_and_nothing_else_moves
    MainPageLookTest.test_recording_leaves_the_row_as_it_is
    MainPageLookTest.test_keyboard_focus_is_ringed_in_gold
    MainPageLookTest.test_sign_in_checks_are_french_and_move_nothing)
