# The free-ride frame runs the real game in-process (a child process a device) beside the sample data.
find_package(OpenGL REQUIRED COMPONENTS OpenGL)
mrv_bench(bench_freeride SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/FreeRideFrameBench.cpp DEPS game_app OpenGL::OpenGL)
add_dependencies(bench_freeride sample_data sample_database)
target_compile_definitions(bench_freeride PRIVATE MRV_BENCH_RUN_DIR="${CMAKE_BINARY_DIR}")
