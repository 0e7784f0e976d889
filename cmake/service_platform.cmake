# The Linux side of the service client and the session token, included from
# src/platform/linux/CMakeLists.txt: libcurl, libsecret, and the trust set that
# the service client embeds (Debian's public roots plus ORYN_EXTRA_CA). OpenSSL
# is libcurl's own TLS library here: the transport hands it one parsed trust
# store shared by every connection.
pkg_check_modules(LIBCURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
find_package(OpenSSL 3 REQUIRED)
target_link_libraries(oryn_platform_linux PRIVATE PkgConfig::LIBCURL PkgConfig::LIBSECRET OpenSSL::SSL OpenSSL::Crypto)

# The public roots come from Debian's Mozilla set itself, less the ones that
# /etc/ca-certificates.conf deselects: /etc/ssl/certs/ca-certificates.crt also
# holds whatever local CAs the build machine added, which no build may trust.
set(ORYN_PUBLIC_ROOTS /usr/share/ca-certificates/mozilla)
file(GLOB oryn_public_roots CONFIGURE_DEPENDS ${ORYN_PUBLIC_ROOTS}/*.crt)
if(EXISTS /etc/ca-certificates.conf)
  file(STRINGS /etc/ca-certificates.conf oryn_deselected_roots REGEX "^!mozilla/")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS /etc/ca-certificates.conf)
  foreach(line IN LISTS oryn_deselected_roots)
    string(SUBSTRING "${line}" 1 -1 name)
    list(REMOVE_ITEM oryn_public_roots /usr/share/ca-certificates/${name})
  endforeach()
endif()
if(NOT oryn_public_roots)
  message(FATAL_ERROR "no public root certificates in ${ORYN_PUBLIC_ROOTS} (install ca-certificates)")
endif()
list(SORT oryn_public_roots)
set(oryn_trust_text "")
set(oryn_extra_trust_text "")
foreach(root IN LISTS oryn_public_roots)
  file(READ ${root} oryn_root_text)
  string(APPEND oryn_trust_text "${oryn_root_text}\n")
endforeach()
if(NOT ORYN_EXTRA_CA STREQUAL "")
  if(EXISTS ${ORYN_EXTRA_CA})
    file(READ ${ORYN_EXTRA_CA} oryn_extra_trust_text)
    string(APPEND oryn_trust_text "\n${oryn_extra_trust_text}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ORYN_EXTRA_CA})
  else()
    message(WARNING "ORYN_EXTRA_CA ${ORYN_EXTRA_CA} does not exist (run scripts/setup); it is not trusted")
  endif()
endif()
set(oryn_trust_bundle ${CMAKE_CURRENT_BINARY_DIR}/generated/trust_bundle.pem)
file(WRITE ${oryn_trust_bundle}.new "${oryn_trust_text}")
file(COPY_FILE ${oryn_trust_bundle}.new ${oryn_trust_bundle} ONLY_IF_DIFFERENT)
file(REMOVE ${oryn_trust_bundle}.new)
# The extra CA alone as well: the updater adds it to the system's trust store.
set(oryn_extra_trust ${CMAKE_CURRENT_BINARY_DIR}/generated/extra_trust.pem)
file(WRITE ${oryn_extra_trust}.new "${oryn_extra_trust_text}")
file(COPY_FILE ${oryn_extra_trust}.new ${oryn_extra_trust} ONLY_IF_DIFFERENT)
file(REMOVE ${oryn_extra_trust}.new)
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/trust_bundle.cpp PROPERTIES
  OBJECT_DEPENDS "${oryn_trust_bundle};${oryn_extra_trust}"
  COMPILE_DEFINITIONS "ORYN_TRUST_BUNDLE=\"${oryn_trust_bundle}\";ORYN_EXTRA_TRUST=\"${oryn_extra_trust}\"")
