# The page files built into the program are named once, in
# frontend/scripts/page-files.json: the page build names its output after it,
# embed_assets.cmake compresses exactly those files, and the program's own
# table of expected paths is generated from it here.

# Sets out_var to the list of paths (relative to the page build's output).
function(oryn_read_page_files list_file out_var)
  file(READ ${list_file} text)
  string(JSON count LENGTH "${text}")
  set(paths "")
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
      string(JSON path GET "${text}" ${i})
      list(APPEND paths ${path})
    endforeach()
  endif()
  set(${out_var} ${paths} PARENT_SCOPE)
endfunction()

# Writes a C++ header holding the request paths as oryn::asset_paths.
function(oryn_write_page_files_header list_file header)
  oryn_read_page_files(${list_file} paths)
  list(LENGTH paths count)
  set(entries "")
  foreach(path ${paths})
    string(APPEND entries "    \"/${path}\",\n")
  endforeach()
  set(text "// Generated from frontend/scripts/page-files.json by cmake/page_files.cmake; do not edit.\n")
  string(APPEND text "#pragma once\n\n#include <array>\n#include <string_view>\n\nnamespace oryn {\n\n")
  string(APPEND text "// The request paths of the page files built into the program.\n")
  string(APPEND text "inline constexpr std::array<std::string_view, ${count}> asset_paths {\n${entries}};\n\n}\n")
  file(CONFIGURE OUTPUT ${header} CONTENT "${text}" @ONLY)
endfunction()
