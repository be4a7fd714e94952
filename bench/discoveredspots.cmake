mrv_bench(bench_discoveredspots SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/DiscoveredSpotsBench.cpp DEPS game_player game_world)
