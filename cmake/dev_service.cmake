# The local development service (tools/dev-service) as a build sees it: its
# fixed loopback port and origin, the test CA that signs its certificate, the
# test key that signs its demo release, and the program that stands in for the
# desktop's installer. Included by the top CMakeLists.txt (for ORYN_DEV_BUILD)
# and by cmake/test-build.cmake (the tests' build), so the values live here once.
set(ORYN_DEV_SERVICE_PORT 47443)
set(ORYN_DEV_SERVICE_URL "https://localhost:${ORYN_DEV_SERVICE_PORT}")
get_filename_component(oryn_dev_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(ORYN_DEV_SERVICE_CA "${oryn_dev_root}/tools/dev-service/certs/ca.pem")
set(ORYN_DEV_OPENER "${oryn_dev_root}/tools/dev-service/dev-opener.sh")
execute_process(COMMAND base64 -w0 "${oryn_dev_root}/tests/fixtures/update/test-key.pub"
  OUTPUT_VARIABLE ORYN_DEV_UPDATE_PUBKEY OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
unset(oryn_dev_root)
