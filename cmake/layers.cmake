# The layers' internal headers, reachable only where a target says so.
#
# A layer's internal headers are included by their path from the source
# root ("numeric/arithmetic.hpp", "tools/table/rows.hpp"), but the source root
# itself is on no include path: each layer has an include root of its own in
# the build tree, holding a single symbolic link to the layer's folder, and an
# INTERFACE target magstation_<layer>_internals that carries that root. A
# target reaches the internals of the layers it names in magstation_reaches,
# its own among them, and no others: a wrong include fails to compile. The
# public headers (include/ and the generated ones) are reachable everywhere.

# The working format's definition, for the code that reads it: the numeric
# and model layers' headers, so whoever reaches either. The public headers
# do not depend on it. The other formats' libraries
# (magstation_format_library) define their own instead.
add_library(magstation_working_format INTERFACE)
if(MAGSTATION_WORKING_FORMAT STREQUAL "software")
  target_compile_definitions(magstation_working_format INTERFACE MAGSTATION_SOFTWARE_FORMAT=1)
endif()

# The public headers, for every target of the project.
add_library(magstation_public_headers INTERFACE)
target_include_directories(magstation_public_headers INTERFACE ${PROJECT_SOURCE_DIR}/include
                                                               ${PROJECT_BINARY_DIR}/include)

# magstation_layer_root(<folder> <variable>): the include root of the layer in
# <folder> (relative to the source root, such as numeric or tools/table).
function(magstation_layer_root folder variable)
  string(REPLACE "/" "_" id ${folder})
  set(${variable} ${PROJECT_BINARY_DIR}/layers/${id} PARENT_SCOPE)
endfunction()

# magstation_layer(<folder>): the include root and the internals target of the
# layer in <folder>.
function(magstation_layer folder)
  string(REPLACE "/" "_" id ${folder})
  magstation_layer_root(${folder} root)
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  add_library(magstation_${id}_internals INTERFACE)
  add_library(magstation::${id}_internals ALIAS magstation_${id}_internals)
  target_include_directories(magstation_${id}_internals INTERFACE ${root})
endfunction()

# tests/ is one too, for a test's helpers that another folder's tests
# include ("tests/model/reference.hpp").
foreach(folder numeric model dated text console dialogue capi python tools/common tools/table tools/grid tests)
  magstation_layer(${folder})
endforeach()
target_link_libraries(magstation_numeric_internals INTERFACE magstation_working_format)
target_link_libraries(magstation_model_internals INTERFACE magstation_working_format)
# A layer whose headers include another's brings that one's root along: the
# console's reports name the numeric layer's messages.
target_link_libraries(magstation_console_internals INTERFACE magstation_numeric_internals)

# magstation_reaches(<target> <folder>...): <target> includes the internal
# headers of the layers in these folders (its own layer's among them).
function(magstation_reaches target)
  foreach(folder ${ARGN})
    string(REPLACE "/" "_" id ${folder})
    if(NOT TARGET magstation_${id}_internals)
      message(FATAL_ERROR "magstation_reaches(${target}): no layer in the folder ${folder}")
    endif()
    target_link_libraries(${target} PRIVATE magstation_${id}_internals)
  endforeach()
endfunction()
