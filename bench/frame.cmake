mrv_bench(bench_frame SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/FrameLoopBench.cpp ${CMAKE_CURRENT_SOURCE_DIR}/AllocationCounter.cpp DEPS game_frame)
