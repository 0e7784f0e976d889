# Toggle mode with chord triggers: the copy and paste after a stopping press,
# tapped or held, reach the other client.
if(TARGET oryn AND ORYN_DEV_BUILD AND TARGET oryn-dev-service)
  foreach(case
      test_the_selection_is_sent_and_replaced
      test_the_answer_is_pasted_without_a_selection)
    add_test(NAME e2e.toggle.${case}
             COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/toggle_test.py ToggleTest.${case}
             WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
    set_tests_properties(e2e.toggle.${case} PROPERTIES LABELS e2e TIMEOUT 300 RUN_SERIAL TRUE
      ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1;ORYN_TEST_BINARY=$<TARGET_FILE:oryn>;ORYN_TEST_APP_ID=${ORYN_APP_ID};ORYN_TEST_SERVICE_URL=${ORYN_SERVICE_URL};ORYN_TEST_DEV_SERVICE=$<TARGET_FILE:oryn-dev-service>")
  endforeach()
endif()
