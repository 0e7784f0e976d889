# The layers of src/, lowest first, and the project folders each one may use,
# itself included. cmake/check_layers.cmake holds the includes to it and
# oryn_check_layer_links() the libraries each layer's target links.
set(oryn_layers core platform platform/linux app service dictation update ui startup)
set(allowed_core core)
set(allowed_platform core platform)
set(allowed_platform_linux core platform platform/linux)
set(allowed_app core platform app)
set(allowed_service core platform app service)
set(allowed_dictation core platform app service dictation)
set(allowed_update core platform update)
set(allowed_ui core platform app service dictation update ui)
set(allowed_startup core platform platform/linux app service dictation update ui startup)


# Fails the configuration when a layer's library links a library of a layer it
# may not use. Called once every target exists.
function(oryn_check_layer_links)
  foreach(layer IN LISTS oryn_layers)
    string(REPLACE "/" "_" key "${layer}")
    if(NOT TARGET oryn_${key})
      continue()
    endif()
    get_target_property(links oryn_${key} LINK_LIBRARIES)
    foreach(link IN LISTS links)
      foreach(other IN LISTS oryn_layers)
        string(REPLACE "/" "_" other_key "${other}")
        if(link STREQUAL "oryn_${other_key}" AND NOT other IN_LIST allowed_${key})
          message(FATAL_ERROR "oryn_${key} links ${link}: ${layer} may use only ${allowed_${key}}")
        endif()
      endforeach()
    endforeach()
  endforeach()
endfunction()
