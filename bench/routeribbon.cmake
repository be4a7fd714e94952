mrv_bench(bench_routeribbon SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/RouteRibbonBench.cpp
          DEPS game_flash qvRender nullrender qvMath qvSys qvMemMaster)
