mrv_bench(bench_frame SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/FrameLoopBench.cpp DEPS game_frame)
