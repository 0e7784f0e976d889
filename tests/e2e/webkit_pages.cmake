# The pages as WebKitGTK draws them in the real program: the island's pill at
# each stage, read from the window's pixels, and the main sign-in screen with
# its fonts. Screenshots go to test-results/webkit_pages in the build tree.
oryn_e2e_tests(webkit_pages webkit_pages_test.py TIMEOUT 120
  NEEDS_SERVICE SCREENSHOTS)
