#pragma once
// A car of the sample banks, its display model bound on the null device, and a colours library of three
// colours ("RED" a paint, "WHITE" a plain colour, "SATIN" a satin), each with its "_N" finish. A test
// may make another vehicle (the sample bike) in the car's place.

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "../qvRender/DeviceLayerFixture.h"
#include "CarsTestSupport.h"
#include "cars/CarResources.h"
#include "cars/GServiceCarColors.h"
#include "cars/VehicleDisplayModel.h"
#include "cars/VehicleMaterialTypes.h"
#include "qvRender/qvRenderMaterialBinding.h"
#include "vehiclebankwriter/CarColorsBankWriter.h"

namespace cars_test {

// The render library on the null device, started after the car world and stopped after it.
class NullRenderer : public DeviceLayerTest {
public:
    void TestBody() override {}
    void Begin() {
        DeviceLayerTest::SetUp();
        ASSERT_EQ(Start(), QV_RENDER_READY);
    }
    void End() { DeviceLayerTest::TearDown(); }
};

using Floats = std::array<float, 4>;

inline CarColorDesc Library(const char* name, uint64_t family, uint64_t familyN, float shade) {
    CarColorDesc c;
    c.name = name;
    c.first.family = family;
    c.first.colours = {{{shade, 0.2f, 0.4f, 1}, {0.6f, shade, 0.2f, 1}, {0.2f, 0.2f, shade, 1}}};
    c.first.parameters = {{62, {shade, 0.5f, 0.25f, 0.75f}}, {27, {shade, 0, 0, 0}}, {124, {3.0f, 0, 0, 0}},
                          {122, {0.4f, 0.6f, shade, 0}}, {123, {shade, 0.2f, 0.2f, 0}}, {213, {shade, 0.8f, 0.0f, 1}}};
    c.second = c.first;
    c.second.family = familyN;
    c.second.parameters[0].second = {0.125f, 0.25f, 0.5f, 1.0f};  // the "_N" finish tells the passes apart
    return c;
}

class DisplayModelTest : public CarWorld {
protected:
    void SetUp() override {
        CarWorld::SetUp();
        renderer.Begin();
        ByteBuffer bank;
        std::string error;
        ASSERT_TRUE(BuildCarColorsBank({Library("RED", kMaterialPaint, kMaterialPaintN, 0.8f),
                                        Library("WHITE", kMaterialPlain, kMaterialPlainN, 0.9f),
                                        Library("SATIN", kMaterialSatin, kMaterialSatinN2, 0.3f)},
                                       bank, &error))
            << error;
        Write(DataRoot() + "Vehicules/colors.bnk", bank);
        ASSERT_TRUE(GetCarColorsService().Init(nullptr));
        WriteSampleCarBanks();
        ASSERT_NO_FATAL_FAILURE(CreateModel(kSampleCar));
    }
    void TearDown() override {
        GetCarColorsService().Term();
        CarWorld::TearDown();
        renderer.End();
    }
    // The vehicle of database row `id` over the banks written under its bank name; `car` and `model`
    // are the new vehicle's.
    void CreateModel(int32_t id) {
        car = service->CreateCar(id, -1, -1, 0, false, kCarLoadNoSound | kCarLoadNoPhysics, true, nullptr,
                                 kCarCreateAiOpponent, -1, true);
        ASSERT_NE(car, nullptr);
        model = car->displayModel;
        ASSERT_NE(model, nullptr);
        ASSERT_GT(model->banks[0].materialCount, 0);
        ASSERT_GT(model->banks[1].materialCount, 0);
    }
    // The car given back with its banks (the one interior slot is free again), then the vehicle of row
    // `id` made over a body and an interior of these specs, written under its bank name.
    void Remake(int32_t id, const VehicleBankSpec& body, const InteriorBankSpec& interior) {
        const GDatabaseCarSummary* row = GetDatabaseService().FindRecord(id);
        ASSERT_NE(row, nullptr);
        ASSERT_NE(row->bankName, nullptr);
        CarResources* set = car->bankSet;
        service->ReleaseCarStateEx(car, false, false);
        service->ReleaseResources(set);
        car = nullptr;
        model = nullptr;
        WriteBody(row->bankName, body);
        WriteInterior(std::string(row->bankName) + "_I", interior);
        ASSERT_NO_FATAL_FAILURE(CreateModel(id));
    }
    // The sample bike in the car's place. Its rider view holds two lights of its own, "LGT_FL" and
    // "LGT_RR".
    void ReplaceByBike() {
        VehicleBankSpec body;
        body.bike = true;
        InteriorBankSpec interior;
        interior.bike = true;
        interior.lightMaterials = {"LGT_FL", "LGT_RR"};
        ASSERT_NO_FATAL_FAILURE(Remake(kSampleBike, body, interior));
        ASSERT_EQ(model->kind, kVehicleModelBike);
    }

    qvRenderModel Mat(int32_t slot, const char* name) {
        return qvRenderModel::Find(model->banks[slot].resource, qvRenderHashName(name));
    }
    Floats Param(int32_t slot, const char* name, uint32_t id) {
        Floats f{};
        const qvRenderModel m = Mat(slot, name);
        EXPECT_TRUE(m.Valid()) << name;
        if (const uint8_t* data = m.Valid() ? m.GetObject(0).ParameterByIdentifier(id) : nullptr) {
            std::memcpy(f.data(), data, sizeof f);
        }
        return f;
    }
    Floats RowOf(const qvRenderModel& m, int32_t row) {
        Floats f;
        std::memcpy(f.data(), m.body + kMaterialReflectance + 16 * row, sizeof f);
        return f;
    }
    std::vector<uint8_t> Snapshot(int32_t slot) {
        const qvRenderMaterialBank& r = model->banks[slot].resource;
        return std::vector<uint8_t>(r.Root(), r.Root() + r.ImageSize());
    }

    NullRenderer renderer;
    CarState* car = nullptr;
    VehicleDisplayModel* model = nullptr;
};

}  // namespace cars_test
