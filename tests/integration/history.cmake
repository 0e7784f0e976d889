# History store and history query against real processes and the dev service.
add_executable(history_insert_loop ${CMAKE_CURRENT_LIST_DIR}/history_insert_loop.cpp)
target_link_libraries(history_insert_loop PRIVATE oryn_service)

add_executable(integration_history_crash ${CMAKE_CURRENT_LIST_DIR}/history_crash_test.cpp)
target_include_directories(integration_history_crash PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(integration_history_crash PRIVATE oryn_service GTest::gtest GTest::gtest_main)
target_compile_definitions(integration_history_crash PRIVATE
  ORYN_HISTORY_INSERT_LOOP="$<TARGET_FILE:history_insert_loop>")
add_dependencies(integration_history_crash history_insert_loop)
add_test(NAME integration.history.crash_safety COMMAND integration_history_crash)
set_tests_properties(integration.history.crash_safety PROPERTIES LABELS integration TIMEOUT 60)

if(TARGET oryn-dev-service AND TARGET oryn_platform_linux)
  add_executable(integration_history_service ${CMAKE_CURRENT_LIST_DIR}/history_service_test.cpp)
  target_include_directories(integration_history_service PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(integration_history_service PRIVATE oryn_service oryn_platform_linux
    nlohmann_json::nlohmann_json GTest::gtest GTest::gtest_main)
  target_compile_definitions(integration_history_service PRIVATE ORYN_DEV_SERVICE_EXE="${ORYN_DEV_SERVICE_EXE}")
  add_dependencies(integration_history_service oryn-dev-service)
  add_test(NAME integration.history.service COMMAND integration_history_service)
  set_tests_properties(integration.history.service PROPERTIES LABELS integration TIMEOUT 120)
endif()
