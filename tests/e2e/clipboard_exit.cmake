# The clipboard when the program ends: the text it holds is handed to the
# desktop's clipboard manager (one of the test's own) on every way out, and
# the program ends all the same when no manager runs or one never answers.
oryn_e2e_tests(clipboard_exit clipboard_exit_test.py TIMEOUT 240
  CASES
    ClipboardExitTest.test_copied_text_outlives_the_program
    ClipboardExitTest.test_a_dictated_answer_outlives_the_program
    ClipboardExitTest.test_the_update_hand_off_hands_the_clipboard_over
    ClipboardExitTest.test_without_a_manager_the_program_still_ends)
