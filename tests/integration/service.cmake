# The service client over the real HTTPS transport against tools/dev-service,
# and the session token in a real Secret Service. Both need a build against the
# dev service (ORYN_AGAINST_DEV_SERVICE): the transport trusts its CA only there.
if(TARGET oryn-dev-service AND TARGET oryn_platform_linux AND ORYN_AGAINST_DEV_SERVICE)
  foreach(name service_transport secret_service)
    if(NOT EXISTS ${CMAKE_CURRENT_LIST_DIR}/${name}_test.cpp)
      continue()
    endif()
    add_executable(integration_${name} ${CMAKE_CURRENT_LIST_DIR}/${name}_test.cpp)
    target_include_directories(integration_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(integration_${name} PRIVATE oryn_service oryn_platform_linux
      nlohmann_json::nlohmann_json GTest::gtest GTest::gtest_main)
    target_compile_definitions(integration_${name} PRIVATE
      ORYN_DEV_SERVICE_EXE="${ORYN_DEV_SERVICE_EXE}" ORYN_DEV_SERVICE_CERTS="${ORYN_DEV_SERVICE_CERTS}")
    add_dependencies(integration_${name} oryn-dev-service)
    gtest_discover_tests(integration_${name} TEST_PREFIX "integration.${name}."
      PROPERTIES LABELS integration TIMEOUT 60 DISCOVERY_TIMEOUT 30)
  endforeach()
  # It reads the built-in trust set, whose header speaks OpenSSL's types.
  if(TARGET integration_service_transport)
    find_package(OpenSSL 3 REQUIRED)
    target_link_libraries(integration_service_transport PRIVATE OpenSSL::Crypto)
  endif()
endif()
