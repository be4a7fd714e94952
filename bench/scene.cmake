mrv_bench(bench_scene SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/SceneBench.cpp DEPS qvRender nullrender resimagebuilder)
