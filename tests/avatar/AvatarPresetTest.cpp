// The avatar service's preset banks: tagged configurations read by name from the style and PNJ banks,
// and the service's constant keys.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../data/DataTestSupport.h"
#include "avatar/AvatarHooks.h"
#include "avatar/GServiceAvatar.h"
#include "bankwriter/BankWriter.h"
#include "qvStore/qvStore.h"
#include "qvString/qvString.h"

namespace {

// Exercises preset loading through the shared service object. A test writes its bank files under
// the data root with WritePresets, calls Init, and sets the started flag so that TearDown knows a
// Term is still owed. The configurations stored in the banks are serialized by the helpers here,
// then compared by value with what the service reads back.
class AvatarPresetTest : public FileServiceTest {
protected:
    void TearDown() override {
        // A failed ASSERT leaves the test body early, so the owed Term is done here, ahead of the
        // base fixture's own teardown.
        if (started) {
            GetAvatarService().Term();
        }
        FileServiceTest::TearDown();
    }

    // The bytes are copied out because the store is local to the call.
    static std::vector<uint8_t> Tagged(const AvatarConfiguration& c) {
        qvStore store;
        c.SerializeTagged(store);
        return std::vector<uint8_t>(store.data, store.data + store.size);
    }
    static std::vector<uint8_t> Compact(const AvatarConfiguration& c) {
        qvStore store;
        c.Serialize(store);
        return std::vector<uint8_t>(store.data, store.data + store.size);
    }
    // Entry names get the same prefix whichever bank is written, so only the bank file tells a
    // style from a PNJ preset. A failed ASSERT in here returns from this helper alone; the calling
    // test carries on.
    void WritePresets(const std::string& relative, const std::vector<std::pair<std::string, std::vector<uint8_t>>>& entries) {
        BankWriter writer;
        for (const auto& [name, bytes] : entries) {
            writer.Add("Avatar\\CONFIG\\" + name, bytes.data(), bytes.size(), 0, 0);
        }
        ByteBuffer image;
        ASSERT_TRUE(writer.Build(image));
        Write(DataRoot() + relative, image);
    }

    bool started = false;
};

// Builds a new value on each call, so the same preset can be written to a bank, expected from a
// load, or used to prefill an output.
AvatarConfiguration Seller() {
    AvatarConfiguration c;
    c.SetStyleID(3);
    c.SetBodyID(1);
    c.SetClotheID(AVATAR_CLOTHE_SET_CAR, AVATAR_PART_TOP, 84);
    c.SetColorID(AVATAR_CLOTHE_SET_CAR, AVATAR_PART_TOP, 2);
    c.SetFaceParam(5, 12);
    c.ShareCommonParts();
    return c;
}

TEST_F(AvatarPresetTest, PresetsAreReadByNameFromTheirOwnBank) {
    AvatarConfiguration cop;
    cop.SetStyleID(7);
    // Both entries hold the same configuration and differ only in the serializer used, so a
    // refusal of the second comes from its format, not its content.
    WritePresets("Avatar/CONFIG/STYLES.bnk", {{"Seller.avt", Tagged(Seller())}, {"Compact.avt", Compact(Seller())}});
    WritePresets("Avatar/CONFIG/PNJ.bnk", {{"cop_man.avt", Tagged(cop)}});
    GServiceAvatar& service = GetAvatarService();
    ASSERT_TRUE(service.Init(nullptr));
    started = true;

    AvatarConfiguration read;
    ASSERT_TRUE(service.LoadConfigurationFile("Seller", read));
    EXPECT_EQ(read, Seller());
    EXPECT_FALSE(service.LoadPnjConfigurationFile("Seller", read)) << "the PNJ bank has no such entry";
    ASSERT_TRUE(service.LoadPnjConfigurationFile("cop_man", read));
    EXPECT_EQ(read.GetStyleID(), 7);

    // Prefilled with non-default values, so a failed load that cleared or partly filled its output
    // would show up in the comparisons below.
    AvatarConfiguration untouched = Seller();
    EXPECT_FALSE(service.LoadConfigurationFile("Compact", untouched)) << "not a tagged configuration";
    EXPECT_EQ(untouched, Seller());
    EXPECT_FALSE(service.LoadConfigurationFile("Nobody", untouched));
    EXPECT_FALSE(service.LoadConfigurationFile(nullptr, untouched));
    EXPECT_EQ(untouched, Seller());

    service.Term();
    // Cleared after the explicit Term, otherwise TearDown would call it a second time.
    started = false;
    EXPECT_FALSE(service.LoadConfigurationFile("Seller", read)) << "the banks went at Term";
}

// Init must still succeed with no preset bank written; only the loads fail, and they leave the
// output as it was.
TEST_F(AvatarPresetTest, WithoutPresetBanksEveryPresetLoadFails) {
    GServiceAvatar& service = GetAvatarService();
    ASSERT_TRUE(service.Init(nullptr));
    started = true;
    AvatarConfiguration read = Seller();
    EXPECT_FALSE(service.LoadConfigurationFile("Seller", read));
    EXPECT_FALSE(service.LoadPnjConfigurationFile("cop_man", read));
    EXPECT_EQ(read, Seller());
}

// Runs without Init, so the keys and ranges must be readable before the service is started, and
// TearDown has no Term to do.
TEST_F(AvatarPresetTest, TheBodyLayerKeysAndFaceRanges) {
    const GServiceAvatar& service = GetAvatarService();
    struct Case {
        int32_t layer;
        const char* name;
    };
    const Case cases[] = {{kAvatarLayerArms, "ARMS"},   {kAvatarLayerEyes, "EYES"},   {kAvatarLayerFeet, "FEET"},
                          {kAvatarLayerHands, "HANDS"}, {kAvatarLayerHead, "HEAD"},   {kAvatarLayerLegs, "LEGS"},
                          {kAvatarLayerSexe, "SEXE"},   {kAvatarLayerTeeth, "TEETH"}, {kAvatarLayerTorso, "TORSO"},
                          {kAvatarLayerHideable, "HIDEABLE"}};
    for (const Case& c : cases) {
        uint8_t key[kStringFoldKeySize];
        qvStringFoldKey8(c.name, key);
        uint64_t expected = 0;
        // Packs the key with byte 0 lowest by walking from the last byte down. With two bytes
        // 0x01, 0x02 it would go 0x02, then 0x02 << 8 | 0x01 = 0x0201.
        for (int i = kStringFoldKeySize - 1; i >= 0; --i) {
            expected = expected << 8 | key[i];
        }
        EXPECT_EQ(service.GetBodyLayerKey(c.layer), expected) << c.name;
    }
    // The count is one past the last valid layer, and such an index must give 0.
    EXPECT_EQ(service.GetBodyLayerKey(kAvatarBodyLayerCount), 0u);
    EXPECT_FLOAT_EQ(service.faceRanges[1][30][0], 0.0f);
    EXPECT_FLOAT_EQ(service.faceRanges[0][0][1], 1.0f);
}

}  // namespace

namespace {

// A stand-in for the scenaric bank of the face modifiers: a set of entries by id.
struct FakeAnimation {
    uint32_t id;
};
// Tests identify entries by address, so the order matters: index 0 is expected for male and index
// 1 for female.
const FakeAnimation kFaceSet[] = {{20}, {21}, {22}};
// The hook lambdas capture nothing and work through these variables, which keep their values from
// one test to the next unless SetUp resets them.
int g_loads = 0;
int g_unloads = 0;
// Not owned: it points at a test's local configuration, so it must not be used once that test
// ends.
AvatarConfiguration* g_player = nullptr;

AvatarHooks FakeHooks() {
    AvatarHooks hooks;
    hooks.loadFaceModifierSet = []() -> const void* {
        ++g_loads;
        return kFaceSet;
    };
    hooks.unloadFaceModifierSet = [] { ++g_unloads; };
    hooks.findAnimation = [](const void* set, uint32_t id) -> const AnmSetEntry* {
        for (const FakeAnimation& a : kFaceSet) {
            // Also compares the set pointer, so a lookup succeeds only if the service hands back
            // exactly what the load hook returned.
            if (set == kFaceSet && a.id == id) {
                return reinterpret_cast<const AnmSetEntry*>(&a);
            }
        }
        return nullptr;
    };
    hooks.playerConfiguration = [] { return g_player; };
    return hooks;
}

// Gives each test zeroed counters and no player, and afterwards installs default-constructed hooks
// so that the fakes do not stay in the shared service for later tests.
class AvatarHooksServiceTest : public FileServiceTest {
protected:
    void SetUp() override {
        FileServiceTest::SetUp();
        g_loads = g_unloads = 0;
        g_player = nullptr;
    }
    void TearDown() override {
        SetAvatarHooks(AvatarHooks{});
        FileServiceTest::TearDown();
    }
};

TEST_F(AvatarHooksServiceTest, TheFaceModifiersComeThroughTheBankHooks) {
    GServiceAvatar& service = GetAvatarService();
    ASSERT_TRUE(service.Init(nullptr));
    EXPECT_EQ(service.GetFaceModifierAnimation(kAvatarMale), nullptr) << "no hooks: no face modifiers";
    service.Term();

    // Hooks go in before Init because the set is loaded during it: the load count is already 1
    // when Init returns.
    SetAvatarHooks(FakeHooks());
    ASSERT_TRUE(service.Init(nullptr));
    EXPECT_EQ(g_loads, 1);
    struct Case {
        int32_t gender;
        const FakeAnimation* entry;
    };
    // Genders other than male and female, including a negative one, must give null rather than an
    // entry.
    for (const Case c : {Case{kAvatarMale, &kFaceSet[0]}, Case{kAvatarFemale, &kFaceSet[1]}, Case{kAvatarNoGender, nullptr},
                         Case{-1, nullptr}}) {
        EXPECT_EQ(reinterpret_cast<const FakeAnimation*>(service.GetFaceModifierAnimation(c.gender)), c.entry) << c.gender;
    }
    service.Term();
    // The earlier Term ran before the hooks were installed, so just this one is counted.
    EXPECT_EQ(g_unloads, 1);
    EXPECT_EQ(service.GetFaceModifierSet(), nullptr);
}

TEST_F(AvatarHooksServiceTest, ThePlayersConfigurationOrTheMaleDefault) {
    SetAvatarHooks(FakeHooks());
    GServiceAvatar& service = GetAvatarService();
    ASSERT_TRUE(service.Init(nullptr));
    EXPECT_EQ(service.GetPlayerConfiguration(), service.GetDefaultConfiguration(kAvatarMale)) << "no player data";
    AvatarConfiguration player;
    player.SetStyleID(5);
    g_player = &player;
    // Compares addresses: the service must return the player's own object, not a copy, whereas the
    // default above is compared by value.
    EXPECT_EQ(&service.GetPlayerConfiguration(), &player);
    struct Case {
        uint16_t style;
        int32_t value;
    };
    // The pairs sit on both sides of each step: style 7 gives 0 and 8 gives 1, 11 gives 1 and 12
    // gives 2. Changing the player directly is enough, as the value follows the current style on
    // each call.
    for (const Case c : {Case{5, 0}, Case{7, 0}, Case{8, 1}, Case{11, 1}, Case{12, 2}}) {
        player.SetStyleID(c.style);
        EXPECT_EQ(service.GetPlayerStyleValue(), c.value) << c.style;
    }
    // Besides testing the fallback, this drops the pointer before the local player goes out of
    // scope.
    g_player = nullptr;
    EXPECT_EQ(service.GetPlayerStyleValue(), 2) << "no player data";
    service.Term();
}

}  // namespace
