mrv_bench(bench_physicsservice SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/PhysicsServiceBench.cpp DEPS game_physics)
