mrv_bench(bench_challenge SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ChallengeBench.cpp ${CMAKE_CURRENT_SOURCE_DIR}/AllocationCounter.cpp
          DEPS game_challenge)
