# Floors: one static library per folder of src/ and per room of engine/, each naming the floors
# it uses. A floor compiles against an include root of its own (build/floors/<name>/) that holds
# links to its own folder and to the folders of the floors below it, and nothing else: a header
# of a floor above is not found. Each floor is also linked once as a shared object with
# --no-undefined against what it names, so a call into a floor above fails the build.

set(KL_FLOORS_ROOT ${CMAKE_BINARY_DIR}/floors)

# Every file below `dir` of the given kinds, recursively.
function(kl_glob out dir)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.c)
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Shader files are compiled into the library that uses them: each folder becomes one
# generated source holding its files as (name, text) pairs behind `function`.
function(kl_embed_shaders out dir function)
  file(GLOB files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.shader ${CMAKE_SOURCE_DIR}/${dir}/*.glsl)
  # An edited shader file re-runs the configure step, which regenerates the source.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${files})
  set(generated ${CMAKE_BINARY_DIR}/generated/${function}.cpp)
  set(body "// Generated from ${dir}/*.shader; edit those files.\n#include <map>\n#include <string>\n")
  string(APPEND body "const std::map<std::string, std::string>& ${function}() {\n  static const std::map<std::string, std::string> files = {\n")
  foreach(f ${files})
    get_filename_component(name ${f} NAME)
    file(READ ${f} text)
    string(APPEND body "    {\"${name}\", R\"klshader(${text})klshader\"},\n")
  endforeach()
  string(APPEND body "  };\n  return files;\n}\n")
  file(CONFIGURE OUTPUT ${generated} CONTENT "${body}" @ONLY)
  set(${out} ${generated} PARENT_SCOPE)
endfunction()

# kl_floor(<name> DIR <folder> [AS <include path>] [EXCLUDE <subfolders...>]
#          [USES <floors...>] [PUBLIC <libraries...>] [PRIVATE <libraries...>]
#          [SHADERS <folder> <function>])
# The folder is included as <include path> (by default its path below src/, or the folder itself).
function(kl_floor name)
  cmake_parse_arguments(F "" "DIR;AS" "EXCLUDE;USES;PUBLIC;PRIVATE;SHADERS" ${ARGN})
  if(NOT F_AS)
    string(REGEX REPLACE "^src/" "" F_AS ${F_DIR})
  endif()
  kl_glob(sources ${F_DIR})
  foreach(sub ${F_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/${F_DIR}/${sub}/")
  endforeach()
  if(F_SHADERS)
    list(GET F_SHADERS 0 shader_dir)
    list(GET F_SHADERS 1 shader_fn)
    kl_embed_shaders(shader_source ${shader_dir} ${shader_fn})
    list(APPEND sources ${shader_source})
  endif()
  set(target kl_${name})
  add_library(${target} STATIC ${sources})
  target_compile_options(${target} PRIVATE ${KL_WARNINGS})

  # The folders this floor sees: its own and those of every floor below it.
  set(paths "${F_AS}=${CMAKE_SOURCE_DIR}/${F_DIR}")
  foreach(used ${F_USES})
    get_property(below GLOBAL PROPERTY KL_FLOOR_PATHS_${used})
    if(NOT below)
      message(FATAL_ERROR "floor ${name} uses ${used}, which is not defined (yet): floors are listed bottom up")
    endif()
    list(APPEND paths ${below})
  endforeach()
  list(REMOVE_DUPLICATES paths)
  set_property(GLOBAL PROPERTY KL_FLOOR_PATHS_${name} ${paths})

  set(root ${KL_FLOORS_ROOT}/${name})
  file(REMOVE_RECURSE ${root})
  foreach(entry ${paths})
    string(REPLACE "=" ";" pair ${entry})
    list(GET pair 0 as)
    list(GET pair 1 folder)
    get_filename_component(parent ${root}/${as} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${folder} ${root}/${as} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC ${root})

  list(TRANSFORM F_USES PREPEND kl_ OUTPUT_VARIABLE used_targets)
  target_link_libraries(${target} PUBLIC ${used_targets} ${F_PUBLIC} PRIVATE ${F_PRIVATE})

  # The link check: the whole floor as one shared object that must resolve every symbol from
  # what it names. Left out of sanitizer and fuzz builds, whose runtimes resolve at load time.
  if(NOT KL_SANITIZE AND NOT KL_FUZZ)
    set(stub ${CMAKE_BINARY_DIR}/generated/floor_check.cpp)
    if(NOT EXISTS ${stub})
      file(WRITE ${stub} "// A floor's link check needs one source of its own.\n")
    endif()
    add_library(${target}_links SHARED ${stub})
    target_link_libraries(${target}_links PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${target}>")
    target_link_options(${target}_links PRIVATE -Wl,--no-undefined)
    set_target_properties(${target}_links PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${KL_FLOORS_ROOT}/checks)
  endif()
endfunction()
