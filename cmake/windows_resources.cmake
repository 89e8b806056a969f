# Windows only: resources of a program, made from windows/program.rc.in.
enable_language(RC)

# Gives `target` the Velmo icon, version information with `description`, and windows/`manifest`.
function(velmo_windows_resources target description manifest)
  set(VELMO_RC_NAME ${target})
  set(VELMO_RC_DESCRIPTION ${description})
  cmake_path(GET CMAKE_CURRENT_FUNCTION_LIST_DIR PARENT_PATH root)
  set(VELMO_RC_ICON ${root}/windows/velmo.ico)
  set(VELMO_RC_MANIFEST ${root}/windows/${manifest})
  set(rc ${CMAKE_BINARY_DIR}/windows/${target}.rc)
  configure_file(${root}/windows/program.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  # windres reports no dependencies: the icon and manifest are named here.
  set_property(SOURCE ${rc} TARGET_DIRECTORY ${target} APPEND PROPERTY OBJECT_DEPENDS
               ${VELMO_RC_ICON} ${VELMO_RC_MANIFEST})
endfunction()
