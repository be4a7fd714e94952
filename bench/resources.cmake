# The shared render resources' start reads the sample data's effect and front-end banks.
mrv_bench(bench_resources SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ResourcesBench.cpp DEPS game_effects)
add_dependencies(bench_resources sample_data)
target_compile_definitions(bench_resources PRIVATE MRV_BENCH_RUN_DIR="${CMAKE_BINARY_DIR}")
