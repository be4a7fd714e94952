mrv_bench(bench_routes SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/RouteBench.cpp ${CMAKE_CURRENT_SOURCE_DIR}/AllocationCounter.cpp
          DEPS game_world roadwriter)
