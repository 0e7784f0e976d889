# The shortcut picker in the real program, driven by real X key events.
if(TARGET oryn AND ORYN_DEV_BUILD)
  foreach(case
      ShortcutPickerTest.test_keys_pressed_on_the_keyboard_are_saved
      ShortcutPickerTest.test_a_lone_modifier_or_letter_keeps_recording_and_escape_ends_it)
    string(REGEX REPLACE "^[A-Za-z]+\\." "" short ${case})
    add_test(NAME e2e.picker.${short}
             COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/picker_test.py ${case}
             WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
    set_tests_properties(e2e.picker.${short} PROPERTIES LABELS e2e TIMEOUT 180 RUN_SERIAL TRUE
      ENVIRONMENT "ORYN_TEST_BINARY=$<TARGET_FILE:oryn>;ORYN_TEST_APP_ID=${ORYN_APP_ID}")
  endforeach()
endif()
