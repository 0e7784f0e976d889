# The clipboard when the program ends: the text it holds is handed to the
# desktop's clipboard manager (one of the test's own) on every way out, and
# the program ends all the same when no manager runs or one never answers.
oryn_e2e_tests(clipboard_exit clipboard_exit_test.py TIMEOUT 240)
