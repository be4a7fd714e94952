find_package(LibXml2 REQUIRED)
mrv_bench(bench_anim SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/AnimBench.cpp DEPS qvAnim qvXMB animwriter LibXml2::LibXml2)
