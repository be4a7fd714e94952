mrv_bench(bench_vehicle SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/VehicleBench.cpp DEPS qvPhysVehicle qvMath vehicledatawriter)
mrv_bench(bench_vehiclebodies SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/VehicleBodiesBench.cpp DEPS qvPhysVehicle qvPhys plat_rigidbody qvMath)
