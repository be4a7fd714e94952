mrv_bench(bench_audio SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/AudioDecodeBench.cpp ${CMAKE_CURRENT_SOURCE_DIR}/AudioMixBench.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/AllocationCounter.cpp DEPS qvAudio soundwriter)
mrv_bench(bench_vehiclesound SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/VehicleSoundBench.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/AllocationCounter.cpp DEPS game_audio qvAudio soundwriter)
