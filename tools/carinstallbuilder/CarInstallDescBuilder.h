#pragma once
// Builds the description of a car's physics installation for tests, benches and tools: the car
// state and its slot, the database row, the torque points, the display model's physics package
// (written by WriteVehiclePackage and loaded out of the world), the placement, the controller kind
// and the install flags. The builder owns the torque points, the package image and the loaded
// package: a description it gives points into it and must not outlive it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "physics/PhysicsRequestQueue.h"
#include "physpackwriter/VehiclePackageWriter.h"
#include "qvPhys/qvPhysPackage.h"
#include "vehicledatawriter/TorqueCurveBuilder.h"

class CarInstallDescBuilder {
public:
    CarInstallDescBuilder();
    ~CarInstallDescBuilder();  // unloads the package
    CarInstallDescBuilder(const CarInstallDescBuilder&) = delete;
    CarInstallDescBuilder& operator=(const CarInstallDescBuilder&) = delete;

    // The car state to install and its slot (written into the state).
    CarInstallDescBuilder& Car(qvPhysCarRecord& car, int32_t slot);
    // A row of "MRV_CarPhysicsData" as the database holds it (GServiceDatabase::FindVehicle).
    CarInstallDescBuilder& Row(const void* row);
    CarInstallDescBuilder& Torque(const TorqueCurveBuilder& curve);
    // The display model's package, loaded out of the world; false (with the reason, the builder
    // keeping no package) when the loader refuses it.
    bool Package(const VehiclePackageSpec& spec, RbWorld* world, std::string* error = nullptr);
    // Placement: a full reset at the matrix, or a plain move; reset lands the car on the ground.
    CarInstallDescBuilder& At(const qvMathMatrix& matrix, bool fullPlacement, bool reset);
    // Placement at a point, axes of the world, plain move.
    CarInstallDescBuilder& At(float x, float y, float z);
    CarInstallDescBuilder& Controller(int32_t kind);
    CarInstallDescBuilder& CollisionMode(int32_t mode);
    // keyframeRequest: the chassis is made keyframed at install; keyframed: marked as asked for.
    CarInstallDescBuilder& Keyframed(bool keyframeRequest, bool keyframed);
    // The bodies are built but left out of the world.
    CarInstallDescBuilder& NotAdded();
    CarInstallDescBuilder& SetupFlags(uint8_t a, uint8_t b);

    CarInstallDesc Build() const { return desc; }
    qvPhysPackage* GetPackage() const { return loaded ? package.get() : nullptr; }

private:
    CarInstallDesc desc;
    std::vector<float> torque;
    PhysBytes image;
    std::unique_ptr<qvPhysPackage> package;
    bool loaded = false;
};
