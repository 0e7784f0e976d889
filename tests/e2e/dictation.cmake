# Whole dictations: the trigger held over speech in the virtual microphone, the
# upload at the development service and the answer pasted into another client.
oryn_e2e_tests(dictation dictation_test.py TIMEOUT 120
  NEEDS_SERVICE
  CASES
    DictationTest.test_a_held_shortcut_dictates_into_the_focused_field
    DictationTest.test_signed_out_a_press_shows_the_error_and_opens_main
    DictationTest.test_a_service_failure_shows_the_error_and_stores_nothing
    DictationTest.test_a_solo_key_dictation
    DictationTest.test_the_selection_is_sent_and_the_clipboard_given_back)
