# The shell: windows at start, single instance, close-to-hide, the built-in
# page files, the page bridge and a failed start. They drive the program
# through the test hook of the tests' build.
oryn_e2e_tests(shell shell_test.py TIMEOUT 90
  ENVIRONMENT ORYN_TEST_ASSETS=${CMAKE_BINARY_DIR}/assets/dist)
