# The build that the tests run, given to CMake as an initial cache:
#   scripts/build build-test -C cmake/test-build.cmake
# It is a package's build but for the options the tests need, and nothing
# else: the service URL and the extra CA of the local development service, its
# test key for update signatures, the stand-in of the installer, and the
# desktop tests' hook on the session bus (ORYN_TEST_HOOK, test builds only).
include(${CMAKE_CURRENT_LIST_DIR}/dev_service.cmake)
set(ORYN_SERVICE_URL "${ORYN_DEV_SERVICE_URL}" CACHE STRING "" FORCE)
set(ORYN_EXTRA_CA "${ORYN_DEV_SERVICE_CA}" CACHE FILEPATH "" FORCE)
set(ORYN_UPDATE_PUBKEY "${ORYN_DEV_UPDATE_PUBKEY}" CACHE STRING "" FORCE)
set(ORYN_TEST_OPENER "${ORYN_DEV_OPENER}" CACHE FILEPATH "" FORCE)
set(ORYN_TEST_HOOK ON CACHE BOOL "" FORCE)
# Forced, like the values above: a tree configured before as scripts/run's
# build (or with other values) becomes this build.
set(ORYN_DEV_BUILD OFF CACHE BOOL "" FORCE)
