# The microphone against a real PulseAudio server: run inside
# scripts/desktop-session, whose null sink "mic" feeds the default source
# "microphone", a source over its monitor (espeak-ng speaks into it through paplay).
if(TARGET oryn_dictation AND TARGET oryn_platform_linux)
  add_executable(integration_audio ${CMAKE_CURRENT_LIST_DIR}/audio_test.cpp)
  target_include_directories(integration_audio PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(integration_audio PRIVATE oryn_dictation oryn_platform_linux GTest::gtest GTest::gtest_main)
  gtest_discover_tests(integration_audio TEST_PREFIX "integration.audio." NO_PRETTY_VALUES
    PROPERTIES LABELS integration TIMEOUT 120 FIXTURES_REQUIRED oryn_desktop DISCOVERY_TIMEOUT 30)
endif()
