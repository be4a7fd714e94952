mrv_bench(bench_driving SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/DrivingBench.cpp ${CMAKE_CURRENT_SOURCE_DIR}/BenchSampleData.cpp ${CMAKE_CURRENT_SOURCE_DIR}/BenchSampleTyres.cpp
          DEPS game_physics game_vehicle game_data dbwriter bankwriter qvFile vehicledatawriter)
