# The island on the screen with and without a compositor (xcompmgr): nothing
# but the pill is ever drawn over the desktop.
if(TARGET oryn AND ORYN_DEV_BUILD)
  foreach(case
      IslandOnScreenTest.test_idle_island_draws_nothing
      IslandOnScreenTest.test_a_stage_shows_only_the_pill
      CompositedIslandOnScreenTest.test_idle_island_draws_nothing
      CompositedIslandOnScreenTest.test_a_stage_shows_only_the_pill
      CompositedIslandOnScreenTest.test_the_compositor_leaving_keeps_the_island_clean)
    string(REPLACE "CompositedIslandOnScreenTest." "composited." short ${case})
    string(REPLACE "IslandOnScreenTest." "plain." short ${short})
    add_test(NAME e2e.island_screen.${short}
             COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/island_screen_test.py ${case}
             WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
    set_tests_properties(e2e.island_screen.${short} PROPERTIES LABELS e2e TIMEOUT 180 RUN_SERIAL TRUE
      ENVIRONMENT "ORYN_TEST_BINARY=$<TARGET_FILE:oryn>;ORYN_TEST_APP_ID=${ORYN_APP_ID};ORYN_TEST_SCREENSHOTS=${CMAKE_BINARY_DIR}/test-results/island_screen")
  endforeach()
endif()
