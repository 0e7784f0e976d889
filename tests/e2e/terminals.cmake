# Terminal emulators from Debian in front: the answer arrives as text, nothing
# is interrupted, and a selection made in the terminal is sent.
oryn_e2e_tests(terminals terminals_test.py TIMEOUT 300 NEEDS_SERVICE)
