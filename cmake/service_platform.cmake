# The Linux side of the service client and the session token, included from
# src/platform/linux/CMakeLists.txt: libcurl, libsecret, and the trust set that
# the service client embeds (Debian's public roots plus ORYN_EXTRA_CA).
pkg_check_modules(LIBCURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
target_link_libraries(oryn_platform_linux PUBLIC PkgConfig::LIBCURL PkgConfig::LIBSECRET)

set(ORYN_PUBLIC_ROOTS /etc/ssl/certs/ca-certificates.crt)
file(READ ${ORYN_PUBLIC_ROOTS} oryn_trust_text)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ORYN_PUBLIC_ROOTS})
if(NOT ORYN_EXTRA_CA STREQUAL "")
  if(EXISTS ${ORYN_EXTRA_CA})
    file(READ ${ORYN_EXTRA_CA} oryn_extra_text)
    string(APPEND oryn_trust_text "\n${oryn_extra_text}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ORYN_EXTRA_CA})
  else()
    message(WARNING "ORYN_EXTRA_CA ${ORYN_EXTRA_CA} does not exist (run scripts/setup); it is not trusted")
  endif()
endif()
set(oryn_trust_bundle ${CMAKE_CURRENT_BINARY_DIR}/generated/trust_bundle.pem)
file(WRITE ${oryn_trust_bundle}.new "${oryn_trust_text}")
file(COPY_FILE ${oryn_trust_bundle}.new ${oryn_trust_bundle} ONLY_IF_DIFFERENT)
file(REMOVE ${oryn_trust_bundle}.new)
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/trust_bundle.cpp PROPERTIES
  OBJECT_DEPENDS ${oryn_trust_bundle}
  COMPILE_DEFINITIONS ORYN_TRUST_BUNDLE="${oryn_trust_bundle}")
