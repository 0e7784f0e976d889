# The shortcut picker in the real program, driven by real X key events.
oryn_e2e_tests(picker picker_test.py TIMEOUT 180)
