# Helpers shared by every area's CMakeLists.txt.
#
# Layering: a library exposes only its own folder, under the folder's name ("qvSys/qvSys.h",
# "app/GSConfig.h"), through an include directory of its own in <build>/include/<target>/. Linking a
# library is the only way to see its headers, so a target sees the headers of what it links, no more.
# Every target is also listed in <build>/mrv_layers.txt for scripts/check-includes.

add_library(mrv_options INTERFACE)
target_compile_options(mrv_options INTERFACE -Wall -Wextra -Wno-unused-parameter)
if(MRV_WERROR)
  target_compile_options(mrv_options INTERFACE -Werror)
endif()
target_link_libraries(mrv_options INTERFACE Threads::Threads)

# Adds every direct subfolder of DIR that has a CMakeLists.txt, in name order.
function(mrv_add_subdirectories dir)
  file(GLOB children RELATIVE ${PROJECT_SOURCE_DIR}/${dir} ${PROJECT_SOURCE_DIR}/${dir}/*)
  list(SORT children)
  foreach(child ${children})
    if(EXISTS ${PROJECT_SOURCE_DIR}/${dir}/${child}/CMakeLists.txt)
      add_subdirectory(${PROJECT_SOURCE_DIR}/${dir}/${child} ${CMAKE_BINARY_DIR}/${dir}/${child})
    endif()
  endforeach()
endfunction()

# Lists the target for the include check: its kind, and for a library the folder it exposes.
function(mrv_record_target name folder)
  set_property(GLOBAL APPEND PROPERTY MRV_TARGETS ${name})
  set_property(GLOBAL PROPERTY MRV_FOLDER_${name} "${folder}")
endfunction()

# Exposes the current folder as the library's only include root, named after the folder. Two
# libraries cannot expose folders of one name: an include must name exactly one home.
function(mrv_expose_folder name)
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  get_property(owner GLOBAL PROPERTY MRV_FOLDER_OWNER_${folder})
  if(owner AND NOT owner STREQUAL name)
    message(FATAL_ERROR "${name}: the include folder name '${folder}' is already exposed by ${owner}")
  endif()
  set_property(GLOBAL PROPERTY MRV_FOLDER_OWNER_${folder} ${name})
  set(root ${CMAKE_BINARY_DIR}/include/${name})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  get_target_property(type ${name} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${name} INTERFACE ${root})
  else()
    target_include_directories(${name} PUBLIC ${root})
  endif()
  mrv_record_target(${name} ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()

# mrv_library(NAME [DEPS ...] [PRIVATE_DEPS ...]): one folder, one static library of its .cpp files.
# DEPS are the libraries its headers need (seen by whatever links it); PRIVATE_DEPS only its sources'.
function(mrv_library name)
  cmake_parse_arguments(A "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_link_libraries(${name} PUBLIC ${A_DEPS} mrv_options PRIVATE ${A_PRIVATE_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${A_DEPS} mrv_options)
  endif()
  mrv_expose_folder(${name})
endfunction()

# mrv_tool(NAME SOURCES... DEPS ...): a small data tool in the build tree's bin/.
function(mrv_tool name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} mrv_options)
  mrv_record_target(${name} "")
endfunction()

# Writes <build>/mrv_layers.txt, one target a line, tab-separated: name, exposed folder (empty for a
# program), the targets it links, the targets whose headers it passes on to its users, its sources.
function(mrv_write_layers)
  get_property(targets GLOBAL PROPERTY MRV_TARGETS)
  set(text "")
  foreach(name ${targets})
    get_property(folder GLOBAL PROPERTY MRV_FOLDER_${name})
    get_target_property(type ${name} TYPE)
    set(links "")
    set(sources "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${name} LINK_LIBRARIES)
      get_target_property(sources ${name} SOURCES)
      get_target_property(source_dir ${name} SOURCE_DIR)
      set(absolute "")
      foreach(source ${sources})
        if(NOT IS_ABSOLUTE ${source})
          set(source ${source_dir}/${source})
        endif()
        list(APPEND absolute ${source})
      endforeach()
      set(sources ${absolute})
    endif()
    get_target_property(passed ${name} INTERFACE_LINK_LIBRARIES)
    if(type STREQUAL "INTERFACE_LIBRARY")
      set(links ${passed})  # a header-only library's headers see what it passes on
    endif()
    foreach(list_name links passed)
      if(NOT ${list_name})
        set(${list_name} "")
      endif()
      # Only the listed targets count; the link-only entries of a static library pass no headers on.
      list(FILTER ${list_name} EXCLUDE REGEX "^\\$<LINK_ONLY:")
      set(kept "")
      foreach(item ${${list_name}})
        if(item IN_LIST targets)
          list(APPEND kept ${item})
        endif()
      endforeach()
      list(JOIN kept " " ${list_name})
    endforeach()
    list(JOIN sources " " sources)
    string(APPEND text "${name}\t${folder}\t${links}\t${passed}\t${sources}\n")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/mrv_layers.txt "${text}")
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL mrv_write_layers)

# mrv_compile_alone(FILE...): sources of the current folder kept out of the unity batches of a unity
# build (CMAKE_UNITY_BUILD), compiled each on its own as in a normal build.
function(mrv_compile_alone)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
