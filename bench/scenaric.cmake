mrv_bench(bench_scenaric SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ScenaricBench.cpp
          DEPS game_scenaric islandbuilder nullrender qvRender scenaricbankwriter worldbankwriter)
