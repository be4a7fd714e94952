/*
 * Builds the fixture image, loads it without adding anything to the world, and takes the bodies
 * and the hinge by their places in the lists of CAR. A derived test thus starts with bound objects
 * that are still outside the world.
 */
#pragma once
// The fixture's package loaded into a world of its own, with the car mechanism, its bodies and its
// hinge at hand.

#include <gtest/gtest.h>

#include "PackageFixture.h"
#include "qvPhys/qvPhysPackage.h"

class LoadedCarTest : public testing::Test {
protected:
    void SetUp() override {
        world = RbWorld::Create(RbWorldDesc{});
        fixture::Build(pack);
        image = pack.writer.Write();
        qvPhysImageReader reader{image.data(), image.size(), 0};
        ASSERT_EQ(qvPhysPackageLoad(reader, package, world, false, nullptr), kPhysLoadOk);
        car = static_cast<qvPhysMechanism*>(qvPhysPackageFindEntry(package, qvPhysNameKey("CAR"))->object);
        // The indices follow the item order in fixture::Build: BODY 0, RIM_FL 1, DOOR 2.
        body = car->bodies->Body(0);
        rim = car->bodies->Body(1);
        door = car->bodies->Body(2);
        hinge = car->constraints->Constraint(0);
    }
    void TearDown() override {
        // Unloading comes first, while the world the package was loaded with still exists.
        qvPhysPackageUnload(package);
        RbWorld::Destroy(world);
    }

    RbWorld* world = nullptr;
    fixture::Package pack;
    PhysBytes image;
    qvPhysPackage package;
    qvPhysMechanism* car = nullptr;
    RbBody *body = nullptr, *rim = nullptr, *door = nullptr;
    RbConstraint* hinge = nullptr;
};
