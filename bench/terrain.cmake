mrv_bench(bench_terrain SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/TerrainBench.cpp
          DEPS game_world game_physics heightmapbank bankwriter qvRender nullrender qvPhys qvMemMaster)
