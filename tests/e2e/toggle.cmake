# Toggle mode with chord triggers: the copy and paste after a stopping press,
# tapped or held, reach the other client.
oryn_e2e_tests(toggle toggle_test.py TIMEOUT 300 NEEDS_SERVICE)
