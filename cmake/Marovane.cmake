# Helpers shared by every area's CMakeLists.txt.

set(MRV_INCLUDE_ROOTS
    ${PROJECT_SOURCE_DIR}/engine
    ${PROJECT_SOURCE_DIR}/game
    ${PROJECT_SOURCE_DIR}/platform)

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

# mrv_library(NAME [DEPS ...] [PRIVATE_DEPS ...]): one folder, one static library of its .cpp files.
function(mrv_library name)
  cmake_parse_arguments(A "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${MRV_INCLUDE_ROOTS})
    target_link_libraries(${name} PUBLIC ${A_DEPS} mrv_options PRIVATE ${A_PRIVATE_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${MRV_INCLUDE_ROOTS})
    target_link_libraries(${name} INTERFACE ${A_DEPS} mrv_options)
  endif()
endfunction()

# mrv_tool(NAME SOURCES... DEPS ...): a small data tool in the build tree's bin/.
function(mrv_tool name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} mrv_options)
endfunction()
