# The game's executable, "marovane" in the build tree's bin/: a thin main over game_app.
# main.cpp is the program's own; the library keeps every other source of the folder.
get_target_property(mrv_app_sources game_app SOURCES)
list(FILTER mrv_app_sources EXCLUDE REGEX "/main\\.cpp$")
set_property(TARGET game_app PROPERTY SOURCES ${mrv_app_sources})

add_executable(marovane ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
target_link_libraries(marovane PRIVATE game_app mrv_options)
mrv_record_target(marovane "")

# The app tests start the real program: they are built after it and told where it is.
function(mrv_app_test_uses_marovane)
  if(TARGET test_app)
    add_dependencies(test_app marovane)
    target_compile_definitions(test_app PRIVATE MAROVANE_BIN="$<TARGET_FILE:marovane>")
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL mrv_app_test_uses_marovane)
