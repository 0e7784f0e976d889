# The update flow of the tests' build against the dev service's demo release.
oryn_e2e_tests(update update_test.py TIMEOUT 120 NEEDS_SERVICE)
