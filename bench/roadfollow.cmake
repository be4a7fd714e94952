mrv_bench(bench_roadfollow SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/RoadFollowCameraBench.cpp DEPS game_camera game_world roadwriter)
