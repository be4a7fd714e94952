mrv_bench(bench_freerideactivity SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/FreeRideActivityBench.cpp
          DEPS game_modes game_hud game_camera game_physics game_world game_data game_frame game_cars game_vehicle
               qvPhysVehicle dbwriter islandbuilder scenaricbankwriter vmfbank qvRender nullrender)
target_include_directories(bench_freerideactivity PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
# The island drive builds the sample island and its database, and runs the game's physics script.
target_compile_definitions(bench_freerideactivity PRIVATE MRV_ISLAND_SOURCES="${PROJECT_SOURCE_DIR}/sample/island"
                                                         MRV_SAMPLE_DATABASE="${PROJECT_SOURCE_DIR}/sample/database"
                                                         MRV_GAME_SCRIPTS="${PROJECT_SOURCE_DIR}/game/app/scripts")
