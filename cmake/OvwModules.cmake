# ovw_loads_module(LOADER MODULE): LOADER finds MODULE through
# common/module_places.h. A program of the build tree loads the module built
# with it; an installed one loads the module installed at its place relative
# to the program's own folder.
function(ovw_loads_module loader module)
  file(RELATIVE_PATH from_bin "/${CMAKE_INSTALL_BINDIR}" "/${OVW_MODULE_DIR}")
  target_compile_definitions(${loader} PRIVATE
    OVW_MODULE_BUILT_AT="$<TARGET_FILE:${module}>"
    OVW_BUILD_TREE="${PROJECT_BINARY_DIR}"
    OVW_MODULE_INSTALLED_AT="${from_bin}")
  install(TARGETS ${module} LIBRARY DESTINATION ${OVW_MODULE_DIR} COMPONENT runtime)
  # Whatever links the loader gets the module built with it.
  add_dependencies(${loader} ${module})
endfunction()
