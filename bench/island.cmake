mrv_bench(bench_island SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/IslandBench.cpp
          DEPS game_world game_physics game_data game_frame islandbuilder qvRender nullrender)
target_compile_definitions(bench_island PRIVATE MRV_ISLAND_SOURCES="${PROJECT_SOURCE_DIR}/sample/island")
