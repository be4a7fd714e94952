mrv_bench(bench_flash SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/FlashBench.cpp ${CMAKE_CURRENT_SOURCE_DIR}/AllocationCounter.cpp DEPS qvFlash vmfwriter qvMath qvSys)
mrv_bench(bench_flashdraw SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/FlashDrawBench.cpp ${CMAKE_CURRENT_SOURCE_DIR}/AllocationCounter.cpp
          DEPS game_flash qvFlash qvRender nullrender vmfwriter qvMath qvSys)
target_compile_definitions(bench_flashdraw PRIVATE MRV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
