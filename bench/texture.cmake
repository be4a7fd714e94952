mrv_bench(bench_texture SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/TextureBench.cpp DEPS qvRender resimagebuilder)
