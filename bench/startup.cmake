# The start-up and idle-frame benchmark runs the real game beside the sample data, with a present probe
# preloaded into it. The probe carries no sanitizer runtime of its own, so it loads into any build of the
# game.
add_library(bench_present_probe SHARED ${CMAKE_CURRENT_SOURCE_DIR}/PresentProbe.cpp)
target_link_libraries(bench_present_probe PRIVATE ${CMAKE_DL_LIBS} mrv_options)
target_compile_options(bench_present_probe PRIVATE -fno-sanitize=all)
target_link_options(bench_present_probe PRIVATE -fno-sanitize=all)
mrv_bench(bench_startup SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/StartupBench.cpp DEPS)
add_dependencies(bench_startup marovane sample_data bench_present_probe)
target_compile_definitions(bench_startup PRIVATE MAROVANE_BIN="$<TARGET_FILE:marovane>"
                           MRV_BENCH_RUN_DIR="${CMAKE_BINARY_DIR}"
                           MRV_PRESENT_PROBE="$<TARGET_FILE:bench_present_probe>"
                           MRV_SYSTEM_SCRIPT="${PROJECT_SOURCE_DIR}/game/app/scripts/SystemPC.ini")
# The floor the start-up and the idle frames are raced against: a window, a GL context, clear and present.
find_package(SDL2 REQUIRED)
find_package(OpenGL REQUIRED COMPONENTS OpenGL)
add_executable(bench_gl_floor ${CMAKE_CURRENT_SOURCE_DIR}/GlFloor.cpp)
target_link_libraries(bench_gl_floor PRIVATE SDL2::SDL2 OpenGL::OpenGL mrv_options)
add_dependencies(bench_startup bench_gl_floor)
target_compile_definitions(bench_startup PRIVATE MRV_GL_FLOOR_BIN="$<TARGET_FILE:bench_gl_floor>")
