mrv_bench(bench_particles SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ParticlesBench.cpp ${CMAKE_CURRENT_SOURCE_DIR}/AllocationCounter.cpp DEPS qvParticles prtwriter)
