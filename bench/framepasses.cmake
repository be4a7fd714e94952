mrv_bench(bench_framepasses SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/FramePassesBench.cpp DEPS game_render)
