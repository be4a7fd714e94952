find_package(ZLIB REQUIRED)
mrv_bench(bench_math SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/MathBench.cpp DEPS qvMath qvRender ZLIB::ZLIB)
