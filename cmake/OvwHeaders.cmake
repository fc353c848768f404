# Include directories that follow the layers. Headers are included by their
# path from the top of the tree ("common/files.h"), yet no target sees the
# whole tree: each one gets a folder of its own in the build tree that holds
# links to the headers of its own source folder, under that path, and passes
# it on to what links it. A file that includes a header of a library its
# target does not link, a layer above it among them, does not compile.

# The links of one target's headers, made again at every configure; a header
# added to the folder makes the build configure again.
function(ovw_stage_headers target)
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "UTILITY" OR type STREQUAL "GLOBAL_TARGET")
    return()
  endif()
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${dir})
  set(stage ${PROJECT_BINARY_DIR}/include/${target})
  file(REMOVE_RECURSE ${stage})
  file(MAKE_DIRECTORY ${stage}/${rel})
  file(GLOB headers CONFIGURE_DEPENDS ${dir}/*.h)
  foreach(header IN LISTS headers)
    get_filename_component(name ${header} NAME)
    file(CREATE_LINK ${header} ${stage}/${rel}/${name} SYMBOLIC)
  endforeach()
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${stage})
  elseif(type STREQUAL "EXECUTABLE" OR type STREQUAL "MODULE_LIBRARY")
    target_include_directories(${target} PRIVATE ${stage})
  else()
    target_include_directories(${target} PUBLIC ${stage})
  endif()
endfunction()

# Every target defined in the folder and the folders below it.
function(ovw_stage_all_headers folder)
  get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    ovw_stage_headers(${target})
  endforeach()
  get_property(children DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(child IN LISTS children)
    ovw_stage_all_headers(${child})
  endforeach()
endfunction()
