#pragma once
// What the world's harnesses share: placement objects that count their instances, the list checks and
// the seed image of the placement lists.

#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzHarness.h"
#include "data/GSBankFile.h"
#include "world/RenderList.h"
#include "world/SectorContent.h"
#include "world/WorldCommon.h"
#include "worldbankwriter/WorldBankWriter.h"

// The input as a bank: a copy of it opened in place (the bank never frees the copy).
class FuzzBankCopy {
public:
    FuzzBankCopy(const uint8_t* data, size_t size) : copy(data, data + size) {
        bank.data = copy.data();
        bank.size = static_cast<uint32_t>(copy.size());
        bank.notOwned = 1;
        opened = bank.Open() == 0;
    }
    ~FuzzBankCopy() { bank.data = nullptr; }
    FuzzBankCopy(const FuzzBankCopy&) = delete;
    FuzzBankCopy& operator=(const FuzzBankCopy&) = delete;
    // Whether a byte address lies in the copy (a key the bank's content handed on).
    bool Holds(uintptr_t key) const {
        const auto start = reinterpret_cast<uintptr_t>(copy.data());
        return key >= start && key - start < copy.size();
    }

    std::vector<uint8_t> copy;
    GSBankFile bank;
    bool opened = false;
};

// Every key but one is an object; instances are counted, never drawn.
class CountingObjects : public PlacementObjects {
public:
    const PlacementObject* Find(uint64_t key) override {
        object.key = key;
        object.hasLevels = (key & 1) != 0;
        object.lastThreshold = static_cast<float>(key & 0xFF);
        return key == 0xDEAD ? nullptr : &object;
    }
    qvRenderInstance* CreateInstance(const PlacementObject&, const qvMathMatrix&) override {
        ++live;
        return reinterpret_cast<qvRenderInstance*>(&live);
    }
    void FreeInstance(qvRenderInstance*) override { --live; }
    PlacementObject object;
    int live = 0;
};

// Each entry holds one live instance: `live` counts those of every list checked together.
inline void CheckList(RenderList& list, int32_t live) {
    FUZZ_CHECK(list.entryCount <= kRenderListEntries, "%d entries past the room", list.entryCount);
    FUZZ_CHECK(live == list.entryCount, "%d instances for %d entries", live, list.entryCount);
    int32_t inCells = 0;
    for (int32_t c = 0; c < kTileCells; ++c) {
        FUZZ_CHECK(list.cellCount[c] <= list.cellRoom[c], "cell %d holds %u of %u", c, list.cellCount[c],
                   list.cellRoom[c]);
        inCells += list.cellCount[c];
        for (int32_t i = 0; i < list.CellCount(c); ++i) {
            FUZZ_CHECK(list.cellIndex[list.cellStart[c] + i] < list.entryCount, "cell %d points past the list", c);
        }
    }
    FUZZ_CHECK(inCells <= list.entryCount, "the cells hold %d of %d entries", inCells, list.entryCount);
}

inline PlacementGroupSpec SeedGroup(uint64_t key, uint8_t mode, int count, uint16_t extra) {
    PlacementGroupSpec g;
    g.key = key;
    g.mode = mode;
    g.extraSize = extra;
    for (int i = 0; i < count; ++i) {
        PlacementInstanceSpec s;
        s.x = 10.0f * static_cast<float>(i);
        s.y = 5.0f;
        s.z = 700.0f - 10.0f * static_cast<float>(i);
        s.scaleX = 1.5f;
        s.angleY = 0.3f * static_cast<float>(i);
        s.cell = static_cast<uint16_t>((i * 37) % 409);
        s.extra = ByteBuffer(extra, static_cast<uint8_t>(i));
        g.instances.push_back(s);
    }
    return g;
}

inline ByteBuffer SeedPlacementImageBytes() {
    return BuildPlacementImage({SeedGroup(0x11, 1, 12, 0), SeedGroup(0x22, kPlacementSkip2, 3, 20),
                                SeedGroup(0x33, kPlacementFarVisible, 4, 0), SeedGroup(0x44, kPlacementExtraData, 5, 16)},
                               -10.0f, 300.0f);
}

