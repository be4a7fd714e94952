# The six built-in configuration scripts: plain CRLF texts in scripts/, scrambled into the program by
# iniscramble at build time. IniFile.cpp names each one, so the list is explicit.
set(mrv_builtin_scripts SystemPC GamePC DevicesPC Audio Replay Physics)
set(mrv_builtin_dir ${CMAKE_CURRENT_BINARY_DIR}/scripts)
file(MAKE_DIRECTORY ${mrv_builtin_dir})
set(mrv_builtin_sources "")
foreach(script ${mrv_builtin_scripts})
  set(plain ${CMAKE_CURRENT_SOURCE_DIR}/scripts/${script}.ini)
  set(stored ${mrv_builtin_dir}/${script}Ini.cpp)
  add_custom_command(OUTPUT ${stored}
                     COMMAND iniscramble ${plain} ${script} ${stored}
                     DEPENDS iniscramble ${plain}
                     COMMENT "Scrambling ${script}.ini"
                     VERBATIM)
  list(APPEND mrv_builtin_sources ${stored})
endforeach()
target_sources(game_app PRIVATE ${mrv_builtin_sources})
