# The main page's look in the real program: messages in view, a still layout,
# French form checks and the focus ring, read from the window's pixels.
# Screenshots go to test-results/settings_page in the build tree.
oryn_e2e_tests(settings_page settings_page_test.py TIMEOUT 180 SCREENSHOTS)
