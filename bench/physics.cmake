mrv_bench(bench_physics SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/PhysicsBench.cpp DEPS qvPhys plat_rigidbody)
