# Slow calls against tools/dev-service do not hold up other commands or a
# dictation. Needs a build against the dev service (ORYN_AGAINST_DEV_SERVICE): the
# transport trusts the dev service's CA only there.
if(TARGET oryn-dev-service AND TARGET oryn_platform_linux AND ORYN_AGAINST_DEV_SERVICE)
  add_executable(integration_isolation ${CMAKE_CURRENT_LIST_DIR}/isolation_test.cpp)
  target_include_directories(integration_isolation PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(integration_isolation PRIVATE oryn_ui oryn_platform_linux
    nlohmann_json::nlohmann_json GTest::gtest GTest::gtest_main)
  target_compile_definitions(integration_isolation PRIVATE ORYN_DEV_SERVICE_EXE="${ORYN_DEV_SERVICE_EXE}")
  add_dependencies(integration_isolation oryn-dev-service)
  gtest_discover_tests(integration_isolation TEST_PREFIX "integration.isolation."
    PROPERTIES LABELS integration TIMEOUT 180 DISCOVERY_TIMEOUT 30)
endif()
