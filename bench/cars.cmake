mrv_bench(bench_cars SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/CarsBench.cpp ${CMAKE_CURRENT_SOURCE_DIR}/BenchSampleData.cpp ${CMAKE_CURRENT_SOURCE_DIR}/BenchSampleTyres.cpp ${CMAKE_CURRENT_SOURCE_DIR}/AllocationCounter.cpp
          DEPS game_cars game_effects game_physics game_data game_world dbwriter bankwriter vehicledatawriter vehiclebankwriter
               qvRender nullrender)
