# One static library per source folder (a layer), built from every .cpp in it, so that
# adding a unit never means editing a build file. A layer without sources yet is an
# interface library, so that its dependants can already name it.
#
# A few subsystems sit on both sides of another layer (the SQL processor parses with the
# expression layer below the client components and executes through the tables above
# them), so a layer may also take further folders (ALSO) and leave sub-folders to a
# higher layer (EXCLUDE).
function(dozo_add_layer target dir)
  cmake_parse_arguments(ARG "" "" "DEPS;ALSO;EXCLUDE" ${ARGN})
  set(sources)
  foreach(folder ${dir} ${ARG_ALSO})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  foreach(excluded ${ARG_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/${excluded}/")
  endforeach()
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()
