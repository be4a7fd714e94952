// Vehicle banks: the image is opened by a vehicle bank handle, which installs its textures, texture
// animations, geometry and collision package and deciphers its physics data in place; a display
// model's bank slot binds its materials and lists those named; then it is released. A refused bank leaves the handle idle; an accepted one stays within its limits, keeps its
// physics data inside the image and gives everything back.

#include <cstring>
#include <vector>

#include "FuzzHarness.h"
#include "FuzzRender.h"
#include "cars/DisplayVehicleResource.h"
#include "cars/VehicleDisplayModel.h"
#include "qvPhys/qvPhysPackage.h"
#include "vehiclebankwriter/VehicleBankWriter.h"
#include "IslandSeeds.h"

namespace {

// Collision packages go into a world of the harness.
class FuzzCollisions : public VehicleCollisionRegistry {
public:
    qvPhysPackage* Add(const uint8_t* data, uint32_t size) override {
        if (!world) {
            world = RbWorld::Create(RbWorldDesc{});
        }
        qvPhysImageReader reader{data, size, 0};
        if (held || qvPhysPackageLoad(reader, package, world, false, nullptr) != kPhysLoadOk) {
            return nullptr;
        }
        held = true;
        return &package;
    }
    void Remove(qvPhysPackage* registration) override {
        FUZZ_CHECK(registration == &package && held, "a collision package given back twice or not ours");
        qvPhysPackageUnload(package);
        held = false;
    }
    RbWorld* world = nullptr;
    qvPhysPackage package;
    bool held = false;
};

}  // namespace

bool FuzzVehicleBank(const uint8_t* data, size_t size) {
    if (size > kFuzzImageMax) {
        return false;
    }
    FuzzRenderNextInput();
    static FuzzCollisions collisions;
    SetVehicleCollisionRegistry(&collisions);
    // The handle works in its owner's buffer, 16-byte aligned as the bank slots are.
    std::vector<uint8_t> storage(size + 16);
    uint8_t* buffer = storage.data() + (16 - reinterpret_cast<uintptr_t>(storage.data()) % 16) % 16;
    if (size) {
        std::memcpy(buffer, data, size);
    }
    bool accepted = false;
    {
        DisplayVehicleResource handle;
        handle.async = 0;
        handle.data = buffer;
        handle.size = static_cast<uint32_t>(size);
        handle.notOwned = 1;
        handle.state = kVehicleBankLoading;
        accepted = handle.Open() == 0;
        if (!accepted) {
            FUZZ_CHECK(handle.textureCount == 0 && handle.texAnimCount == 0 && !handle.GetPhysicsData() && !collisions.held,
                       "a refused bank installed something");
            handle.Release();
        } else {
            FUZZ_CHECK(handle.GetState() == kVehicleBankLoaded, "an open bank is in state %d", handle.GetState());
            FUZZ_CHECK(handle.textureCount <= kVehicleBankTextureMax && handle.texAnimCount <= kVehicleBankTexAnimMax,
                       "%d textures and %d animations installed", handle.textureCount, handle.texAnimCount);
            if (const uint8_t* physics = handle.GetPhysicsData()) {
                FUZZ_CHECK(physics >= buffer && physics + handle.GetPhysicsSize() <= buffer + size,
                           "the physics data lies outside the image");
            }
            // A display model's slot lists the bank's named materials, each inside the image.
            ModelBankSlot slot;
            slot.handle = &handle;
            slot.BindResourceImage(false);
            FUZZ_CHECK(slot.materialCount >= 0 && slot.materialCount <= kSlotMaterialMax, "%d named materials",
                       slot.materialCount);
            for (int32_t i = 0; i < slot.materialCount; ++i) {
                FUZZ_CHECK(slot.materials[i].body > buffer && slot.materials[i].body < buffer + size &&
                               slot.materials[i].name[kMaterialNameLength] == 0,
                           "a named material outside the image or an unended name");
            }
            slot.Unbind(false);
            handle.Release();
            FUZZ_CHECK(handle.GetState() == kVehicleBankIdle && handle.textureCount == 0 && handle.texAnimCount == 0 &&
                           !handle.IsOpen() && std::strcmp(handle.GetResourceName(), "NoCar") == 0,
                       "a released handle keeps something");
            FUZZ_CHECK(!collisions.held, "the collision package stayed registered");
        }
    }
    SetVehicleCollisionRegistry(nullptr);
    return accepted;
}

void SeedVehicleBank(FuzzSeeds& out) {
    VehicleBankSpec body;
    body.textureCount = 3;
    out.push_back({"body.bnk", BuildMinimalBodyBank(body)});
    VehicleBankSpec bike;
    bike.bike = true;
    bike.withCollision = false;
    bike.torquePoints = {100.0f, 50.0f, 900.0f, 60.0f};
    out.push_back({"bike.bnk", BuildMinimalBodyBank(bike)});
    out.push_back({"rim.bnk", BuildMinimalPartBank("D_RIM")});
    out.push_back({"traffic.bnk", BuildTrafficBank(TrafficBankSpec{})});
    out.push_back({"interior.bnk", BuildInteriorBank(InteriorBankSpec{})});
    InteriorBankSpec riderView;
    riderView.bike = true;
    out.push_back({"riderview.bnk", BuildInteriorBank(riderView)});
    VehicleBankSpec many;
    many.textureCount = 70;  // past the 64 a handle installs
    many.withCollision = false;
    out.push_back({"manytextures.bnk", BuildMinimalBodyBank(many)});
    {
        // Physics data that is not whole cipher blocks.
        BankWriter bank;
        const uint8_t twelve[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        bank.Add("PHYSICS", twelve, sizeof twelve, kVehicleBankPhysicsKind, kVehicleBankPhysicsType);
        ByteBuffer bytes;
        if (bank.Build(bytes)) {
            out.push_back({"shortphysics.bnk", bytes});
        }
    }
    VehicleBankWriter odd;
    odd.SetPhysics({});
    ByteBuffer bytes;
    if (odd.Build(bytes)) {
        out.push_back({"nophysics.bnk", bytes});
    }
    // The sample island's car: body, interior and rim.
    AddIslandFileSeed(out, "island_body.bnk", "Vehicules/" + IslandSeedSourcesRead().carBank + ".bnk");
    AddIslandFileSeed(out, "island_interior.bnk", "Vehicules/" + IslandSeedSourcesRead().carBank + "_I.bnk");
    AddIslandFileSeed(out, "island_rim.bnk",
                      "Vehicules/rim/" + IslandSeedSourcesRead().rimFolder + "/" + IslandSeedSourcesRead().rimName + ".bnk");
}
