mrv_bench(bench_camera SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/CameraBench.cpp ${CMAKE_CURRENT_SOURCE_DIR}/AllocationCounter.cpp
          DEPS game_camera camerawriter game_physics game_world game_data game_frame game_cars game_vehicle qvPhysVehicle
               dbwriter islandbuilder qvRender nullrender)
target_include_directories(bench_camera PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
# The island benches build the sample island and its database, and run the game's physics script.
target_compile_definitions(bench_camera PRIVATE MRV_ISLAND_SOURCES="${PROJECT_SOURCE_DIR}/sample/island"
                                              MRV_SAMPLE_DATABASE="${PROJECT_SOURCE_DIR}/sample/database"
                                              MRV_GAME_SCRIPTS="${PROJECT_SOURCE_DIR}/game/app/scripts")
