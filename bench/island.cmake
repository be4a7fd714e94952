mrv_bench(bench_island SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/IslandBench.cpp ${CMAKE_CURRENT_SOURCE_DIR}/BenchFlatRoad.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/BenchSampleData.cpp ${CMAKE_CURRENT_SOURCE_DIR}/BenchSampleTyres.cpp
          DEPS game_world game_physics game_data game_frame game_cars game_vehicle qvPhysVehicle dbwriter islandbuilder
               qvRender nullrender bankwriter vehicledatawriter)
target_compile_definitions(bench_island PRIVATE MRV_ISLAND_SOURCES="${PROJECT_SOURCE_DIR}/sample/island"
                                              MRV_SAMPLE_DATABASE="${PROJECT_SOURCE_DIR}/sample/database"
                                              MRV_GAME_SCRIPTS="${PROJECT_SOURCE_DIR}/game/app/scripts")
