# The update commands against tools/dev-service, with a CPack-built package
# signed by the minisign tool with the test keys of tests/fixtures/update. Needs
# a build against the dev service (ORYN_AGAINST_DEV_SERVICE): the probe reaches
# it through the build's own trust set, which holds the test CA only there.
find_program(ORYN_MINISIGN minisign)

# The updater's own bounds and trust over the real transport; no package build.
if(TARGET oryn-dev-service AND TARGET oryn_platform_linux AND TARGET oryn_update AND ORYN_AGAINST_DEV_SERVICE)
  add_executable(integration_update_transport ${CMAKE_CURRENT_LIST_DIR}/update_transport_test.cpp)
  target_include_directories(integration_update_transport PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(integration_update_transport PRIVATE oryn_update oryn_platform_linux
    nlohmann_json::nlohmann_json GTest::gtest GTest::gtest_main)
  target_compile_definitions(integration_update_transport PRIVATE
    ORYN_DEV_SERVICE_EXE="${ORYN_DEV_SERVICE_EXE}"
    ORYN_UPDATE_TEST_KEYS="${PROJECT_SOURCE_DIR}/tests/fixtures/update")
  add_dependencies(integration_update_transport oryn-dev-service)
  gtest_discover_tests(integration_update_transport TEST_PREFIX "integration.update_transport."
    PROPERTIES LABELS integration TIMEOUT 120 DISCOVERY_TIMEOUT 30)
endif()
if(TARGET oryn-dev-service AND TARGET oryn_platform_linux AND TARGET oryn_update AND ORYN_AGAINST_DEV_SERVICE
   AND ORYN_MINISIGN)
  set(update_packages ${CMAKE_CURRENT_BINARY_DIR}/update-packages)
  set(update_keys ${PROJECT_SOURCE_DIR}/tests/fixtures/update)

  add_executable(integration_update_probe ${CMAKE_CURRENT_LIST_DIR}/update_probe.cpp)
  target_link_libraries(integration_update_probe PRIVATE oryn_update oryn_app oryn_platform_linux)
  target_compile_definitions(integration_update_probe PRIVATE
    ORYN_UPDATE_TEST_OPENER="${CMAKE_CURRENT_LIST_DIR}/update_test_opener.sh")

  add_executable(integration_update_service ${CMAKE_CURRENT_LIST_DIR}/update_service_test.cpp)
  target_include_directories(integration_update_service PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(integration_update_service PRIVATE oryn_core nlohmann_json::nlohmann_json GTest::gtest GTest::gtest_main)
  target_compile_definitions(integration_update_service PRIVATE
    ORYN_DEV_SERVICE_EXE="${ORYN_DEV_SERVICE_EXE}"
    ORYN_UPDATE_PROBE="$<TARGET_FILE:integration_update_probe>"
    ORYN_UPDATE_TEST_PACKAGES="${update_packages}"
    ORYN_UPDATE_TEST_KEYS="${update_keys}"
    ORYN_UPDATE_TEST_OPENER="${CMAKE_CURRENT_LIST_DIR}/update_test_opener.sh")
  add_dependencies(integration_update_service oryn-dev-service integration_update_probe)

  add_executable(integration_update_opener ${CMAKE_CURRENT_LIST_DIR}/update_opener_test.cpp)
  target_include_directories(integration_update_opener PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(integration_update_opener PRIVATE oryn_platform_linux GTest::gtest GTest::gtest_main)
  target_compile_definitions(integration_update_opener PRIVATE
    ORYN_UPDATE_TEST_PACKAGES="${update_packages}"
    ORYN_UPDATE_TEST_OPENER="${CMAKE_CURRENT_LIST_DIR}/update_test_opener.sh")
  add_executable(integration_update_dbus_opener ${CMAKE_CURRENT_LIST_DIR}/update_dbus_opener_test.cpp)
  target_include_directories(integration_update_dbus_opener PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(integration_update_dbus_opener PRIVATE oryn_platform_linux GTest::gtest GTest::gtest_main)
  target_compile_definitions(integration_update_dbus_opener PRIVATE
    ORYN_DBUS_INSTALLER="${CMAKE_CURRENT_LIST_DIR}/update_dbus_installer.py")
  gtest_discover_tests(integration_update_dbus_opener TEST_PREFIX "integration.update."
    PROPERTIES LABELS integration TIMEOUT 120 DISCOVERY_TIMEOUT 30)

  gtest_discover_tests(integration_update_opener TEST_PREFIX "integration.update."
    PROPERTIES LABELS integration TIMEOUT 60 FIXTURES_REQUIRED oryn_update_packages
    DISCOVERY_TIMEOUT 30)

  # The package is the real one: CPack over this build tree (so the program
  # itself must be built), signed at test time.
  add_test(NAME integration.update.package
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/update_packages.sh ${CMAKE_CPACK_COMMAND} ${CMAKE_BINARY_DIR}
            ${update_packages} ${update_keys})
  set_tests_properties(integration.update.package PROPERTIES
    LABELS integration TIMEOUT 300 FIXTURES_SETUP oryn_update_packages)
  gtest_discover_tests(integration_update_service TEST_PREFIX "integration.update."
    PROPERTIES LABELS integration TIMEOUT 120 FIXTURES_REQUIRED oryn_update_packages
    DISCOVERY_TIMEOUT 30)
endif()
