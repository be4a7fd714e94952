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

# The game script of `scripts/play --local-server` (bin/LocalServerGame.ini): the built-in GamePC.ini
# whose [Online] section names the local server (user database, game master, GPS tracker), logs in
# with the sample's first account and connects to free ride by itself.
set(mrv_local_script ${CMAKE_BINARY_DIR}/bin/LocalServerGame.ini)
add_custom_command(OUTPUT ${mrv_local_script}
                   COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/scripts/local-server-script
                           ${CMAKE_CURRENT_SOURCE_DIR}/scripts/GamePC.ini ${mrv_local_script}
                   DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/scripts/GamePC.ini
                           ${CMAKE_CURRENT_SOURCE_DIR}/scripts/local-server-script
                   COMMENT "Writing the local server's game script"
                   VERBATIM)
add_custom_target(localserver_script ALL DEPENDS ${mrv_local_script})
