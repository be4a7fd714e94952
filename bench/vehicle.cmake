mrv_bench(bench_vehicle SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/VehicleBench.cpp DEPS qvPhysVehicle qvMath vehicledatawriter)
