# The update flow of a development build against the dev service's demo release.
oryn_e2e_tests(update update_test.py TIMEOUT 120
  NEEDS_SERVICE
  CASES
    UpdateTest.test_the_check_finds_the_demo_release
    UpdateTest.test_the_install_hands_the_verified_package_to_the_opener_and_ends)
