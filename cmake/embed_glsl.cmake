# Writes a header with each GLSL file as an inline constexpr std::string_view
# in namespace kesp::glsl, named after the file with the dot as underscore
# (sphere_draw_to_screen.vert -> sphere_draw_to_screen_vert).
# Run as: cmake -DOUTPUT=<header> -DINPUTS=<file;file;...> -P embed_glsl.cmake
if(NOT OUTPUT OR NOT INPUTS)
  message(FATAL_ERROR "embed_glsl.cmake needs OUTPUT and INPUTS")
endif()

set(delimiter "kesp_glsl")
set(text "// Generated from the GLSL files in shaders/; edit those, not this.\n")
string(APPEND text "#pragma once\n\n#include <string_view>\n\nnamespace kesp::glsl {\n")
foreach(input IN LISTS INPUTS)
  file(READ "${input}" source)
  string(FIND "${source}" ")${delimiter}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${input} contains the raw string delimiter )${delimiter}\"")
  endif()
  get_filename_component(name "${input}" NAME)
  string(REPLACE "." "_" name "${name}")
  string(APPEND text "\ninline constexpr std::string_view ${name} = R\"${delimiter}(${source})${delimiter}\";\n")
endforeach()
string(APPEND text "\n}  // namespace kesp::glsl\n")

# Leave an unchanged header alone so dependants do not rebuild.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
  if(previous STREQUAL text)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${text}")
