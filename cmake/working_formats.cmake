# The working formats that the model is built for.
#
# The library's main format is MAGSTATION_WORKING_FORMAT. An x86-64 build has
# the software format as well: a native computation that cannot tell which of
# two faults came first is run again in it (model/formats.hpp). Sources that
# depend on the format are compiled once for each; everything they define
# lives in the format's own inline namespace (numeric/arithmetic.hpp), so
# all of them sit in one program.
#
# Every build has the bounded format too: double arithmetic with a bound on
# its distance from the working format, which answers most stations and
# leaves the rest to an exact format (numeric/bounded.hpp).
set(MAGSTATION_EXTRA_FORMATS bounded)
if(MAGSTATION_WORKING_FORMAT STREQUAL "native")
  list(APPEND MAGSTATION_EXTRA_FORMATS software)
endif()

# magstation_format_library(<name> <format> <sources>...): a static library of
# the sources compiled for <format> (native, software or bounded), with the
# numeric and model layers' headers, for a format other than the main one: the layer's own target
# compiles the main format's.
function(magstation_format_library name format)
  add_library(${name} STATIC ${ARGN})
  # The numeric and model layers' include roots without their internals
  # targets, which bring the main format's definition.
  magstation_layer_root(numeric numeric_root)
  magstation_layer_root(model model_root)
  target_include_directories(${name} PRIVATE ${numeric_root} ${model_root})
  target_link_libraries(${name} PRIVATE magstation_public_headers)
  # The other formats are kept out of whole-program optimisation, which
  # would otherwise compile them again into every program's link: the
  # software one answers only the rare undecided computation, and the
  # bounded one calls its built-in functions, taking Bounded values in
  # registers, at a cost that inlining would not change much.
  set_target_properties(${name} PROPERTIES INTERPROCEDURAL_OPTIMIZATION OFF)
  if(format STREQUAL "software")
    target_compile_definitions(${name} PRIVATE MAGSTATION_SOFTWARE_FORMAT=1)
  elseif(format STREQUAL "bounded")
    target_compile_definitions(${name} PRIVATE MAGSTATION_BOUNDED_FORMAT=1)
  endif()
endfunction()
