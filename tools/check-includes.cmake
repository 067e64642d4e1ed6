# Fails when a source file includes a header of a layer above its own.
#   cmake -DSOURCE_DIR=<project>/src -P tools/check-includes.cmake
#
# The layers, lowest first. A folder may include its own headers and those of
# lower ranks; folders of one rank (the panes, and the tray beside them) never
# include each other. docs/architecture.md describes each layer.
set(layers
  "model:0"
  "providers:1"
  "engine:2"
  "update:3"
  "ui/kit:4"
  "ui/frame:5"
  "ui/panes/dashboard:6"
  "ui/panes/atrisk:6"
  "ui/panes/achievements:6"
  "ui/panes/settings:6"
  "ui/panes/update:6"
  "tray:6"
  "app:7")

if(NOT SOURCE_DIR)
  get_filename_component(SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/../src" ABSOLUTE)
endif()

# Sets <out_folder> and <out_rank> to the layer that holds <path> (a path
# relative to src/), the longest folder that matches; empty when none does.
function(layer_of path out_folder out_rank)
  set(best "")
  set(best_rank "")
  foreach(entry ${layers})
    string(REPLACE ":" ";" parts "${entry}")
    list(GET parts 0 folder)
    list(GET parts 1 rank)
    string(LENGTH "${folder}" length)
    string(LENGTH "${best}" best_length)
    if(path MATCHES "^${folder}/" AND length GREATER best_length)
      set(best "${folder}")
      set(best_rank "${rank}")
    endif()
  endforeach()
  set(${out_folder} "${best}" PARENT_SCOPE)
  set(${out_rank} "${best_rank}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
list(SORT sources)
set(faults 0)
set(checked 0)
foreach(source ${sources})
  layer_of("${source}" folder rank)
  if(folder STREQUAL "")
    message(SEND_ERROR "src/${source}: its folder is in no layer of tools/check-includes.cmake")
    math(EXPR faults "${faults} + 1")
    continue()
  endif()
  file(STRINGS "${SOURCE_DIR}/${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" header "${line}")
    math(EXPR checked "${checked} + 1")
    # A bare name is a header beside the file itself.
    layer_of("${header}" target target_rank)
    if(target STREQUAL "" OR target STREQUAL folder)
      continue()
    endif()
    if(NOT target_rank LESS rank)
      message(SEND_ERROR "src/${source}: includes \"${header}\": ${target} is not below ${folder}")
      math(EXPR faults "${faults} + 1")
    endif()
  endforeach()
endforeach()

if(faults GREATER 0)
  message(FATAL_ERROR "${faults} file(s) or include(s) against the layers")
endif()
message(STATUS "${checked} includes of ${SOURCE_DIR} keep to the layers")
