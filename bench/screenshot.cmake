mrv_bench(bench_screenshot SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ScreenshotBench.cpp DEPS game_render)
