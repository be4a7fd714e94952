mrv_bench(bench_carinstall SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/CarInstallBench.cpp DEPS game_physics game_vehicle game_data dbwriter qvFile carinstallbuilder)
