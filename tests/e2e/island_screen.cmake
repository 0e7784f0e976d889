# The island on the screen, with and without a compositor (xcompmgr): nothing
# but the pill is ever drawn over the desktop, and clicks pass through it.
# Screenshots of the screen go to test-results/island_screen*.
oryn_e2e_tests(island_screen island_screen_test.py TIMEOUT 180
  SCREENSHOTS
  CASES
    PlainScreenTest.test_idle_island_draws_nothing
    PlainScreenTest.test_a_stage_shows_only_the_pill
    PlainScreenTest.test_clicks_pass_through_the_shown_pill
    PlainScreenTest.test_the_shape_follows_the_compositor
    PlainScreenTest.test_the_pill_is_drawn_after_the_main_window_was_shown)
oryn_e2e_tests(island_screen_composited island_screen_test.py TIMEOUT 180
  SCREENSHOTS
  CASES
    CompositedScreenTest.test_idle_island_draws_nothing
    CompositedScreenTest.test_a_stage_shows_only_the_pill
    CompositedScreenTest.test_the_pill_is_drawn_after_the_main_window_was_shown)
