# The update flow of a development build against the dev service's demo release.
if(TARGET oryn AND ORYN_DEV_BUILD AND TARGET oryn-dev-service)
  foreach(case
      test_the_check_finds_the_demo_release
      test_the_install_hands_the_verified_package_to_the_opener_and_ends)
    add_test(NAME e2e.update.${case}
             COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/update_test.py UpdateTest.${case}
             WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
    set_tests_properties(e2e.update.${case} PROPERTIES LABELS e2e TIMEOUT 120
      ENVIRONMENT "ORYN_TEST_BINARY=$<TARGET_FILE:oryn>;ORYN_TEST_APP_ID=${ORYN_APP_ID};ORYN_TEST_SERVICE_URL=${ORYN_SERVICE_URL};ORYN_TEST_DEV_SERVICE=$<TARGET_FILE:oryn-dev-service>")
  endforeach()
endif()
