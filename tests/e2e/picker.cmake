# The shortcut picker in the real program, driven by real X key events.
oryn_e2e_tests(picker picker_test.py TIMEOUT 180
  CASES
    ShortcutPickerTest.test_keys_pressed_on_the_keyboard_are_saved
    ShortcutPickerTest.test_a_lone_modifier_or_letter_keeps_recording_and_escape_ends_it)
