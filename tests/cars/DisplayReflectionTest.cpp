// Reflections of the display models on the null device: the reflective materials' first cube-map
// reference points at the common bank's static maps or at the environment-map manager's two targets,
// their dynamic-map key follows and their shaders are resolved again; a material of a reflecting family
// whose reflection key is off keeps its map; a car's interior paint keeps the static maps, a bike's
// follows; without the manager nothing changes; the manager's rebuilt event rebinds only a model showing
// the dynamic maps.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "DisplayModelFixture.h"
#include "cars/GSCarCommon.h"
#include "frame/EnvMap.h"
#include "vehiclebankwriter/CommonCarBankWriter.h"

namespace {

using namespace cars_test;

// Materials of reflecting families (plain, paint "_N") naming "CUBEMAP" with their reflection key off.
constexpr const char* kKeyOff[] = {"LGT_FL", "P_DOOR"};

class DisplayReflection : public DisplayModelTest {
protected:
    void SetUp() override {
        DisplayModelTest::SetUp();
        CommonCarBankDesc desc;
        for (const char* name : {"CUBEMAP", "CUBEMAPB", "SWITCH1", "SWITCH2", "SWITCH3"}) {
            desc.textures.push_back({name, CommonCarTexture(name, 0xFF204060u, false)});
        }
        ByteBuffer bank;
        std::string error;
        ASSERT_TRUE(BuildCommonCarBank(desc, bank, &error)) << error;
        Write(DataRoot() + "Vehicules/common_Car.bnk", bank);
        ASSERT_TRUE(GetCarCommonService().Init(nullptr));
        for (const char* name : {"CUBEMAP", "CUBEMAPB", "SWITCH1", "SWITCH2", "SWITCH3"}) {
            ASSERT_NE(Texture(name), nullptr) << name;
        }
        ASSERT_NO_FATAL_FAILURE(NameTheMaps());
    }
    // The materials name the maps in their first slot (the generated banks' have none).
    void NameTheMaps() {
        Name(0, "C1", "CUBEMAP");
        Name(0, "C2", "CUBEMAPB");
        Name(0, "PAINT", "CUBEMAP");
        Name(0, "MAT_SEAT", "CUBEMAP");  // trim: not reflective
        Name(1, "PAINT", "CUBEMAP");
        for (const char* off : kKeyOff) {
            Name(0, off, "CUBEMAP");
        }
        Mat(0, "P_DOOR").GetObject(0).body[kBlockReflectionKey] = 0;
        GetCarCommonService().LinkTextures(&model->banks[1].resource);  // as at the interior's bind
        detailed = dynamic_cast<DetailedDisplayModel*>(model);
        ASSERT_NE(detailed, nullptr);
    }
    void TearDown() override {
        SetEnvMapManager(nullptr);
        GetCarCommonService().Term();
        DisplayModelTest::TearDown();
    }
    static qvRenderTexture* Texture(const char* name) { return GetCarCommonService().FindTexture(qvRenderHashName(name)); }
    void Name(int32_t slot, const char* material, const char* map) {
        uint8_t* layer = Layer(slot, material);
        ASSERT_NE(layer, nullptr) << material;
        const uint64_t key = qvRenderHashName(map);
        std::memcpy(layer + kLayerSlots + kSlotHash, &key, sizeof key);
    }
    uint8_t* Layer(int32_t slot, const char* material) {
        const qvRenderModel m = Mat(slot, material);
        return m.Valid() ? m.GetObject(0).GetMesh(0) : nullptr;
    }
    uint8_t DynamicKey(int32_t slot, const char* material) {
        return Mat(slot, material).GetObject(0).body[kBlockDynamicMapKey];
    }
    // The handle of the material's vertex shader (pass slot 0); ForgetShader clears both of slot 0's.
    uint32_t VertexShader(int32_t slot, const char* material) {
        uint32_t handle = 0;
        std::memcpy(&handle, Mat(slot, material).body + kMaterialVertexShaders, sizeof handle);
        return handle;
    }
    void ForgetShader(int32_t slot, const char* material) {
        std::memset(Mat(slot, material).body + kMaterialVertexShaders, 0, 4);
        std::memset(Mat(slot, material).body + kMaterialPixelShaders, 0, 4);
    }
    // The texture the material's first slot shows.
    const uint8_t* Shown(int32_t slot, const char* material) { return qvRenderLayerSlotTexture(Layer(slot, material), 0); }

    DetailedDisplayModel* detailed = nullptr;
};

// A car's interior paint keeps the static maps while the rest follows the manager's; a bike's follows.
TEST_F(DisplayReflection, StaticAndDynamicMapsReachTheReflectiveMaterials) {
    struct Case {
        bool bike;
        const char* interiorPaintDynamic;  // the map the interior's paint shows with the dynamic maps
    };
    for (const Case& c : {Case{false, "CUBEMAP"}, Case{true, "SWITCH1"}}) {
        SCOPED_TRACE(c.bike ? "bike" : "car");
        if (c.bike) {
            ASSERT_NO_FATAL_FAILURE(ReplaceByBike());
            ASSERT_NO_FATAL_FAILURE(NameTheMaps());
        }
        EnvMap maps;
        const uint8_t* seat = Shown(0, "MAT_SEAT");
        std::vector<const uint8_t*> keyOff;
        for (const char* off : kKeyOff) {
            keyOff.push_back(Shown(0, off));
            ForgetShader(0, off);
        }
        ForgetShader(0, "C1");
        ForgetShader(1, "PAINT");
        // The maps a reflecting material shows, its dynamic-map key, and the others left alone.
        const auto expectShown = [&](const char* map, const char* interiorMap, uint8_t key, uint8_t interiorKey) {
            EXPECT_EQ(Shown(0, "C1"), Texture(map)->bitmap);
            EXPECT_EQ(Shown(0, "PAINT"), Texture(map)->bitmap);
            EXPECT_EQ(Shown(1, "PAINT"), Texture(interiorMap)->bitmap) << "the interior's paint";
            EXPECT_EQ(DynamicKey(0, "C1"), key);
            EXPECT_EQ(DynamicKey(0, "C2"), key);
            EXPECT_EQ(DynamicKey(0, "PAINT"), key);
            EXPECT_EQ(DynamicKey(1, "PAINT"), interiorKey);
            EXPECT_EQ(Shown(0, "MAT_SEAT"), seat) << "trim reflects nothing";
            for (size_t i = 0; i < keyOff.size(); ++i) {
                EXPECT_EQ(Shown(0, kKeyOff[i]), keyOff[i]) << kKeyOff[i] << ": its reflection key is off";
                EXPECT_EQ(DynamicKey(0, kKeyOff[i]), 0) << kKeyOff[i];
                EXPECT_EQ(VertexShader(0, kKeyOff[i]), 0u) << kKeyOff[i] << ": not resolved again";
            }
        };
        EXPECT_FALSE(detailed->SetDynamicReflection(true)) << "no manager";
        EXPECT_EQ(detailed->dynamicReflection, 0);
        EXPECT_NE(Shown(0, "C1"), Texture("CUBEMAP")->bitmap);

        ASSERT_TRUE(detailed->SetDynamicReflection(false));
        expectShown("CUBEMAP", "CUBEMAP", 0, 0);
        EXPECT_EQ(Shown(0, "C2"), Texture("CUBEMAPB")->bitmap);
        const uint32_t staticShader = VertexShader(0, "C1");
        EXPECT_NE(staticShader, 0u) << "resolved again";
        EXPECT_EQ(VertexShader(1, "PAINT") != 0u, c.bike) << "resolved again on a bike only";

        SetEnvMapManager(&maps);
        EXPECT_FALSE(detailed->SetDynamicReflection(true)) << "the manager has no targets yet";
        EXPECT_EQ(detailed->dynamicReflection, 1);
        maps.SetTargets(Texture("SWITCH1"), Texture("SWITCH2"));  // rebuilt: the dynamic model follows
        expectShown("SWITCH1", c.interiorPaintDynamic, 1, c.bike ? 1 : 0);
        EXPECT_EQ(Shown(0, "C2"), Texture("SWITCH2")->bitmap);
        EXPECT_NE(VertexShader(0, "C1"), staticShader) << "the dynamic maps' shaders";
        EXPECT_NE(VertexShader(0, "C1"), 0u);

        ASSERT_TRUE(detailed->SetDynamicReflection(false));
        expectShown("CUBEMAP", "CUBEMAP", 0, 0);
        EXPECT_EQ(VertexShader(0, "C1"), staticShader);
        maps.SetTargets(Texture("SWITCH3"), Texture("SWITCH2"));
        EXPECT_EQ(Shown(0, "C1"), Texture("CUBEMAP")->bitmap) << "a static model ignores the rebuilt event";
        EXPECT_TRUE(detailed->OnEnvMapEvent(7));
        EXPECT_TRUE(detailed->OnEnvMapEvent(kEnvMapRebuilt)) << "always lets the manager go on";
        SetEnvMapManager(nullptr);
    }
}

// The manager's sinks hear its events in the order they came, each once, until one answers false.
TEST(EnvMapManager, SinksHearTheEventsInOrderUntilOneAnswersFalse) {
    struct Sink : CEventSink {
        Sink(std::string& log, char name, bool answer) : log(log), name(name), answer(answer) {}
        bool OnEvent(int32_t code) override {
            log += name;
            log += static_cast<char>('0' + code);
            return answer;
        }
        std::string& log;
        char name;
        bool answer;
    };
    std::string log;
    Sink a(log, 'a', true), b(log, 'b', false), c(log, 'c', true);
    EnvMap maps;
    maps.AddSink(&a);
    maps.AddSink(&b);
    maps.AddSink(&c);
    maps.AddSink(&a);
    maps.Notify(3);
    EXPECT_EQ(log, "a3b3") << "b stops the walk";
    maps.RemoveSink(&b);
    maps.RemoveSink(&b);
    log.clear();
    maps.SetTargets(nullptr, nullptr);
    EXPECT_EQ(log, "a1c1") << "rebuilt targets: event 1";
    EXPECT_FALSE(maps.HasSink(&b));
}

}  // namespace
