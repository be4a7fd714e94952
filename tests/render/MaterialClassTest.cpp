// Material classification on materials made by the renderer's material builder: the class of each
// family and state, the blend block written only for groups 0 and 1, the class groups, and the
// clean-ups some families make on their layer.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "qvRender/qvRender.h"
#include "qvSys/qvSysBytes.h"
#include "qvRender/qvRenderResource.h"
#include "render/GSRender.h"

namespace {

// Each test builds a small material in memory, sets raw bytes in its body, layer or mesh,
// classifies it and reads back the class and the changed bytes. Material is the shared fixture: it
// marks the block from 0x20 to 0x3f on construction, so a write there can be told from no write.
// Classification edits the material it is given, so inputs must be set before the call and each
// case builds a fresh one. The expected numbers are class indices, which also serve as bit
// positions in the group masks.
constexpr uint32_t kStencilBlock = 0x20;
constexpr uint32_t kStencilBlockEnd = 0x40;
constexpr uint8_t kMarker = 0xAB;

// Goes through the float's bit pattern, so the stored bytes are little-endian whatever the host's
// order; memcpy avoids an aliasing cast.
void WriteF32(uint8_t* p, float v) {
    uint32_t bits;
    memcpy(&bits, &v, sizeof bits);
    qvSysWriteLE32(p, bits);
}

uint64_t ReadU64(const uint8_t* p) {
    // The high word is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined.
    return static_cast<uint64_t>(qvSysReadLE32(p)) | static_cast<uint64_t>(qvSysReadLE32(p + 4)) << 32;
}

void WriteU64(uint8_t* p, uint64_t v) {
    qvSysWriteLE32(p, static_cast<uint32_t>(v));
    qvSysWriteLE32(p + 4, static_cast<uint32_t>(v >> 32));
}

// A built material: kind 2 with one layer of five slots and two parameters, or kind 1 with two layers.
struct Material {
    explicit Material(uint64_t family, bool layerList = false) {
        const uint32_t low = static_cast<uint32_t>(family);
        const uint32_t high = static_cast<uint32_t>(family >> 32);
        if (layerList) {
            memory.resize(qvRenderMaterialGetSizeLayers(2) + 16);
            model = qvRenderMaterialBuildLayers(memory.data(), static_cast<uint32_t>(memory.size()), low, high, 2);
        } else {
            // The same parameter count and data size (2, 64) go to the size query and to the build
            // below; they must change together.
            memory.resize(qvRenderMaterialGetSize(2, 64) + 16);
            model = qvRenderMaterialBuild(memory.data(), static_cast<uint32_t>(memory.size()), low, high, 5, 2, 64, 0);
        }
        EXPECT_TRUE(model.Valid());
        // The marker goes in after the build, so what the builder wrote to these 32 bytes is gone
        // and only classification can change them.
        memset(model.body + kStencilBlock, kMarker, kStencilBlockEnd - kStencilBlock);
    }
    uint8_t* m() { return model.body; }
    qvRenderObject Layer() const { return model.GetObject(0); }
    uint8_t* l() { return Layer().body; }
    uint8_t* Mesh() { return Layer().GetMesh(0); }
    // Slots lie 0x20 bytes apart from 0x18 on, so slot 2 is read at 0x58 and slot 4 at 0x98.
    uint64_t Slot(int k) { return ReadU64(Mesh() + 0x18 + 0x20 * k); }
    // Parameter i gets the id and up to two values.
    void SetParameter(int32_t i, uint32_t id, float first, float second) {
        qvRenderObject layer = Layer();
        qvSysWriteLE32(layer.body + kBlockEntries + kParameterEntrySize * i, id);
        uint8_t* data = layer.ParameterData(i);
        // In this helper the assertion returns only from SetParameter; the calling test records
        // the failure and goes on.
        ASSERT_NE(data, nullptr);
        WriteF32(data, first);
        WriteF32(data + 4, second);
    }
    // One changed byte among the 32 is enough to fail, so a partial write of the block is caught
    // too.
    bool BlockUntouched() {
        for (uint32_t i = kStencilBlock; i < kStencilBlockEnd; ++i) {
            if (m()[i] != kMarker) {
                return false;
            }
        }
        return true;
    }
    bool BlockHasDefaults() {
        const uint8_t* p = m();
        // Compares only the bytes that have a default; 0x21 to 0x2f are not looked at, so they may
        // still hold the marker.
        return p[0x20] == 1 && p[0x30] == 0 && p[0x31] == 0 && p[0x32] == 2 && p[0x33] == 7 &&
               qvSysReadLE32(p + 0x34) == 0 && qvSysReadLE32(p + 0x38) == 0xFFFFFFFF &&
               qvSysReadLE32(p + 0x3c) == 0xFFFFFFFF;
    }

    // The builders place the model in this buffer, so it must not be resized after construction,
    // and a copied Material would keep a body pointer into the original's memory.
    std::vector<uint8_t> memory;
    qvRenderModel model;
};

// Matches no special family, so classification falls back to the state bytes alone.
constexpr uint64_t kNoFamily = 0x1111222233334444ull;
// One bit per class whose block must be filled in: 0 to 12, 14, 37 and 43. Class 13 is left out,
// so a blended layer list must keep its markers.
constexpr uint64_t kGroup01 = 0x0000082000005FFFull;

// One row gives the inputs and the class they must lead to. For the fallback, blend operation 6
// means unblended and then alpha test 1 gives 8 and 0 gives 9; with blend operation 1, depth write
// 1 gives 38 and 2 gives 40.
struct Case {
    const char* what;
    uint64_t family;
    bool layerList;
    bool noObjects;
    uint8_t b10, b11, b15, b1a;
    // Written to layer bytes 0x38 and 0x39. They tell path D's classes apart when depth write is
    // 2: 0/0 gives 30, 0/1 gives 32 and 1/1 gives 33.
    uint8_t layer38, layer39;
    int32_t expected;
};

// Material bytes 0x10 (depth), 0x11 (depth write), 0x15 (alpha test), 0x1a (blend operation).
const Case kCases[] = {
    {"no objects, no blend, alpha off", kNoFamily, false, true, 1, 1, 1, 6, 0, 0, 8},
    {"no objects, no blend, alpha on", kNoFamily, false, true, 1, 1, 0, 6, 0, 0, 9},
    {"no objects, blend, no depth write", kNoFamily, false, true, 1, 2, 1, 1, 0, 0, 40},
    {"no objects, blend", kNoFamily, false, true, 1, 1, 1, 1, 0, 0, 38},
    {"unknown family falls back", kNoFamily, false, false, 1, 1, 1, 6, 0, 0, 8},
    {"layer list with blend, alpha on", kNoFamily, true, false, 1, 1, 0, 1, 0, 0, 13},
    {"layer list with blend, alpha off", kNoFamily, true, false, 1, 1, 1, 1, 0, 0, 13},
    {"layer list without blend, alpha on", kNoFamily, true, false, 1, 1, 0, 6, 0, 0, 12},
    {"layer list without blend, alpha off", kNoFamily, true, false, 1, 1, 1, 6, 0, 0, 11},
    {"marker family", 0xFFEEDDCCCCDDEEFFull, false, false, 1, 1, 1, 1, 0, 0, 43},
    {"path A alpha on", 0x183157B81C6C7357ull, false, false, 1, 1, 0, 6, 0, 0, 1},
    {"path A alpha off", 0x183157B81C6C7357ull, false, false, 1, 1, 1, 6, 0, 0, 0},
    {"path A blended", 0xABCDEFFEDCBAABCDull, false, false, 1, 1, 0, 2, 0, 0, 34},
    {"path B alpha on", 0x73078865CACA336Dull, false, false, 1, 1, 0, 6, 0, 0, 7},
    {"path B alpha off", 0x73078865CACACACAull, false, false, 1, 1, 1, 6, 0, 0, 6},
    {"path B blended", 0x73078865CACA336Dull, false, false, 1, 1, 1, 3, 0, 0, 35},
    {"path B no depth write", 0x73078865CACA336Dull, false, false, 1, 2, 0, 6, 0, 0, 36},
    {"path C alpha off", 0x241375B81C6CEE57ull, false, false, 1, 1, 1, 6, 0, 0, 4},
    {"path C alpha on", 0x241375B81C6CEE57ull, false, false, 1, 1, 0, 6, 0, 0, 5},
    {"path C blended", 0x183157B81C6CFF57ull, false, false, 1, 1, 1, 1, 0, 0, 28},
    {"path C no depth write", 0x183157B81C6CFF57ull, false, false, 1, 2, 1, 6, 0, 0, 29},
    {"path D alpha off", 0xD5013ED0DB79DADBull, false, false, 1, 1, 1, 6, 0, 0, 2},
    {"path D alpha on", 0xD5013ED0DB79BBBBull, false, false, 1, 1, 0, 6, 0, 0, 3},
    {"path D blended", 0xD5013ED0DBDEDEDEull, false, false, 1, 1, 0, 2, 0, 0, 27},
    {"path D no depth write 0", 0xD5013ED0DB79DACBull, false, false, 1, 2, 0, 6, 0, 0, 30},
    {"path D no depth write 3", 0xD5013ED0DB79DACBull, false, false, 1, 2, 0, 6, 1, 1, 33},
    {"path D no depth write 2", 0xD5013ED0DB79DACBull, false, false, 1, 2, 0, 6, 0, 1, 32},
    {"family 0xAC78DF32BC4589FF depth 1", 0xAC78DF32BC4589FFull, false, false, 1, 1, 0, 1, 0, 0, 8},
    {"family 0xAC78DF32BC4589FF depth 0", 0xAC78DF32BC4589FFull, false, false, 0, 1, 0, 1, 0, 0, 37},
    {"family 0x8EAF208EE0D55315 no depth write", 0x8EAF208EE0D55315ull, false, false, 1, 2, 0, 6, 0, 0, 18},
    {"family 0x8EAF208EE0D55315 unblended", 0x8EAF208EE0D55315ull, false, false, 1, 1, 0, 6, 0, 0, 8},
    {"family 0x8EAF208EE0D55315 blended", 0x8EAF208EE0D55315ull, false, false, 1, 1, 0, 1, 0, 0, 17},
    {"family 0x0123210456210123", 0x0123210456210123ull, false, false, 1, 2, 0, 6, 0, 0, 16},
    {"family 0x0CEA000000000002", 0x0CEA000000000002ull, false, false, 1, 1, 1, 1, 0, 0, 14},
    {"family 0xCAFE8DECA8C8CACA", 0xCAFE8DECA8C8CACAull, false, false, 1, 1, 1, 1, 0, 0, 25},
    {"family 0xCD453201027C8ABA", 0xCD453201027C8ABAull, false, false, 1, 1, 1, 6, 0, 0, 21},
    {"family 0xAC78CE32BC4589EE", 0xAC78CE32BC4589EEull, false, false, 1, 1, 1, 6, 0, 0, 40},
    {"family 0x97ABE1891446886D", 0x97ABE1891446886Dull, false, false, 1, 1, 1, 6, 0, 0, 19},
    {"family 0xFD9658BAC68E90CD", 0xFD9658BAC68E90CDull, false, false, 1, 1, 1, 6, 0, 0, 20},
    {"family 0xFACAA96BDEBDBAAF", 0xFACAA96BDEBDBAAFull, false, false, 1, 1, 1, 6, 0, 0, 41},
    {"family 0x643CDCB28A4EFD79 falls back", 0x643CDCB28A4EFD79ull, false, false, 1, 1, 0, 6, 0, 0, 9},
};

TEST(MaterialClassTest, ClassesByFamilyAndStateWithTheBlendBlockOnlyForGroupsZeroAndOne) {
    for (const Case& c : kCases) {
        Material mat(c.family, c.layerList);
        uint8_t* m = mat.m();
        m[0x10] = c.b10;
        m[0x11] = c.b11;
        m[0x15] = c.b15;
        m[0x1a] = c.b1a;
        // These two bytes belong to the single-layer kind; a layer list keeps its objects as
        // built.
        if (!c.layerList) {
            mat.l()[0x38] = c.layer38;
            mat.l()[0x39] = c.layer39;
        }
        // Clears the 16-bit object count at offset 2. This comes after the layer bytes, which are
        // reached through object 0.
        if (c.noObjects) {
            m[2] = 0;
            m[3] = 0;
        }
        const int32_t cls = GSRender::ClassifyMaterial(mat.model);
        EXPECT_EQ(cls, c.expected) << c.what;
        // The shift binds tighter than the mask, so this tests bit cls: class 37 yields 1 and
        // expects the defaults, class 38 yields 0 and expects the markers.
        if (kGroup01 >> cls & 1) {
            EXPECT_TRUE(mat.BlockHasDefaults()) << c.what;
        } else {
            EXPECT_TRUE(mat.BlockUntouched()) << c.what;
        }
    }
}

TEST(MaterialClassTest, FamiliesAdjustTheirBytes) {
    {
        // Starts blended and must end with blend operation 6 and alpha test 1. That agrees with
        // the table, where this family at depth 1 gets 8, the fallback's class for exactly those
        // two values, although its row starts with 1 and 0.
        Material mat(0xAC78DF32BC4589FFull);
        mat.m()[0x1a] = 1;
        mat.l()[0x26] = 1;
        GSRender::ClassifyMaterial(mat.model);
        EXPECT_EQ(mat.m()[0x1a], 6) << "blending always ends off";
        EXPECT_EQ(mat.m()[0x15], 1);
        EXPECT_EQ(mat.m()[0x1b], 4);
        EXPECT_EQ(mat.l()[0x26], 0);
    }
    {
        Material mat(0xCD453201027C8ABAull);
        // Read before the call, so the check below shows that bit 4 is added and the other flag
        // bits survive.
        const uint32_t flags = qvSysReadLE32(mat.m() + 4);
        GSRender::ClassifyMaterial(mat.model);
        EXPECT_EQ(qvSysReadLE32(mat.m() + 4), flags | 4);
        // Pairs of body offset and expected value, which is why the loop steps by two; sizeof
        // equals the element count because the elements are bytes.
        const uint8_t expected[] = {0x1a, 1, 0x18, 5, 0x19, 6, 0x17, 10, 0x15, 0};
        for (size_t i = 0; i < sizeof expected; i += 2) {
            EXPECT_EQ(mat.m()[expected[i]], expected[i + 1]) << int(expected[i]);
        }
    }
    {
        Material mat(0x97ABE1891446886Dull);
        // Set to 1 first, so the zeros expected below prove that classification cleared them.
        mat.l()[0x1f] = mat.l()[0x29] = 1;
        GSRender::ClassifyMaterial(mat.model);
        EXPECT_EQ(mat.Slot(2), 1u);
        EXPECT_EQ(mat.l()[0x1f], 0);
        EXPECT_EQ(mat.l()[0x29], 0);
        EXPECT_EQ(mat.l()[0x26], 1);
        EXPECT_EQ(mat.l()[0x28], 1);
        EXPECT_EQ(mat.m()[0x11], 2);
    }
    {
        Material mat(0xB0F1234B0F123473ull);
        mat.m()[0x1a] = 1;
        // The family's edits to slot 2 and layer byte 0x3a remain even though the class comes from
        // the fallback, here the one for a blended material that writes depth.
        EXPECT_EQ(GSRender::ClassifyMaterial(mat.model), 38) << "the layer gives no class: fallback";
        EXPECT_EQ(mat.Slot(2), 1u);
        EXPECT_EQ(mat.l()[0x3a], 1);
    }
}

TEST(MaterialClassTest, TheFourGroupsCoverEachClassOnce) {
    uint64_t all = 0;
    for (int32_t g = 0; g < 4; ++g) {
        const uint64_t mask = GSRender::GetClassMask(g);
        // Checked against the union so far before the mask joins it, so a class in two groups
        // fails at the later group.
        EXPECT_EQ(all & mask, 0u) << g;
        all |= mask;
    }
    // Bits 0 to 44 are all set, so no class lacks a group; a new class needs a bit in one group
    // and a higher count here.
    EXPECT_EQ(all, (1ull << 45) - 1);
    // A group outside 0 to 3 yields an empty mask.
    EXPECT_EQ(GSRender::GetClassMask(-1), 0u);
    EXPECT_EQ(GSRender::GetClassMask(4), 0u);
}

// A detail value counts as near zero by magnitude: -0.0001 triggers the clean-up and 0.0002 does
// not, and either of the two values is enough. The two families clean different things: one loses
// slots 2 and 3, the other slots 3 and 4 while keeping bytes 0x1f and 0x3c, even with a gloss of
// 0.
TEST(MaterialClassTest, PathCCleansItsLayerWhenADetailValueIsNearZero) {
    struct CleanCase {
        uint64_t family;
        float gloss;
        float detail[2];
        uint8_t b1f, b1c, b3c, b19;
        bool slots[5];  // still set afterwards
    } cases[] = {
        {0x183157B81C6CFF57ull, 0.00005f, {1.0f, 0.0f}, 0, 0, 0, 0, {true, true, false, false, true}},
        {0x183157B81C6CFF57ull, 0.5f, {1.0f, 1.0f}, 1, 1, 1, 1, {true, true, true, true, true}},
        {0x183157B81C6CFF57ull, -0.0001f, {-0.0001f, 1.0f}, 0, 0, 0, 0, {true, true, false, false, true}},
        {0x241375B81C6CEE57ull, 0.0f, {0.00002f, 1.0f}, 1, 0, 1, 0, {true, true, true, false, false}},
        {0x241375B81C6CEE57ull, 0.0f, {0.5f, 0.0002f}, 1, 1, 1, 1, {true, true, true, true, true}},
    };
    for (const CleanCase& c : cases) {
        Material mat(c.family);
        uint8_t* l = mat.l();
        // All four bytes start at 1, so an expected 0 can only come from the clean-up.
        l[0x1f] = l[0x1c] = l[0x3c] = l[0x19] = 1;
        for (int k = 0; k < 5; ++k) {
            // Every slot gets a distinct non-zero value, 0x1000 to 0x1004, so a slot that reads 0
            // afterwards was cleared.
            WriteU64(mat.Mesh() + 0x18 + 0x20 * k, 0x1000 + k);
        }
        // The values are found by parameter id, 27 for the gloss and 62 for the detail pair, so
        // the ids matter as much as the numbers.
        mat.SetParameter(0, 27, c.gloss, 0.0f);
        mat.SetParameter(1, 62, c.detail[0], c.detail[1]);
        GSRender::ClassifyMaterial(mat.model);
        EXPECT_EQ(l[0x1f], c.b1f) << std::hex << c.family << " " << c.gloss;
        EXPECT_EQ(l[0x1c], c.b1c) << std::hex << c.family;
        EXPECT_EQ(l[0x3c], c.b3c) << std::hex << c.family;
        EXPECT_EQ(l[0x19], c.b19) << std::hex << c.family;
        for (int k = 0; k < 5; ++k) {
            EXPECT_EQ(mat.Slot(k) != 0, c.slots[k]) << std::hex << c.family << " slot " << k;
        }
    }
}

TEST(MaterialClassTest, PathAMarksTheDetailParameterOfFourFamilies) {
    // One family that must get the mark and one that must not, both with the same detail
    // parameter.
    for (uint64_t family : {0x1B38348331D3942Aull, 0x183157B81C6C7357ull}) {
        Material mat(family);
        mat.SetParameter(1, 62, 1.0f, 1.0f);
        GSRender::ClassifyMaterial(mat.model);
        // Offset 12 within the second parameter entry, the one SetParameter gave id 62.
        const uint32_t flag = qvSysReadLE32(mat.l() + kBlockEntries + kParameterEntrySize + 12);
        EXPECT_EQ(flag, family == 0x1B38348331D3942Aull ? 1u : 0u) << std::hex << family;
    }
}

TEST(MaterialClassTest, ApplyClassStoresTheClassWordAndLayerMeshFollowsByte1c) {
    // A null model must be accepted; reaching the next line is the check.
    GSRender::ApplyClass(nullptr);
    Material mat(0xCAFE8DECA8C8CACAull);
    GSRender::ApplyClass(&mat.model);
    // The class lands in the first 16 bits of the body, and 25 is the class the table expects for
    // this family.
    EXPECT_EQ(qvSysReadLE16(mat.m()), 25);

    Material detail(0xD5013ED0DB79BBBBull);
    detail.l()[0x1c] = 0;
    // Byte 0x1c at 0 hides the mesh. At 1 this family returns it, even with a null name, while the
    // last family gets null in spite of the 1.
    EXPECT_EQ(GSRender::GetLayerMesh("any", detail.Layer()), nullptr);
    detail.l()[0x1c] = 1;
    EXPECT_EQ(GSRender::GetLayerMesh(nullptr, detail.Layer()), detail.Mesh());
    Material other(0xCAFE8DECA8C8CACAull);
    other.l()[0x1c] = 1;
    EXPECT_EQ(GSRender::GetLayerMesh("any", other.Layer()), nullptr);
}

}  // namespace
