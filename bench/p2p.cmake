mrv_bench(bench_p2p SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/P2PBench.cpp ${CMAKE_CURRENT_SOURCE_DIR}/AllocationCounter.cpp
          DEPS game_p2p qvNet qvStore plat_net)
