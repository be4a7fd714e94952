mrv_bench(bench_aitraffic SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/AiTrafficBench.cpp ${CMAKE_CURRENT_SOURCE_DIR}/AllocationCounter.cpp
          DEPS game_ai game_physics game_world game_data game_frame game_cars game_vehicle qvPhysVehicle dbwriter
               islandbuilder qvRender nullrender)
target_include_directories(bench_aitraffic PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
# The island drive builds the sample island and its database, and runs the game's physics script.
target_compile_definitions(bench_aitraffic PRIVATE MRV_ISLAND_SOURCES="${PROJECT_SOURCE_DIR}/sample/island"
                                                  MRV_SAMPLE_DATABASE="${PROJECT_SOURCE_DIR}/sample/database"
                                                  MRV_GAME_SCRIPTS="${PROJECT_SOURCE_DIR}/game/app/scripts")
