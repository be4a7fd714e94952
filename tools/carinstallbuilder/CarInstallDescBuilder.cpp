/*
 * Gathers a car's install settings into one CarInstallDesc through chained setters, in whatever
 * order the caller likes, and hands out copies of it. Package stands apart: it can fail, so it
 * returns a bool, and its loaded flag decides whether there is a package to unload or to give out.
 */
#include "carinstallbuilder/CarInstallDescBuilder.h"

#include "qvPhysVehicle/qvPhysCarRecord.h"

namespace {

const char* LoadResultText(int32_t result) {
    switch (result) {
        case kPhysLoadSkipped: return "skipped (already loaded or no world)";
        case kPhysLoadBadFormat: return "bad format marks";
        case kPhysLoadTruncated: return "truncated";
        case kPhysLoadBadRecord: return "bad record";
        case kPhysLoadBadSystem: return "rigid-body system refused";
        default: return "refused";
    }
}

}  // namespace

CarInstallDescBuilder::CarInstallDescBuilder() : package(std::make_unique<qvPhysPackage>()) {}

// Runs before the members are destroyed, so the image and the package object still exist during
// the unload.
CarInstallDescBuilder::~CarInstallDescBuilder() {
    if (loaded) {
        qvPhysPackageUnload(*package);
    }
}

CarInstallDescBuilder& CarInstallDescBuilder::Car(qvPhysCarRecord& car, int32_t slot) {
    car.slot = slot;
    desc.carState = &car;
    desc.slot = slot;
    return *this;
}

CarInstallDescBuilder& CarInstallDescBuilder::Row(const void* row) {
    desc.row = row;
    return *this;
}

CarInstallDescBuilder& CarInstallDescBuilder::Torque(const TorqueCurveBuilder& curve) {
    // Keeps a copy, so the curve may go away afterwards. A second call can move the array and
    // leave descriptions built earlier with a stale pointer.
    torque = curve.Points();
    desc.torquePoints = torque.empty() ? nullptr : torque.data();
    desc.pointCount = curve.Count();
    return *this;
}

bool CarInstallDescBuilder::Package(const VehiclePackageSpec& spec, RbWorld* world, std::string* error) {
    // The old package goes first and modelData is cleared with it, so a refused load below leaves
    // the description with no package instead of an unloaded one.
    if (loaded) {
        qvPhysPackageUnload(*package);
        loaded = false;
        desc.modelData = nullptr;
    }
    image = WriteVehiclePackage(spec);
    qvPhysImageReader reader{image.data(), image.size(), 0};
    const int32_t result = qvPhysPackageLoad(reader, *package, world, false, nullptr);
    if (result != kPhysLoadOk) {
        if (error) {
            *error = std::string("the vehicle package was not loaded: ") + LoadResultText(result);
        }
        return false;
    }
    loaded = true;
    desc.modelData = package.get();
    return true;
}

CarInstallDescBuilder& CarInstallDescBuilder::At(const qvMathMatrix& matrix, bool fullPlacement, bool reset) {
    desc.hasMatrix = 1;
    desc.matrix = matrix;
    desc.fullPlacement = fullPlacement ? 1 : 0;
    desc.resetFlag = reset ? 1 : 0;
    return *this;
}

CarInstallDescBuilder& CarInstallDescBuilder::At(float x, float y, float z) {
    qvMathMatrix m;
    m.row[0].x = m.row[1].y = m.row[2].z = m.row[3].w = 1.0f;
    // The position lies in the last row, so At(1, 2, 3) gives row[3] = {1, 2, 3, 1} under unit
    // axes.
    m.row[3] = qvMathVec{x, y, z, 1.0f};
    return At(m, false, false);
}

CarInstallDescBuilder& CarInstallDescBuilder::Controller(int32_t kind) {
    desc.controllerKind = kind;
    return *this;
}

CarInstallDescBuilder& CarInstallDescBuilder::CollisionMode(int32_t mode) {
    desc.collisionMode = mode;
    return *this;
}

CarInstallDescBuilder& CarInstallDescBuilder::Keyframed(bool keyframeRequest, bool keyframed) {
    desc.keyframeRequest = keyframeRequest ? 1 : 0;
    desc.keyframed = keyframed ? 1 : 0;
    return *this;
}

CarInstallDescBuilder& CarInstallDescBuilder::NotAdded() {
    // No setter here clears this again, so it holds for every later Build.
    desc.bodyFlag = 1;
    return *this;
}

CarInstallDescBuilder& CarInstallDescBuilder::SetupFlags(uint8_t a, uint8_t b) {
    desc.setupFlagA = a;
    desc.setupFlagB = b;
    return *this;
}
