# Keys the user still holds while the copy and paste keystrokes go out.
oryn_e2e_tests(held_keys held_keys_test.py TIMEOUT 180 NEEDS_SERVICE)
