mrv_bench(bench_effects SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/EffectsBench.cpp DEPS qvRender)
