# Toggle mode with chord triggers: the copy and paste after a stopping press,
# tapped or held, reach the other client.
oryn_e2e_tests(toggle toggle_test.py TIMEOUT 300
  NEEDS_SERVICE
  CASES
    ToggleTest.test_the_selection_is_sent_and_replaced
    ToggleTest.test_the_answer_is_pasted_without_a_selection)
