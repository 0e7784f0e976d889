# The island on the screen, with and without a compositor (xcompmgr): nothing
# but the pill is ever drawn over the desktop, and clicks pass through it.
# Screenshots of the screen go to test-results/island_screen*. One script, an
# area for each screen: its class decides whether a compositor runs.
oryn_e2e_tests(island_screen island_screen_test.py TIMEOUT 180 SCREENSHOTS CLASSES PlainScreenTest)
oryn_e2e_tests(island_screen_composited island_screen_test.py TIMEOUT 180 SCREENSHOTS CLASSES CompositedScreenTest)
