# Whole dictations: the trigger held over speech in the virtual microphone, the
# upload at the development service and the answer pasted into another client.
if(TARGET oryn AND ORYN_DEV_BUILD AND TARGET oryn-dev-service)
  foreach(case
      test_a_held_shortcut_dictates_into_the_focused_field
      test_signed_out_a_press_shows_the_error_and_opens_main
      test_a_service_failure_shows_the_error_and_stores_nothing
      test_a_solo_key_dictation
      test_the_selection_is_sent_and_the_clipboard_given_back)
    add_test(NAME e2e.dictation.${case}
             COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/dictation_test.py DictationTest.${case}
             WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
    set_tests_properties(e2e.dictation.${case} PROPERTIES LABELS e2e TIMEOUT 120 RUN_SERIAL TRUE
      ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1;ORYN_TEST_BINARY=$<TARGET_FILE:oryn>;ORYN_TEST_APP_ID=${ORYN_APP_ID};ORYN_TEST_SERVICE_URL=${ORYN_SERVICE_URL};ORYN_TEST_DEV_SERVICE=$<TARGET_FILE:oryn-dev-service>")
  endforeach()
endif()
