# The pages as WebKitGTK draws them in the real program: the island's pill at
# each stage, read from the window's pixels, and the main sign-in screen with
# its fonts. Screenshots go to test-results/webkit_pages in the build tree.
if(TARGET oryn AND ORYN_DEV_BUILD AND TARGET oryn-dev-service)
  foreach(case
      WebKitPagesTest.test_loads_from_the_embedded_files_and_starts_invisible
      WebKitPagesTest.test_nothing_moves_while_idle
      WebKitPagesTest.test_the_shortcut_signed_out_shows_the_error_pill
      WebKitPagesTest.test_a_dictation_shows_listening_thinking_and_done
      MainPageTest.test_the_sign_in_screen_renders_with_its_fonts_and_accents)
    string(REGEX REPLACE "^[A-Za-z]+\\." "" short ${case})
    add_test(NAME e2e.webkit_pages.${short}
             COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/webkit_pages_test.py ${case}
             WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
    set_tests_properties(e2e.webkit_pages.${short} PROPERTIES LABELS e2e TIMEOUT 120 RUN_SERIAL TRUE
      ENVIRONMENT "ORYN_TEST_BINARY=$<TARGET_FILE:oryn>;ORYN_TEST_APP_ID=${ORYN_APP_ID};ORYN_TEST_SERVICE_URL=${ORYN_SERVICE_URL};ORYN_TEST_DEV_SERVICE=$<TARGET_FILE:oryn-dev-service>;ORYN_TEST_SCREENSHOTS=${CMAKE_BINARY_DIR}/test-results/webkit_pages")
  endforeach()
endif()
