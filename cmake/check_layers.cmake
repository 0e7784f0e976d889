cmake_minimum_required(VERSION 3.25)
# Refuses an include that reaches up the layers: each folder of src/ may
# include only its own headers and those of the layers below it, and only the
# Linux layer may include the system's desktop, sound, secret or network
# headers. Run as a test: cmake -DSOURCE_DIR=<src> -P check_layers.cmake
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/layers.cmake)

set(system_headers_of_the_linux_layer
  "gtk/" "gdk/" "webkit2/" "jsc/" "libsoup/" "X11/" "pulse/" "libsecret/" "curl/" "libayatana-appindicator/"
  "glib" "gio/" "openssl/" "brotli/")

set(refused "")
foreach(layer IN LISTS oryn_layers)
  string(REPLACE "/" "_" key "${layer}")
  set(allowed ${allowed_${key}})
  list(JOIN allowed " " allowed_text)
  file(GLOB files ${SOURCE_DIR}/${layer}/*.cpp ${SOURCE_DIR}/${layer}/*.hpp)
  foreach(file IN LISTS files)
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line IN LISTS includes)
      if(line MATCHES "#[ \t]*include[ \t]*\"([a-z_]+(/linux)?)/")
        set(target "${CMAKE_MATCH_1}")
        if(NOT target IN_LIST allowed)
          list(APPEND refused "${file}: ${line} (${layer} may include ${allowed_text})")
        endif()
      elseif(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>" AND NOT layer STREQUAL "platform/linux")
        set(header "${CMAKE_MATCH_1}")
        foreach(prefix IN LISTS system_headers_of_the_linux_layer)
          string(FIND "${header}" "${prefix}" at)
          if(at EQUAL 0)
            list(APPEND refused "${file}: ${line} (only platform/linux includes system headers of this kind)")
          endif()
        endforeach()
      endif()
    endforeach()
  endforeach()
endforeach()

if(refused)
  list(JOIN refused "\n" text)
  message(FATAL_ERROR "includes across the layers:\n${text}")
endif()
message(STATUS "every include stays within its layer")
