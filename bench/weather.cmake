mrv_bench(bench_weather SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/WeatherBench.cpp ${CMAKE_CURRENT_SOURCE_DIR}/AllocationCounter.cpp DEPS game_world game_frame qvMemMaster)
