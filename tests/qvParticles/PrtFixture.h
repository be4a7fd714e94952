#pragma once
// A built image installed as the current system; every test starts from the C runtime generator's first
// seed and leaves no current system behind.

#include <gtest/gtest.h>

#include <vector>

#include "PrtImageBuilder.h"
#include "qvMath/qvCRand.h"
#include "qvParticles/qvPrtSystem.h"

class PrtFixture : public ::testing::Test {
protected:
    void SetUp() override { qvCRandSeed(1); }
    void TearDown() override {
        qvPrtSystem::MakeCurrent(nullptr);
        qvCRandSeed(1);
    }
    bool InstallBuilt() {
        image = builder.Build();
        if (!system.Install(image.data(), static_cast<uint32_t>(image.size()))) {
            return false;
        }
        qvPrtSystem::MakeCurrent(&system);
        return true;
    }
    int32_t LiveInUse(int32_t slots) const {
        int32_t n = 0;
        for (int32_t s = 0; s < slots; ++s) {
            const qvPrtParticle& p = *system.Particle(s);
            n += p.slot == kPrtSlotInUse && p.phase == kPrtPhaseAlive;
        }
        return n;
    }

    PrtImageBuilder builder;
    std::vector<uint8_t> image;
    qvPrtSystem system;
};
