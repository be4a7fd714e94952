// A display model's bank slots in the render library: the bank's textures linked into its materials
// through the slot's resource set, its objects in the slot's instance set ready to make the body's
// hierarchy, whether the images stay in the bank or are copied into shared blocks; unbinding gives
// every registration and block back.

#include <gtest/gtest.h>

#include "DisplayModelFixture.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderLibrary.h"

namespace {

using namespace cars_test;

// Stands on the car world alone, so each test writes its own banks and makes its own vehicle.
class ModelSlots : public CarWorld {
protected:
    void SetUp() override {
        CarWorld::SetUp();
        renderer.Begin();
    }
    void TearDown() override {
        CarWorld::TearDown();
        // Stopped last, so that what the car world still holds can go back to a running library.
        renderer.End();
    }

    // Registrations of every resource and instance set, and instances made, now.
    static uint32_t NodesInUse() {
        // The sum is compared with an earlier reading and not with zero, so entries the library
        // already holds do not disturb the result.
        qvRenderLibraryPools& pools = qvRenderGetPools();
        return pools.resourceSetModelNodes.InUse() + pools.resourceSetTextureNodes.InUse() +
               pools.resourceSetAnimationNodes.InUse() + pools.instanceSetModelNodes.InUse() +
               pools.instanceSetTextureNodes.InUse() + pools.instances.InUse() + pools.hierarchyNodes.InUse();
    }

    NullRenderer renderer;
};

TEST_F(ModelSlots, TheBodyIsBoundReadyToMakeItsHierarchyFromItsOwnOrSharedMemory) {
    WriteSampleCarBanks();
    WriteBody("Traffic/TR_Van");
    struct Case {
        int32_t id;
        int32_t kind;
        bool shared;
    };
    for (const Case& c : {Case{kSampleCar, kCarCreateAiOpponent, false}, Case{kSampleTraffic, kCarCreateTraffic, true}}) {
        SCOPED_TRACE(c.id);
        // Read before the car is made, so everything its creation registers has to be gone again
        // at the end of the pass.
        const uint32_t before = NodesInUse();
        CarState* car = service->CreateCar(c.id, -1, -1, 0, false, kCarLoadNoSound | kCarLoadNoPhysics, false,
                                           nullptr, c.kind, -1, true);
        ASSERT_NE(car, nullptr);
        ASSERT_NE(car->displayModel, nullptr);
        // The checks after the release still read through this reference, so they rely on the
        // model's storage outlasting the car state.
        ModelBankSlot& body = car->displayModel->banks[0];
        DisplayVehicleResource* handle = body.handle;
        ASSERT_NE(handle, nullptr);
        ASSERT_GT(handle->textureCount, 0);
        const uint8_t* bankImage = handle->FindFirst(9, 0, nullptr);
        // One comparison serves both cases: the sample car must use the very address inside the
        // bank, the traffic vehicle must use a different one.
        EXPECT_EQ(body.objectImage != bankImage, c.shared) << "shared models copy the image into a block";
        EXPECT_TRUE(body.IsObjectImageBound());

        const qvRenderModel paint = qvRenderModel::Find(body.resource, qvRenderHashName("PAINT"));
        ASSERT_TRUE(paint.Valid());
        EXPECT_EQ(paint.GetMeshLayer(0, 0), handle->textures[0].bitmap) << "the bank's texture is in its material";
        EXPECT_EQ(body.resources.models.count, 1u);
        EXPECT_EQ(body.resources.textures.count, static_cast<uint32_t>(handle->textureCount));
        EXPECT_EQ(body.instances.models.count, 1u);

        qvRenderInstanceNode* root = body.instances.CreateHierarchy(qvRenderHashName("D_CAR"));
        ASSERT_NE(root, nullptr);
        ASSERT_NE(root->instance, nullptr);
        // The root itself is not counted: 1 + 14 + 22 + 8 + 2 = 47, with eight rim and tyre
        // dummies.
        EXPECT_EQ(root->descendants, 47)
            << "the low-detail body, the fourteen dummies, the 22 parts, the rim and tyre dummies and the two seat figures";
        ASSERT_NE(root->next, nullptr);
        // Compared by address: the instances point at the slot's own object entries, and the
        // low-detail body comes directly after the root.
        EXPECT_EQ(root->instance->object, body.objects.FindEntry(body.objects.objects, qvRenderHashName("D_CAR")));
        EXPECT_EQ(root->next->instance->object,
                  body.objects.FindEntry(body.objects.objects, qvRenderHashName("BODY_LR")));
        // The test made this hierarchy, so it gives it back itself; its nodes and instances would
        // otherwise still count in NodesInUse below.
        body.instances.FreeHierarchy(root);

        service->ReleaseCarStateEx(car, false, false);
        EXPECT_EQ(body.resources.models.count + body.resources.textures.count + body.instances.models.count +
                      body.instances.textures.count,
                  0u);
        EXPECT_EQ(NodesInUse(), before) << "every registration went back to the library";
        // Getting the first block shows that it is free; it is handed back at once so the next
        // pass finds it free too.
        EXPECT_EQ(display->AcquireScratchA(), display->sharedImages[0].memory[0]) << "the shared blocks are free";
        display->ReleaseScratchA(display->sharedImages[0].memory[0]);
    }
}

TEST_F(ModelSlots, WithoutTheRenderLibraryTheImagesInstallButNothingIsRegistered) {
    // Stopped before the car is made, so the slot is bound with no library to register in.
    renderer.End();
    WriteSampleCarBanks();
    CarState* car = service->CreateCar(kSampleCar, -1, -1, 0, false, kCarLoadNoSound | kCarLoadNoPhysics, false,
                                       nullptr, kCarCreateAiOpponent, -1, true);
    ASSERT_NE(car, nullptr);
    ModelBankSlot& body = car->displayModel->banks[0];
    EXPECT_EQ(body.objectsLoaded, 1);
    EXPECT_EQ(body.resourceLoaded, 1);
    EXPECT_EQ(body.resources.models.count + body.instances.models.count, 0u);
    service->ReleaseCarStateEx(car, false, false);
    EXPECT_EQ(body.objectImage, nullptr);
    // Started again so that TearDown has a running library to stop, as after the other test.
    renderer.Begin();
}

}  // namespace
