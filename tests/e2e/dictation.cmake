# Whole dictations: the trigger held over speech in the virtual microphone, the
# upload at the development service and the answer pasted into another client.
oryn_e2e_tests(dictation dictation_test.py TIMEOUT 120 NEEDS_SERVICE)
