mrv_bench(bench_flashservice SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/FlashServiceBench.cpp
          DEPS game_flash game_data qvFlash qvRender nullrender)
add_dependencies(bench_flashservice sample_data)
target_compile_definitions(bench_flashservice PRIVATE MRV_SAMPLE_DATA_DIR="${CMAKE_BINARY_DIR}/Data/")
