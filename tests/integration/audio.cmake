# The microphone against a real PulseAudio server: run inside
# scripts/desktop-session, whose null sink "mic" feeds the default source
# "microphone", a source over its monitor (espeak-ng speaks into it through paplay).
if(TARGET oryn_dictation)
  pkg_check_modules(ORYN_AUDIO_PULSE REQUIRED IMPORTED_TARGET libpulse)
  add_executable(integration_audio
    ${CMAKE_CURRENT_LIST_DIR}/audio_test.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/linux/pulse_audio_input.cpp)
  target_include_directories(integration_audio PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(integration_audio PRIVATE oryn_dictation PkgConfig::ORYN_AUDIO_PULSE
    GTest::gtest GTest::gtest_main)
  add_test(NAME integration.audio COMMAND integration_audio)
  set_tests_properties(integration.audio PROPERTIES LABELS integration TIMEOUT 120)
endif()
