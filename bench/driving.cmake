# Bare Bullet, the reference the cars' step is raced against.
find_package(PkgConfig REQUIRED)
pkg_check_modules(BENCH_BULLET REQUIRED IMPORTED_TARGET bullet)
mrv_bench(bench_driving SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/DrivingBench.cpp ${CMAKE_CURRENT_SOURCE_DIR}/BenchFlatRoad.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/BenchSampleData.cpp ${CMAKE_CURRENT_SOURCE_DIR}/BenchSampleTyres.cpp
          DEPS game_ai game_physics game_vehicle game_data dbwriter bankwriter qvFile vehicledatawriter PkgConfig::BENCH_BULLET)
# The AI traffic budget reads the built-in game script's physics count.
target_compile_definitions(bench_driving PRIVATE MRV_GAME_SCRIPTS="${PROJECT_SOURCE_DIR}/game/app/scripts")
