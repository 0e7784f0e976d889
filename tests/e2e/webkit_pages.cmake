# The pages as WebKitGTK draws them in the real program: the island's pill at
# each stage, read from the window's pixels, and the main sign-in screen with
# its fonts. Screenshots go to test-results/webkit_pages in the build tree.
oryn_e2e_tests(webkit_pages webkit_pages_test.py TIMEOUT 120
  NEEDS_SERVICE
  SCREENSHOTS
  CASES
    WebKitPagesTest.test_loads_from_the_embedded_files_and_starts_invisible
    WebKitPagesTest.test_nothing_moves_while_idle
    WebKitPagesTest.test_the_shortcut_signed_out_shows_the_error_pill
    WebKitPagesTest.test_a_dictation_shows_listening_thinking_and_done
    MainPageTest.test_the_sign_in_screen_renders_with_its_fonts_and_accents
    MainPageTest.test_the_main_window_shows_its_dark_background_from_its_first_frame)
