mrv_bench(bench_xmb SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/XMBBench.cpp DEPS qvXMB xmbwriter)
find_package(LibXml2 REQUIRED)
mrv_bench(bench_xml SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/XmlParserBench.cpp DEPS qvXMB LibXml2::LibXml2)
