# The commands, the set-up, the tray and the web window, against the real
# program. The test plays the notification area on the session bus.
oryn_e2e_tests(commands commands_test.py TIMEOUT 180)
