mrv_bench(bench_camera SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/CameraBench.cpp ${CMAKE_CURRENT_SOURCE_DIR}/AllocationCounter.cpp
          DEPS game_camera camerawriter game_physics)
target_include_directories(bench_camera PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
