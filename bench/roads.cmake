mrv_bench(bench_roads SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/RoadNetworkBench.cpp DEPS game_world roadwriter)
