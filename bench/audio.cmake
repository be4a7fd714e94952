mrv_bench(bench_audio SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/AudioDecodeBench.cpp DEPS qvAudio soundwriter)
