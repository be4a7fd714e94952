find_package(ZLIB REQUIRED)
mrv_bench(bench_file SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/FileBench.cpp DEPS qvFile bankwriter ZLIB::ZLIB)
