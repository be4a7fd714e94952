mrv_bench(bench_render SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/RenderInstallBench.cpp DEPS qvRender resimagebuilder)
