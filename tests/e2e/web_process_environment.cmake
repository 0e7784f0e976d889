# The settings the program makes for its web processes before its first view,
# read from the real web processes' environment and threads.
oryn_e2e_tests(web_process_environment web_process_environment_test.py TIMEOUT 90)
