# Helpers that keep the per-folder libraries declarative: a library is every
# .cpp in its folders, created only once a folder has code.
set(ENGINE_LIBRARIES "" CACHE INTERNAL "")

# With ENGINE_UNITY_BUILD, a target's sources compile in unity batches: the
# engine's libraries, the fixtures and the test programs. File-local names
# must then be unique within the target.
# engine_unity(name [batch]): batch, sources per batch, ENGINE_UNITY_BATCH by default.
function(engine_unity name)
  if(ENGINE_UNITY_BUILD)
    set(batch ${ENGINE_UNITY_BATCH})
    if(ARGC GREATER 1)
      set(batch ${ARGV1})
    endif()
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
    # In a batch every source is an included file, so g++ takes a class that
    # holds a type of its source's anonymous namespace for one in a header.
    # Only the batches get the option: the other sources compile as in a
    # per-file build and share its compiler cache entries.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
    endif()
  endif()
endfunction()

function(engine_library name)
  cmake_parse_arguments(EL "" "" "EXCLUDE" ${ARGN})
  set(sources "")
  foreach(dir ${EL_UNPARSED_ARGUMENTS})
    file(GLOB found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp ${PROJECT_SOURCE_DIR}/${dir}/*.c)
    foreach(ex ${EL_EXCLUDE})
      list(FILTER found EXCLUDE REGEX "/${dir}/${ex}$")
    endforeach()
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  engine_unity(${name})
  set(ENGINE_LIBRARIES ${ENGINE_LIBRARIES} ${name} CACHE INTERNAL "")
endfunction()

# Subsystems call each other in both directions; one rescanned link group
# resolves the cycles among the static libraries.
function(engine_link_all)
  add_library(engine INTERFACE)
  set(libs ${ENGINE_LIBRARIES})
  list(REMOVE_ITEM libs platform)
  foreach(lib ${libs})
    target_link_libraries(${lib} PUBLIC platform)
  endforeach()
  if(libs)
    list(JOIN libs "," joined)
    target_link_libraries(engine INTERFACE "$<LINK_GROUP:RESCAN,${joined}>" platform)
  else()
    target_link_libraries(engine INTERFACE platform)
  endif()
  target_include_directories(engine INTERFACE ${PROJECT_SOURCE_DIR})
endfunction()

# Each tools/<name>.cpp is a program.
# Every program of tools/, and the target "tools" that builds them all.
function(engine_tools)
  file(GLOB tools CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/*.cpp)
  set(names)
  # tools/NAME_PART.cpp beside tools/NAME.cpp is a part of tool NAME.
  set(parts)
  foreach(src ${tools})
    get_filename_component(name ${src} NAME_WE)
    string(REGEX MATCH "^[^_]+" owner ${name})
    if(NOT owner STREQUAL name AND EXISTS ${PROJECT_SOURCE_DIR}/tools/${owner}.cpp)
      list(APPEND parts ${src})
    endif()
  endforeach()
  if(parts)
    list(REMOVE_ITEM tools ${parts})
  endif()
  foreach(src ${tools})
    get_filename_component(name ${src} NAME_WE)
    set(own)
    foreach(part ${parts})
      get_filename_component(partname ${part} NAME_WE)
      if(partname MATCHES "^${name}_")
        list(APPEND own ${part})
      endif()
    endforeach()
    add_executable(${name} ${src} ${own})
    target_link_libraries(${name} PRIVATE fixtures engine)
    list(APPEND names ${name})
  endforeach()
  add_custom_target(tools DEPENDS ${names})
  set(ENGINE_TOOL_NAMES ${names} PARENT_SCOPE)
endfunction()

# Folders and programs a target's sources name (NAME value ...): each NAME
# becomes a macro of the target's that names a char array, and the values
# are written into one small source of the target's own (the values may be
# generator expressions). The compile lines carry no folder, so the compiler
# cache serves a build of the same sources in any folder: only that source is
# compiled anew. The arrays are declared in tests/support/paths.h, which
# every source of the target includes first.
function(engine_paths target)
  set(args ${ARGN})
  while(args)
    list(POP_FRONT args name value)
    target_compile_definitions(${target} PRIVATE ${name}=engine_path_${name})
    set_property(GLOBAL APPEND_STRING PROPERTY engine_paths_${target}
                 "const char engine_path_${name}[] = \"${value}\";\n")
  endwhile()
  get_property(listed GLOBAL PROPERTY engine_paths_targets)
  if(NOT target IN_LIST listed)
    set_property(GLOBAL APPEND PROPERTY engine_paths_targets ${target})
    target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include support/paths.h>")
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    set(source ${CMAKE_BINARY_DIR}/paths/${target}.cpp)
    target_sources(${target} PRIVATE ${source})
    set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES GENERATED ON SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()

# Writes the sources of engine_paths, once every target has all its paths.
function(engine_write_paths)
  get_property(targets GLOBAL PROPERTY engine_paths_targets)
  foreach(target ${targets})
    get_property(body GLOBAL PROPERTY engine_paths_${target})
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/paths/${target}.cpp
         CONTENT "#include \"support/paths.h\"\n${body}")
  endforeach()
endfunction()
