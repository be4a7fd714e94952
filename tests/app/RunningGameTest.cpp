// What the running game connects at start: the player's key map in the device service with its texts
// from the game database, and the configuration in the renderer's video-mode list. The real application
// starts every service on the sample data (the game runs beside the data folder, as a player's does);
// a watcher of the shared AI-trainer run looks at them at the first frame and makes the renderer's
// video-mode hooks run as a mode change does: once for a new size, then for the HDR mode switched to the
// other one and back, which rebuilds the shared reflection targets.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/GGameApplication.h"
#include "app/GSConfig.h"
#include "challenge/ChallengeToolSettings.h"
#include "challenge/CurrentChallenge.h"
#include "challenge/IGEFile.h"
#include "challenge/IGEMissionList.h"
#include "data/GSFile.h"
#include "data/GServiceDatabase.h"
#include "flash/GMLoginPC.h"
#include "frame/GApplication.h"
#include "frame/GService.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "scenaric/GServiceScenaric.h"
#include "effects/GSPostFX.h"
#include "effects/MngResources.h"
#include "frame/HudMinimapView.h"
#include "frame/FrontEndOptions.h"
#include "player/CPlayerInput.h"
#include "player/GServicePlayerData.h"
#include "qvFile/qvFileDevice.h"
#include "qvFile/qvFileDirectAccess.h"
#include "qvFile/qvFileProfileManager.h"
#include "qvRender/qvRenderBitmap.h"
#include "qvRender/qvRenderHash.h"
#include "qvRender/qvRenderSceneList.h"
#include "qvSys/qvSys.h"
#include "render/GSRender.h"
#include "world/MngSpots.h"

#include "RunningGameFixture.h"
#include "SharedGameRun.h"

namespace {

constexpr int32_t kChangedWidth = 800;  // the size a mode change leaves the renderer at
constexpr int32_t kChangedHeight = 600;

bool ConfigurationListed(const qvRenderHookList& list) {
    for (const qvRenderHook* hook = list.head; hook; hook = hook->next) {
        if (hook == &GetConfig()) {
            return true;
        }
    }
    return false;
}

// A dependant of a shared render resource: the contexts it was called with.
class ContextRecorder : public CRenderSettingsListener {
public:
    bool OnRenderSettingsChanged(int32_t context) override {
        contexts.push_back(context);
        return true;
    }
    std::vector<int32_t> contexts;
};

// The formats of the reflection targets that the HDR mode chooses: the three cube maps', then the ocean
// reflection's and its two blurs'.
std::vector<int32_t> ReflectionFormats() {
    MngResources& resources = GetMngResourcesService();
    std::vector<int32_t> formats;
    for (CubeMapTarget which : {kCubeMapMain, kCubeMapReduced, kCubeMapEnv}) {
        formats.push_back(resources.cubeMaps.Target(which).TextureFormat());
    }
    formats.push_back(resources.ocean.Reflection().TextureFormat());
    for (int32_t i = 0; i < 2; ++i) {
        formats.push_back(resources.ocean.Blur(i).TextureFormat());
    }
    return formats;
}

class LookingService : public SharedRunWatcher {
public:
    const char* GetName() override { return "Test : Looking"; }
    void AfterRun() override {
        listedAfterRun = ConfigurationListed(GetRenderService().videoModeHooks);
        playerAfterRun = GetPlayerDataService().playerObject;
    }

    void Update(float, float) override {
        if (looked) {
            return;
        }
        looked = true;
        const CPlayerInput& keyMap = GetPlayerDataService().options.keyMap;
        keyMapEntries = keyMap.count;
        for (int32_t i = 0; i < keyMap.count; ++i) {
            if (std::string(keyMap.entries[i].actionName) == "MENU_VALIDATE") {
                validateName = keyMap.ActionDisplayName(i);
            }
        }
        StartCareer();
        LookAtMissions();
        LookAtRadialBlurMasks();
        LookAtResources();
        LookAtSceneList();
        GSRender& render = GetRenderService();
        listedWhileRunning = ConfigurationListed(render.videoModeHooks);
        const int32_t width = render.screenWidth;
        const int32_t height = render.screenHeight;
        GetConfig().UpdateDisplaySize(0, 0);
        render.screenWidth = kChangedWidth;
        render.screenHeight = kChangedHeight;
        hooksResult = GSRender::CallHooks(render.videoModeHooks);
        displayWidth = GetConfig().settings.displayWidth;
        displayHeight = GetConfig().settings.displayHeight;
        render.screenWidth = width;
        render.screenHeight = height;
        SwitchHdrAndBack();
        GameModeSetQuitRequested(true);
    }

    // The post effects' masks from the sample data's bank, each by its name, uploaded with the start.
    void LookAtRadialBlurMasks() {
        GSPostFX& effects = GetPostFXService();
        for (int32_t which = 0; which < kRadialBlurTextures; ++which) {
            const qvRenderTexture* mask = effects.FindRadialBlurTexture(which);
            masks[which] = mask && mask->bitmap ? qvRenderBitmap::Key(mask->bitmap) : 0;
            masksUploaded[which] = mask && mask->bitmap && qvRenderBitmap::Uploaded(mask->bitmap);
        }
    }

    // The render library's scene list around the post effects' main passes: their names, and those of
    // the render service's scenes, in list order.
    void LookAtSceneList() {
        GSRender& render = GetRenderService();
        GSPostFX& effects = GetPostFXService();
        for (const qvRenderListNode* node = qvRenderGetSceneList().scenes.head; node; node = node->next) {
            std::string name;
            for (int32_t i = 0; i < kRenderPassCount && name.empty(); ++i) {
                if (node->item == static_cast<qvRenderSceneEntry*>(render.Scene(i))) {
                    name = render.Scene(i)->name;
                }
            }
            for (int32_t i = 0; i < kPostEffectCount && name.empty(); ++i) {
                CPostEffect* effect = effects.GetEffect(i);
                if (effect && node->item == static_cast<qvRenderSceneEntry*>(effect->GetMainPass())) {
                    name = effect->name;
                }
            }
            if (!name.empty()) {
                sceneList.push_back(name);
            }
        }
        hdriMade = effects.GetEffect(kPfxHdri) != nullptr;
        for (int32_t i = 0; i < kPostEffectCount; ++i) {
            effectsMade += effects.GetEffect(i) != nullptr ? 1 : 0;
        }
    }
    // The render service's HDR mode switched to the other one and back as a video-mode change does:
    // the reflection targets' formats and the calls of the resources' dependants after each switch.
    void SwitchHdrAndBack() {
        GSRender& render = GetRenderService();
        MngResources& resources = GetMngResourcesService();
        resources.cubeMaps.dependants.Add(&cubeDependant);
        resources.ocean.dependants.Add(&oceanDependant);
        const int32_t started = render.renderingMode;
        formatsAtStart = ReflectionFormats();
        for (const int32_t mode : {1 - started, started}) {
            render.previousRenderingMode = render.renderingMode;
            render.renderingMode = mode;
            hdrHooksResult = GSRender::CallHooks(render.videoModeHooks) && hdrHooksResult;
            formatsSwitched.push_back(ReflectionFormats());
            cubeContexts.push_back(cubeDependant.contexts);
            oceanContexts.push_back(oceanDependant.contexts);
            cubeDependant.contexts.clear();
            oceanDependant.contexts.clear();
        }
        render.previousRenderingMode = started;
        resources.cubeMaps.dependants.Remove(&cubeDependant);
        resources.ocean.dependants.Remove(&oceanDependant);
    }
    ContextRecorder cubeDependant;
    ContextRecorder oceanDependant;
    std::vector<int32_t> formatsAtStart;
    std::vector<std::vector<int32_t>> formatsSwitched;
    std::vector<std::vector<int32_t>> cubeContexts;
    std::vector<std::vector<int32_t>> oceanContexts;
    bool hdrHooksResult = true;

    // The names from `from` on, n of them; empty when the list has fewer.
    static std::vector<std::string> Slice(const std::vector<std::string>& list, const std::string& from, size_t n) {
        auto at = std::find(list.begin(), list.end(), from);
        if (at == list.end() || static_cast<size_t>(list.end() - at) < n) {
            return {};
        }
        return std::vector<std::string>(at, at + static_cast<std::ptrdiff_t>(n));
    }

    // The shared render resources as the start left them, and the game fonts of the sample bank.
    void LookAtResources() {
        MngResources& resources = GetMngResourcesService();
        for (int32_t i = 0; i < MngResources::kMembers; ++i) {
            resourcesLoaded.push_back(resources.Member(i)->loaded);
        }
        CFontResource& fonts = resources.fonts;
        fontCount = fonts.Count();
        defaultFont = fonts.Default() ? fonts.Default()->name : "";
        fonts.SelectFont("mrv_big");
        const CFontRecord* big = fonts.Current();
        bigFont = big ? big->name : "";
        bigDrawable = big && big->material && big->page && big->Find('A') && big->Find('A')->advance > 0.0f;
        fonts.SelectFont(nullptr);
        skidTextures = resources.skidMarks.Textures().Count();
        skidModel = resources.skidMarks.HasModel();
        sunTextures = resources.sun.Textures().Count();
        globeMade = resources.earth.Earth() != nullptr && resources.earth.Textures().Count() == 1;
        skyMade = resources.sky.CloudsLoaded() && resources.sky.CloudTextures().Count() == 1 &&
                  resources.sky.DomeLoaded();
        oceanMade = resources.ocean.Detail() != nullptr && resources.ocean.LakeEnvironment() != nullptr &&
                    resources.ocean.ReflectionTarget() != nullptr && resources.ocean.RiverClone().Valid() &&
                    resources.ocean.RiverTextureCount() == 1 && resources.ocean.RiverAnimationCount() == 1;
        hudMapInView = resources.hudMap.Texture() != nullptr && GetHudMinimapView().targets[0] != nullptr &&
                       GetHudMinimapView().targets[0] == resources.hudMap.Target();
        const qvRenderTexture& grass = resources.grassSprites.Sheet(kGrassSheetGrass);
        grassWidth = grass.bitmap ? static_cast<int32_t>(qvRenderBitmap::Width(grass.bitmap)) : 0;
        for (const char* logo : {"logo_forge", "logo_vega", "logo_none", "logo_atlas", "logo_isleworks"}) {
            logosFound += resources.logoPage.FindMaterial(logo) != nullptr ? 1 : 0;
        }
        flagsFound = resources.flagPage.FindMaterial("flags") != nullptr;
        shadowFormat = resources.shadowMaps.World().TextureFormat();
        cubeFormat = resources.cubeMaps.Target(kCubeMapMain).TextureFormat();
        hdrMode = GetRenderService().GetHdrMode();
    }

    // A new career on the running game's database and scripts: the start house and its cars.
    void StartCareer() {
        GServicePlayerData& playerData = GetPlayerDataService();
        playerPublished = playerData.playerObject == playerData.GetPlayer();
        playerData.StartNewGame(true);
        const GServiceDatabase& database = GetDatabaseService();
        for (int32_t h = 0; h < database.GetHouseCount(); ++h) {
            const uint8_t* house = database.GetHouse(h);
            if (playerData.GetPlayer()->garage.OwnsHouse(database.GetHouseKey(house))) {
                ownedHouses.push_back(database.GetHouseName(house));
                CPlayerGarage& garage = playerData.GetPlayer()->garage;
                for (int32_t n = 0; n < garage.CountCars(database.GetHouseKey(house)); ++n) {
                    startCars.push_back(garage.GetNthPlace(n, database.GetHouseKey(house), false)->slot.GetVehicle());
                }
            }
        }
        money = playerData.GetPlayer()->playerRecord.GetMoney();
    }

    // A designer's listing of the data folder's missions, and the synchronous load of the sample time
    // attack into the current challenge; the world is not streamed here, so its gates are read past and
    // handed to the checkpoint preview. The spot entry's request names the current challenge.
    void LookAtMissions() {
        g_challengeTools.designer = true;
        IGEMissionList& list = GetMissionList();
        IGEMissions::ListMissions(list, false, false);
        for (int32_t i = 0; i < list.orderCount; ++i) {
            const IGEMissionEntry* entry = list.AtDisplayPosition(i);
            listed.push_back(std::string(entry->fileName) + "|" + entry->name + "|" + std::to_string(entry->kind) +
                             "|" + std::to_string(entry->type));
        }
        IGEFile::SetCheckpointPreview(
            [](void* seen, int32_t index, const qvMathVec&, float) {
                static_cast<std::vector<int32_t>*>(seen)->push_back(index);
            },
            &previewed);
        CurrentChallenge& current = GetCurrentChallenge();
        loaded = IGEMissions::LoadMission("TIME_01", current.description, false);
        loadedKind = current.description.GetKind();
        loadedType = current.description.GetType();
        loadedReward = current.description.reward.GetValue();
        loadedName = current.description.GetNameText();
        IGEFile::SetCheckpointPreview(nullptr, nullptr);
        IGEMissions::FreeRetainedImage();
        g_challengeTools.designer = false;
        const SpotScreenHooks& spots = GetSpotScreenHooks();
        if (spots.setMissionRequest) {
            spots.setMissionRequest("TIME_01", 3, 0x1020304);
            requestedName = current.description.name;
            requestedSource = current.description.source;
        }
        current.Reset();
        list = IGEMissionList{};
    }

    std::vector<std::string> listed;
    std::vector<int32_t> previewed;
    bool loaded = false;
    int32_t loadedKind = -2, loadedType = 0, loadedReward = 0;
    std::string loadedName;
    std::string requestedName;
    int32_t requestedSource = -1;
    bool playerPublished = false;
    std::vector<std::string> ownedHouses;
    std::vector<int32_t> startCars;
    int32_t money = 0;
    bool looked = false;
    std::vector<bool> resourcesLoaded;
    std::vector<std::string> sceneList;
    bool hdriMade = false;
    int32_t effectsMade = 0;
    int32_t fontCount = 0;
    std::string defaultFont;
    std::string bigFont;
    bool bigDrawable = false;
    int32_t skidTextures = 0;
    bool skidModel = false;
    int32_t sunTextures = 0;
    bool globeMade = false;
    bool skyMade = false;
    bool oceanMade = false;
    bool hudMapInView = false;
    int32_t grassWidth = 0;
    int32_t logosFound = 0;
    bool flagsFound = false;
    int32_t shadowFormat = 0;
    int32_t cubeFormat = 0;
    int32_t hdrMode = -1;
    hashcode masks[kRadialBlurTextures] = {};
    bool masksUploaded[kRadialBlurTextures] = {};
    int32_t keyMapEntries = 0;
    std::string validateName;
    bool listedWhileRunning = false;
    bool listedAfterRun = true;
    const void* playerAfterRun = this;
    bool hooksResult = false;
    int32_t displayWidth = 0;
    int32_t displayHeight = 0;
};

const int32_t kLooking = SampleAiTrainerRun().Join<LookingService>();

// The system script names "Data/" as the data root: the game runs in the folder that holds it.
using RunningGameTest = SampleGameFixture;

TEST_F(RunningGameTest, TheSharedRenderResourcesLoadAtStartWithTheSampleFonts) {
    const SharedGameRun& run = SampleAiTrainerRun().Start();
    ASSERT_FALSE(run.StartFailed());
    const LookingService& seen = run.Seen<LookingService>(kLooking);
    ASSERT_TRUE(seen.looked) << "the mode loop never ran";
    EXPECT_EQ(seen.resourcesLoaded, std::vector<bool>(MngResources::kMembers, true));
    EXPECT_EQ(seen.fontCount, 2) << "FrontEnd/FontPlayers.bnk holds MRV_PC and MRV_BIG";
    EXPECT_EQ(seen.defaultFont, "MRV_PC") << "the font of \"mrv_pc.fnt\" is the default";
    EXPECT_EQ(seen.bigFont, "MRV_BIG");
    EXPECT_TRUE(seen.bigDrawable) << "the big font's page material is linked to its page and has glyphs";
    EXPECT_EQ(seen.skidTextures, 2) << "FX/SkidMarks.bnk: the tarmac's and the loose ground's";
    EXPECT_TRUE(seen.skidModel);
    EXPECT_EQ(seen.sunTextures, 3) << "FX/sun.bnk: Sun_Core, Sun_Halo and Moon_Core";
    EXPECT_TRUE(seen.globeMade) << "FX/Earth.bnk: the hierarchy \"Isles\" and its globe \"Earth\" with its picture";
    EXPECT_TRUE(seen.skyMade) << "FX/clouds.bnk (a puff's picture and its model) and FX/dome.bnk";
    EXPECT_TRUE(seen.oceanMade) << "FX/Ocean.bnk's \"detail\" and \"envmaplake\", \"RefMapOcean\", FX/river.bnk's "
                                   "wave, its animation and the clone of \"vague\"";
    EXPECT_TRUE(seen.hudMapInView) << "the \"HUDMAP\" target in the minimap view's first slot";
    EXPECT_EQ(seen.grassWidth, 256) << "FX/setgrass.2DB: four by four cells of 64 pixels";
    EXPECT_EQ(seen.logosFound, 5) << "a logo for each brand of the sample database, by the brand's logo name";
    EXPECT_TRUE(seen.flagsFound) << "the country flags' sheet";
    EXPECT_EQ(seen.shadowFormat, 3);
    EXPECT_EQ(seen.cubeFormat, seen.hdrMode == 1 ? 19 : 2);
}

TEST_F(RunningGameTest, SwitchingTheHdrModeRebuildsTheReflectionTargetsAndTellsTheirDependantsOnce) {
    const SharedGameRun& run = SampleAiTrainerRun().Start();
    ASSERT_FALSE(run.StartFailed());
    const LookingService& seen = run.Seen<LookingService>(kLooking);
    ASSERT_TRUE(seen.looked) << "the mode loop never ran";
    const int32_t started = seen.hdrMode;
    const auto formatsOf = [](int32_t hdrMode) {
        const int32_t f = hdrMode == 1 ? 19 : 2;
        return std::vector<int32_t>(6, f);  // CUBEMAP, CUBEMAPB, ENV, RefMapOcean, OcnReflBlur0 and 1
    };
    EXPECT_EQ(seen.formatsAtStart, formatsOf(started));
    EXPECT_TRUE(seen.hdrHooksResult);
    ASSERT_EQ(seen.formatsSwitched.size(), 2u);
    EXPECT_EQ(seen.formatsSwitched[0], formatsOf(1 - started)) << "the other mode's format";
    EXPECT_EQ(seen.formatsSwitched[1], formatsOf(started)) << "back in the first mode's";
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(seen.cubeContexts[i], std::vector<int32_t>{1}) << "the cube maps' dependants, switch " << i;
        EXPECT_EQ(seen.oceanContexts[i], std::vector<int32_t>{2}) << "the ocean's dependants, switch " << i;
    }
}

TEST_F(RunningGameTest, ThePostEffectsStandInTheSceneListAfterSunAndCockpitCompo) {
    const SharedGameRun& run = SampleAiTrainerRun().Start();
    ASSERT_FALSE(run.StartFailed());
    const LookingService& seen = run.Seen<LookingService>(kLooking);
    ASSERT_TRUE(seen.looked) << "the mode loop never ran";
    EXPECT_EQ(seen.effectsMade, seen.hdriMade ? 6 : 5) << "PFX_HDRI only where the device draws half floats";
    EXPECT_EQ(LookingService::Slice(seen.sceneList, "SUN", 3),
              (std::vector<std::string>{"SUN", "PFX_RADIALBLUR", "PFX_FAKEDOF"}));
    const std::vector<std::string> afterCompo =
        seen.hdriMade ? std::vector<std::string>{"COCKPIT COMPO ", "PFX_GLOW_PAUSE", "PFX_HDRI", "PFX_DESATURE",
                                                 "PFX_COCKPIT_RAD"}
                      : std::vector<std::string>{"COCKPIT COMPO ", "PFX_GLOW_PAUSE", "PFX_DESATURE", "PFX_COCKPIT_RAD"};
    EXPECT_EQ(LookingService::Slice(seen.sceneList, "COCKPIT COMPO ", afterCompo.size()), afterCompo)
        << "the main passes' names keep 15 characters";
}

TEST_F(RunningGameTest, TheKeyMapAndTheResizeListenerAreConnected) {
    const SharedGameRun& run = SampleAiTrainerRun().Start();
    ASSERT_FALSE(run.StartFailed());
    const LookingService& seen = run.Seen<LookingService>(kLooking);
    ASSERT_TRUE(seen.looked) << "the mode loop never ran";
    EXPECT_GT(seen.keyMapEntries, 0) << "the key map holds the device script's actions";
    EXPECT_EQ(seen.validateName, "Validate") << "the action's name is the sample database's text";
    EXPECT_TRUE(seen.listedWhileRunning);
    EXPECT_TRUE(seen.hooksResult);
    EXPECT_EQ(seen.displayWidth, kChangedWidth);
    EXPECT_EQ(seen.displayHeight, kChangedHeight);
    EXPECT_FALSE(seen.listedAfterRun) << "the configuration left at Term";
    EXPECT_TRUE(seen.playerPublished);
    EXPECT_EQ(seen.ownedHouses, std::vector<std::string>{"EPH_L3A_F"});
    EXPECT_EQ(seen.startCars, (std::vector<int32_t>{223, 101, 201, 102})) << "the game script's start cars";
    EXPECT_EQ(seen.money, 100000000);
    EXPECT_EQ(seen.playerAfterRun, nullptr) << "the player object is unpublished at Term";
    EXPECT_EQ(seen.listed, (std::vector<std::string>{"TRAP_01|East Radars|1|49344", "SPEED_01|East Straight|1|49344",
                                                     "TIME_01|Loop Sprint|0|49344", "LAPS_01|West Circuit|3|49344"}))
        << "the designer's mission list, by name";
    EXPECT_TRUE(seen.loaded);
    EXPECT_EQ(seen.loadedKind, 0);
    EXPECT_EQ(seen.loadedType, 0xC0C0);
    EXPECT_EQ(seen.loadedReward, 20000);
    EXPECT_EQ(seen.loadedName, "Loop Sprint");
    EXPECT_EQ(seen.previewed, (std::vector<int32_t>{0, 1, 2, 3, 4})) << "the five gates, in index order";
    EXPECT_EQ(seen.requestedName, "TIME_01") << "the spot entry's request names the current challenge";
    EXPECT_EQ(seen.requestedSource, 3);
    EXPECT_EQ(seen.masks[0], qvRenderHashName("rblurmask")) << "the radial blur's mask of the sample bank";
    EXPECT_EQ(seen.masks[1], qvRenderHashName("rblurmaskmap"));
    EXPECT_TRUE(seen.masksUploaded[0]);
    EXPECT_TRUE(seen.masksUploaded[1]);
    EXPECT_EQ(GetPostFXService().FindRadialBlurTexture(0), nullptr) << "the masks go at Term";
}

}  // namespace

namespace {

// One run of the real game that either starts a career, buys a car and waits for its save to be
// written, or loads the save of the run before.
class CareerService : public GService {
public:
    explicit CareerService(bool loading) : loading(loading) {}
    const char* GetName() override { return "Test : Career"; }

    void Update(float, float) override {
        GServicePlayerData& playerData = GetPlayerDataService();
        CPlayerData& player = *playerData.GetPlayer();
        ++frames;
        if (frames == 1) {
            // The login mode's part: the profile is active and its storage ready.
            qvFileProfileManager* profiles = qvFileGetProfileManager();
            profiles->Add("Alice");  // refused in the second run: it is there
            profiles->Select(profiles->GetIdOfName("Alice"));
            player.profileReady = true;
            if (loading) {
                player.ResetAll();
                loaded = playerData.Load(playerData.saveContext);
                loadState = playerData.GetLoadState(playerData.saveContext);
                Record(player);
                GameModeSetQuitRequested(true);
                return;
            }
            playerData.StartNewGame(true);
            // The start house is full: a start car is sold for the one bought.
            const int32_t place = player.garage.NextFreePlace(-1, 0);
            soldFirst = place < 0 && player.SellCar(player.garage.places[0].slot.serial);
            bought = player.BuyCar(place < 0 ? 0 : place, 117, -1, -1, -1);
            Record(player);
            static_cast<GGameApplication*>(GetApplication())->RequestSave();
            return;
        }
        if (!loading && (!static_cast<GGameApplication*>(GetApplication())->IsSavePending() || frames > kFrameLimit)) {
            written = !static_cast<GGameApplication*>(GetApplication())->IsSavePending();
            GameModeSetQuitRequested(true);
        }
    }
    void Record(CPlayerData& player) {
        // The animated part of the sale and the purchase counts: a save commits it with the money.
        money = player.playerRecord.GetMoney() + player.playerRecord.GetPending();
        cars.clear();
        for (int32_t i = 0; i < kGarageOwnedPlaces; ++i) {
            if (player.garage.places[i].slot.IsUsed()) {
                cars.push_back(player.garage.places[i].slot.GetVehicle());
            }
        }
    }

    static constexpr int32_t kFrameLimit = 2000;
    bool loading;
    int32_t frames = 0;
    bool bought = false;
    bool soldFirst = false;
    bool written = false;
    bool loaded = false;
    int32_t loadState = 0;
    int32_t money = 0;
    std::vector<int32_t> cars;
};

class CareerGame : public GGameApplication {
public:
    explicit CareerGame(bool loading) : GGameApplication(GApplicationDesc{}), career(loading) {}
    bool InitGame() override { return GGameApplication::InitGame() && AddService(&career); }
    CareerService career;
};

}  // namespace

// Two runs over one per-user folder: the second finds the first one's career as it was left.
TEST_F(RunningGameTest, ASavedCareerLoadsInTheNextRun) {
    CareerGame first(false);
    first.forcedModeId = GAME_MODE_AITRAINER;
    first.Run();
    ASSERT_FALSE(first.StartFailed());
    ASSERT_TRUE(first.career.bought);
    ASSERT_TRUE(first.career.written) << "the save was not written before the game quit";
    GameModeSetQuitRequested(false);
    g_qvSys.active = true;

    CareerGame second(true);
    second.forcedModeId = GAME_MODE_AITRAINER;
    second.Run();
    ASSERT_FALSE(second.StartFailed());
    EXPECT_TRUE(second.career.loaded);
    EXPECT_EQ(second.career.loadState, 1);
    EXPECT_EQ(second.career.money, first.career.money);
    EXPECT_EQ(second.career.cars, first.career.cars);
    EXPECT_EQ(first.career.cars.size(), first.career.soldFirst ? 4u : 5u) << "the start cars and the one bought";
    EXPECT_NE(std::find(first.career.cars.begin(), first.career.cars.end(), 117), first.career.cars.end());
    qvFileGetProfileManager()->Clear();
}

namespace {

// A player at the login screen and in the game after it: at the login's request state it makes the
// front-end request a player would (a new career, or going on with the loaded one) and names the AI
// trainer as the next mode, as the front-end menu does; in the game it buys a car and waits for the save
// (new career) or looks at what was loaded, then quits.
class FrontEndPlayer : public GService {
public:
    explicit FrontEndPlayer(bool newCareer) : newCareer(newCareer) {}
    const char* GetName() override { return "Test : Front-end player"; }

    void Update(float, float) override {
        auto* app = static_cast<GGameApplication*>(GetApplication());
        GServicePlayerData& playerData = GetPlayerDataService();
        CPlayerData& player = *playerData.GetPlayer();
        if (GMLoginPC* login = GMLoginPC::GetCurrent()) {
            if (login->State == LOGIN_STATE_REQUEST && !requested) {
                requested = true;
                loginSawState = true;
                loadState = playerData.GetLoadState(playerData.saveContext);
                profileName = qvFileGetProfileManager()->GetSelectedName();
                app->SetNextGameMode(GAME_MODE_AITRAINER);
                GetOptionsService().SetFrontEndRequest(newCareer ? kFrontEndNewGame : kFrontEndContinue);
            }
            return;
        }
        if (!requested) {
            return;
        }
        ++gameFrames;
        if (gameFrames == 1) {
            if (newCareer) {
                const int32_t place = player.garage.NextFreePlace(-1, 0);
                soldFirst = place < 0 && player.SellCar(player.garage.places[0].slot.serial);
                bought = player.BuyCar(place < 0 ? 0 : place, 117, -1, -1, -1);
                app->RequestSave();
            }
            Record(player);
            if (!newCareer) {
                GameModeSetQuitRequested(true);
            }
            return;
        }
        if (!app->IsSavePending() || gameFrames > kFrameLimit) {
            written = !app->IsSavePending();
            GameModeSetQuitRequested(true);
        }
    }
    void Record(CPlayerData& player) {
        money = player.playerRecord.GetMoney() + player.playerRecord.GetPending();
        cars.clear();
        for (int32_t i = 0; i < kGarageOwnedPlaces; ++i) {
            if (player.garage.places[i].slot.IsUsed()) {
                cars.push_back(player.garage.places[i].slot.GetVehicle());
            }
        }
    }

    static constexpr int32_t kFrameLimit = 2000;
    bool newCareer;
    bool requested = false;
    bool loginSawState = false;
    int32_t loadState = -1;
    std::string profileName;
    int32_t gameFrames = 0;
    bool bought = false;
    bool soldFirst = false;
    bool written = false;
    int32_t money = 0;
    std::vector<int32_t> cars;
};

class LoginGame : public GGameApplication {
public:
    explicit LoginGame(bool newCareer) : GGameApplication(GApplicationDesc{}), player(newCareer) {
        forcedModeId = GAME_MODE_LOGIN;  // the game starts at the login, as after its logo videos
    }
    bool InitGame() override { return GGameApplication::InitGame() && AddService(&player); }
    FrontEndPlayer player;
};

}  // namespace

// The first start makes the "default" profile and a new career in it; the next start (the profile list
// read again from the storage, as a new process does) finds that profile, and the login loads its save
// before the player goes on into the game.
TEST_F(RunningGameTest, TheLoginLoadsTheCareerOfTheRunBefore) {
    OwnProfileHome home;
    if (!home.ready) {
        GTEST_SKIP() << "the test's storage is XDG_DATA_HOME's: without it the player's own saves would go";
    }
    LoginGame first(true);
    first.Run();
    ASSERT_FALSE(first.StartFailed());
    ASSERT_TRUE(first.player.loginSawState) << "the login never reached its request state";
    EXPECT_EQ(first.player.profileName, kDefaultProfileName);
    EXPECT_NE(first.player.loadState, SAVE_LOAD_DONE) << "nothing to load on a first start";
    ASSERT_TRUE(first.player.bought);
    ASSERT_TRUE(first.player.written) << "the save was not written before the game quit";
    EXPECT_NE(std::find(first.player.cars.begin(), first.player.cars.end(), 117), first.player.cars.end());
    GameModeSetQuitRequested(false);
    g_qvSys.active = true;

    qvFileGetProfileManager()->Clear();
    ASSERT_TRUE(qvFileGetProfileManager()->LoadList());
    LoginGame second(false);
    second.Run();
    ASSERT_FALSE(second.StartFailed());
    ASSERT_TRUE(second.player.loginSawState);
    EXPECT_EQ(second.player.profileName, kDefaultProfileName);
    EXPECT_EQ(second.player.loadState, SAVE_LOAD_DONE);
    EXPECT_GE(second.player.gameFrames, 1) << "the player went on into the game";
    EXPECT_EQ(second.player.money, first.player.money);
    EXPECT_EQ(second.player.cars, first.player.cars);
}

namespace {

// At the login's request state: notes the profile opened and asks to quit.
class QuittingPlayer : public GService {
public:
    const char* GetName() override { return "Test : Quitting player"; }
    void Update(float, float) override {
        GMLoginPC* login = GMLoginPC::GetCurrent();
        if (!login) {
            otherModeRan = true;
            if (trailerAsked && GetApplication()->currentModeId == GAME_MODE_VIDEOBUMPER) {
                bumperRan = true;
                flagWhileBumper = flagWhileBumper && GetScenaricService().backToLogin;
            }
            return;
        }
        if (login->State == LOGIN_STATE_REQUEST && trailerFirst && !trailerAsked) {
            trailerAsked = true;
            GMLoginPC::PlayNextVideo();
            return;
        }
        // The login leaves for the trailer at a frame of its own choosing (later on a slow machine): the
        // quit waits until the trailer has played, or until the login plainly never leaves.
        if (trailerAsked && !bumperRan && ++framesWaitingForTrailer < kTrailerFramesAtMost) {
            return;
        }
        if (login->State == LOGIN_STATE_REQUEST && !asked) {
            flagBackAtLogin = GetScenaricService().backToLogin;
            asked = true;
            profileName = qvFileGetProfileManager()->GetSelectedName();
            GetOptionsService().SetFrontEndRequest(kFrontEndQuit);
        }
        if (login->State == LOGIN_STATE_QUITTING) {
            ++quittingFrames;
        }
    }
    // With trailerFirst, the first request is the intro trailer (through the video bumper, back to
    // the login); the quit follows once the login is back.
    bool trailerFirst = false;
    bool trailerAsked = false;
    static constexpr int32_t kTrailerFramesAtMost = 1000;
    int32_t framesWaitingForTrailer = 0;
    bool bumperRan = false;
    bool flagWhileBumper = true;
    bool flagBackAtLogin = true;
    bool asked = false;
    bool otherModeRan = false;
    int32_t quittingFrames = 0;
    std::string profileName;
};

class QuittingGame : public GGameApplication {
public:
    QuittingGame() : GGameApplication(GApplicationDesc{}) { forcedModeId = GAME_MODE_LOGIN; }
    bool InitGame() override { return GGameApplication::InitGame() && AddService(&player); }
    QuittingPlayer player;
};

}  // namespace

// A first start that quits at once (within the login's fade-in) leaves the "default" profile saved before
// any career. The next start finds that save whole (no refused item): no career loads, and the saves go
// on after its counter. That start plays the intro trailer from the login before it quits.
TEST_F(RunningGameTest, TheProfileSavedAtTheFirstStartIsNotRefusedNextTime) {
    OwnProfileHome home;
    if (!home.ready) {
        GTEST_SKIP() << "the test's storage is XDG_DATA_HOME's: without it the player's own saves would go";
    }
    QuittingGame first;
    first.Run();
    ASSERT_FALSE(first.StartFailed());
    ASSERT_EQ(first.player.profileName, kDefaultProfileName);
    const uint32_t counter = GetPlayerDataService().GetSaveCounter();
    EXPECT_FALSE(first.IsSavePending()) << "the new profile's save was not written before the program ended";
    ASSERT_GE(counter, 1u) << "the new profile was not saved";
    GameModeSetQuitRequested(false);
    g_qvSys.active = true;

    qvFileGetProfileManager()->Clear();
    ASSERT_TRUE(qvFileGetProfileManager()->LoadList());
    QuittingGame second;
    second.player.trailerFirst = true;
    second.Run();
    ASSERT_FALSE(second.StartFailed());
    EXPECT_EQ(second.player.profileName, kDefaultProfileName);
    // The trailer went through the video bumper, which came back to the login: the back-to-login flag
    // held while it played and fell when the login was entered again.
    EXPECT_TRUE(second.player.bumperRan);
    EXPECT_TRUE(second.player.flagWhileBumper);
    EXPECT_FALSE(second.player.flagBackAtLogin);
    GetScenaricService().backToLogin = false;
    GServicePlayerData& playerData = GetPlayerDataService();
    EXPECT_EQ(playerData.saveContext.GetRejectedCount(), 0) << "the game's own save was refused";
    EXPECT_EQ(playerData.saveContext.loadState, SAVE_LOAD_FAILED) << "no career to load";
    EXPECT_GE(playerData.GetSaveCounter(), counter);
    EXPECT_EQ(qvFileGetProfileManager()->GetCount(), 1);
}

// Two profiles and a last-used one that is neither: the login opens the first of the list; asked to
// quit, it counts its frames down and ends the program without running another mode.
TEST_F(RunningGameTest, TheLoginOpensTheFirstProfileAndQuitsWhenAsked) {
    OwnProfileHome home;
    if (!home.ready) {
        GTEST_SKIP() << "the test's storage is XDG_DATA_HOME's: without it the player's own saves would go";
    }
    QuittingGame game;
    qvFileProfileManager* profiles = qvFileGetProfileManager();
    ASSERT_TRUE(profiles->Add("Bea"));
    ASSERT_TRUE(profiles->Add("Cid"));
    game.Run();
    ASSERT_FALSE(game.StartFailed());
    EXPECT_TRUE(game.player.asked);
    EXPECT_EQ(game.player.profileName, "Bea");
    EXPECT_GE(game.player.quittingFrames, kLoginQuitFrames);
    EXPECT_FALSE(game.player.otherModeRan);
    EXPECT_EQ(profiles->GetCount(), 2) << "no \"default\" profile beside existing ones";
}
