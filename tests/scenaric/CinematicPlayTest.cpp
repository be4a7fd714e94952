// A bank's cut-scene played through the cinematics manager: the sample "C_INTRO_E" found in its bank,
// its events in order, the camera of each shot, the fades of its cuts, the takeover and its restore;
// the skip, the full manager, the missing file; the actors the player makes by name.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../support/TestLog.h"
#include "cinwriter/CinSource.h"
#include "frame/CWorldOriginListener.h"
#include "frame/GGameLibrary.h"
#include "qvMath/qvMathMatrix.h"
#include "qvMath/qvMathVec.h"
#include "scenaric/MngCinematics.h"
#include "scenaric/SCBank.h"
#include "scenaric/SCBankList.h"
#include "scenaric/SCCinematic.h"
#include "scenaric/SCCinematicActors.h"
#include "scenaric/SCCinematicHooks.h"
#include "scenaric/SCCinematicPlayer.h"
#include "scenaricbankwriter/ScenaricBankWriter.h"
#include "scenaricbankwriter/ScenaricRecords.h"

namespace {

// The step every simulated frame here passes as dt, so RunFrames(1.0f) comes to about thirty
// updates and tolerances can be given in frames.
constexpr float kFrame = 1.0f / 30.0f;

// What the hooks were asked, in order.
struct HookRecord {
    // One-off takeover and restore calls go here as text, so a test can compare the whole sequence
    // exactly. The camera views, the car moves, the fades and the keyframed state are kept in
    // their own fields, since mixing per-frame entries in would break those exact comparisons.
    std::vector<std::string> calls;
    std::vector<qvMathVec> eyes;
    std::vector<qvMathVec> targets;
    std::vector<qvMathMatrix> carMoves;
    std::vector<float> fades;  // seconds, negative for a fade out
    bool skip = false;
    bool stripes = false;
    bool keyframed = false;
};
// The hook lambdas capture nothing, so they reach the running test's record through this pointer.
// It must be set for as long as the recorder is installed, because each lambda dereferences it
// without a check.
HookRecord* g_record = nullptr;

// Fills a whole set of hooks that write to the record and installs it in one call. The pointer is
// read when a hook fires, not here, so a test may assign a fresh HookRecord to the same object
// without installing again.
void InstallRecorder() {
    SCCinematicHooks hooks;
    hooks.takeCamera = [](bool take) { g_record->calls.push_back(take ? "camera" : "camera back"); };
    hooks.setCameraView = [](const qvMathVec& eye, const qvMathVec& target, const qvMathVec&, float) {
        g_record->eyes.push_back(eye);
        g_record->targets.push_back(target);
    };
    hooks.setBlackStripes = [](bool on) {
        g_record->stripes = on;
        g_record->calls.push_back(on ? "stripes on" : "stripes off");
    };
    hooks.hideHudMovies = [](bool hide) {
        g_record->calls.push_back(hide ? "hud hidden" : "hud shown");
        return true;
    };
    hooks.detachPlayerInput = [] {
        g_record->calls.push_back("input off");
        return true;
    };
    hooks.attachPlayerInput = [] { g_record->calls.push_back("input on"); };
    hooks.setPlayerCarKeyframed = [](bool on) { g_record->keyframed = on; };
    hooks.movePlayerCar = [](const qvMathMatrix& m, float, bool) { g_record->carMoves.push_back(m); };
    hooks.startFade = [](const uint8_t*, float seconds, bool fadeIn) {
        g_record->fades.push_back(fadeIn ? seconds : -seconds);
    };
    // Reads the flag at each call, so the key counts as held down from the moment a test sets it
    // until the record is reset.
    hooks.skipPressed = [] { return g_record->skip; };
    hooks.setCinematicMix = [](bool ambiance, bool menuMusic) {
        g_record->calls.push_back(std::string("mix") + (ambiance ? " ambiance" : "") + (menuMusic ? " menu music" : ""));
    };
    hooks.restoreGameMix = [] { g_record->calls.push_back("game mix"); };
    hooks.setCinematicMixer = [](bool on) {
        g_record->calls.push_back(on ? "mixer on" : "mixer off");
        return false;  // off before
    };
    // Answers true whatever it is asked, and the tests expect the names to be shown again at the
    // end. The mixer hook above answers false, and there the end is expected to switch it off.
    hooks.setDistrictNames = [](bool on) {
        g_record->calls.push_back(on ? "districts shown" : "districts off");
        return true;
    };
    hooks.setInGameMenuOpenable = [](bool openable) {
        g_record->calls.push_back(openable ? "menu free" : "menu locked");
        return true;
    };
    SCSetCinematicHooks(hooks);
}

// Compiles a text source from the samples folder into the bytes the bank will hold. The check is
// an EXPECT because an ASSERT can't be used in a function that returns a value; on failure the
// reason is printed and whatever bytes exist are returned.
std::vector<uint8_t> BuildSample(const std::string& name) {
    std::ifstream in(std::string(MRV_SAMPLE_SOURCES) + "/cinematics/" + name);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<uint8_t> bytes;
    std::string why;
    EXPECT_TRUE(CinBuildFromSource(text.str(), bytes, &why)) << name << ": " << why;
    return bytes;
}

// Keeps the event numbers in the order they arrive, so a test can compare a whole run with a list.
// The cut-scene is given a plain pointer to it, so it has to outlive the playing.
class Listener : public SCCinematicListener {
public:
    void OnCinematicEvent(int32_t event, SCCinematic*) override { events.push_back(event); }
    std::vector<int32_t> events;
};

// Gives each test its own manager, bank and record, with the recorder in place of the game's
// hooks. Data goes from the sample text through the bank writer into `image`, from there into
// `bank`, and `cinematic` points at the object found inside that bank.
class CinematicPlay : public ::testing::Test {
protected:
    // The record pointer comes first, then the hooks, then the manager, so that a hook called from
    // Init on would already have somewhere to write.
    void SetUp() override {
        g_record = &record;
        InstallRecorder();
        manager.Init();
    }
    // The bank goes first, while the recorder still works, in case unloading a running cut-scene
    // calls hooks. The empty hooks must replace the recorder before the pointer is cleared, or a
    // late call would go through null.
    void TearDown() override {
        bank.Unload();
        GetSCBankList().Clear();
        SCSetCinematicHooks(SCCinematicHooks{});
        g_record = nullptr;
    }
    // The bank of the sample cut-scene: a 'CINE' of the flags naming the cinematic file (or `fileKey`).
    void LoadBank(uint32_t flags, uint64_t fileKey = 0) {
        ScenaricBankWriter writer;
        CinematicRecordSpec spec;
        spec.flags = flags;
        // Zero stands for the sample's own key. Another value, such as the 0x1234 of the
        // missing-file test, makes the record name a file that none of the entries below carries.
        spec.files.push_back(fileKey != 0 ? fileKey : ScenaricNameKey("C_INTRO_E"));
        writer.Add(ScenaricNamedObject("C_INTRO_E", ScenaricTypeCode("CINE"), EncodeCinematic(spec, writer.version)));
        const char* files[] = {"C_INTRO_E.cin", "C_INTRO_E_1.sce", "C_INTRO_E_2.sce"};
        for (const char* file : files) {
            ScenaricKeyedEntrySpec entry;
            const std::string name(file);
            // The .cin file goes to the data table and the two .sce files to the extras table,
            // which is how the player finds each kind.
            entry.table = name.find(".cin") != std::string::npos ? kScenaricCinematicDataTable
                                                                 : kScenaricCinematicExtrasTable;
            // The key is made from the name without its extension, so "C_INTRO_E_1.sce" is stored
            // under "C_INTRO_E_1" and "C_INTRO_E.cin" under the same name key the record refers
            // to.
            entry.key = ScenaricNameKey(name.substr(0, name.find('.')));
            // The source on disk keeps both extensions: "C_INTRO_E.cin" is built from
            // "C_INTRO_E.cin.txt".
            entry.data = BuildSample(name + ".txt");
            entry.name = name;
            writer.AddKeyedEntry(entry);
        }
        // The image is a member of the fixture, so the bytes handed to the bank stay in place
        // after this helper returns.
        ASSERT_TRUE(writer.Build(image));
        ASSERT_TRUE(bank.LoadFromMemory(image.data(), static_cast<uint32_t>(image.size()), 0, nullptr));
        // The lower-case name finds an object stored in upper case, so the lookup doesn't depend
        // on case.
        cinematic = bank.FindCinematic("c_intro_e");
        ASSERT_NE(cinematic, nullptr);
        cinematic->listener = &listener;
    }
    // Frames until it is no longer listed (at most `seconds`).
    void RunFrames(float seconds) {
        // The time t begins at 0 again on every call, so the clock passed to the manager jumps
        // back between two calls while dt stays the same. The loop also ends as soon as the
        // cut-scene leaves the manager's list, which lets a test give a generous limit.
        for (float t = 0.0f; t < seconds && manager.IsListed(cinematic); t += kFrame) {
            manager.UpdateCinematics(kFrame, t);
        }
    }

    // The order of these members matters when the fixture is destroyed: the bank goes before the
    // image it was loaded from and before the manager, and the record goes last.
    HookRecord record;
    MngCinematics manager;
    ByteBuffer image;
    SCBank bank;
    SCCinematic* cinematic = nullptr;
    Listener listener;
};

// Plays the sample from start to natural end at a spot in the world. The checks follow the run in
// time: the takeover inside PlayFrom, the first shot, the cut at about four seconds, then the end
// and its restore.
TEST_F(CinematicPlay, TheSampleFromItsSpotTakesOverCutsAndGivesEverythingBack) {
    LoadBank(kSCCinematicSkippable);
    ASSERT_TRUE(cinematic->HasFile());
    qvMathMatrix spot;
    qvMathMat44Identity(spot);
    // The rotation stays the identity, so the spot only adds its position to the cut-scene's own
    // coordinates.
    spot.row[3] = qvMathVec{100.0f, 5.0f, 200.0f, 1.0f};
    cinematic->PlayFrom(spot, 0.0f);

    // These events have all arrived by the time PlayFrom returns, before any manager update.
    EXPECT_EQ(listener.events, (std::vector<int32_t>{0, 10, 5}));
    EXPECT_TRUE(manager.IsListed(cinematic));
    EXPECT_TRUE(manager.IsCinematicActive(kCinematicAny, false, true));
    EXPECT_EQ(manager.current, cinematic);
    EXPECT_TRUE(record.stripes);
    EXPECT_TRUE(record.keyframed) << "the player's car follows its path";
    // The order is part of the check: sound first, then camera and screen, with the player's input
    // last. The restore at the end of this test is the exact reverse.
    EXPECT_EQ(record.calls, (std::vector<std::string>{"mix ambiance menu music", "mixer on", "camera", "stripes on", "hud hidden",
                                                  "districts off", "menu locked", "input off"}));
    // The fixed camera of the first shot, placed at the spot.
    ASSERT_FALSE(record.eyes.empty());
    // Minus the spot at (100, 5, 200), the camera stands at (6, 2, -6) in the cut-scene's own
    // space.
    EXPECT_FLOAT_EQ(record.eyes.back().x, 106.0f);
    EXPECT_FLOAT_EQ(record.eyes.back().y, 7.0f);
    EXPECT_FLOAT_EQ(record.eyes.back().z, 194.0f);
    ASSERT_FALSE(record.fades.empty());
    EXPECT_FLOAT_EQ(record.fades[0], 1.0f) << "a fade from black opens the first shot";

    // It looks at the car on its path (its axis within 30 degrees of the car).
    const qvMathVec look = qvMathVec3Sub(record.targets.back(), record.eyes.back());
    const qvMathVec toCar = qvMathVec3Sub(record.carMoves.back().row[3], record.eyes.back());
    // The cosine of 30 degrees is about 0.866. Comparing the dot product with that times both
    // lengths avoids normalising either vector.
    EXPECT_GT(qvMathVec3DotScalar(look, toCar), 0.866f * std::sqrt(qvMathVec3DotScalar(look, look) *
                                                                   qvMathVec3DotScalar(toCar, toCar)));

    // Drops the takeover's calls, so the list compared at the end holds the restore alone.
    record.calls.clear();
    RunFrames(3.5f);
    // The car drove along its path from 24 units before the spot.
    ASSERT_GE(record.carMoves.size(), 2u);
    EXPECT_NEAR(record.carMoves.front().row[3].z, 176.0f, 0.1f);
    EXPECT_GT(record.carMoves.back().row[3].z, record.carMoves.front().row[3].z);
    ASSERT_EQ(record.fades.size(), 2u);
    EXPECT_LT(record.fades[1], 0.0f) << "a fade to black before the cut";
    // The fade is recorded as negative because it goes out. Its length may differ from one second
    // by up to two frames, about 0.067 s, since it can only start on a frame.
    EXPECT_NEAR(-record.fades[1], 1.0f, 2.0f * kFrame);

    // Some 4.5 seconds have now been played, which is past the cut. Cuts are counted from 0, so
    // the second shot is number 1.
    RunFrames(1.0f);
    // The second shot follows the car from behind it.
    EXPECT_EQ(cinematic->GetPlayer().GetCurrentCut(), 1);
    const qvMathVec car = record.carMoves.back().row[3];
    // The car drives towards greater z, so a smaller z for the eye means that the camera is behind
    // it.
    EXPECT_LT(record.eyes.back().z, car.z);

    RunFrames(5.0f);
    EXPECT_FALSE(manager.IsListed(cinematic));
    // Three opening events and five closing ones make eight. The check also guards the iterator
    // arithmetic below, which needs at least five entries.
    ASSERT_GE(listener.events.size(), 8u);
    const std::vector<int32_t> tail(listener.events.end() - 5, listener.events.end());
    // Event 7 belongs to a run that reaches its end; the list of a skipped run in the next test
    // doesn't have it.
    EXPECT_EQ(tail, (std::vector<int32_t>{6, 7, 2, 3, 9}));
    EXPECT_EQ(record.calls, (std::vector<std::string>{"input on", "menu free", "districts shown", "hud shown", "stripes off",
                                                  "camera back", "mixer off", "game mix"}));
    EXPECT_FALSE(record.keyframed) << "the car is the player's again";
    EXPECT_FALSE(cinematic->IsPlaying());
    EXPECT_EQ(manager.current, nullptr);
}

// Runs the same key press against a skippable cut-scene and one without the flag. The first must
// leave the list and restore everything, while the second must go on as if nothing was pressed.
TEST_F(CinematicPlay, TheSkipKeyEndsASkippableCutSceneWithTheSameRestore) {
    for (const bool skippable : {true, false}) {
        LoadBank(skippable ? kSCCinematicSkippable : 0u);
        listener.events.clear();
        // Assigning a fresh value keeps the object's address, so the global pointer stays valid,
        // and it also lets go of the skip key held in the previous round.
        record = HookRecord{};
        cinematic->PlayFrom(0);
        RunFrames(1.0f);
        ASSERT_TRUE(manager.IsListed(cinematic));
        record.calls.clear();
        record.skip = true;
        manager.UpdateCinematics(kFrame, 1.0f);
        // The key is given two frames to take effect, the clock going on from the one second
        // already played.
        manager.UpdateCinematics(kFrame, 1.0f + kFrame);
        EXPECT_EQ(manager.IsListed(cinematic), !skippable) << skippable;
        EXPECT_EQ(cinematic->skipped, skippable);
        if (skippable) {
            // Compared with a natural end, event 7 is missing; the closing 2, 3, 9 are the same.
            EXPECT_EQ(listener.events, (std::vector<int32_t>{0, 10, 5, 6, 2, 3, 9}));
            EXPECT_EQ(record.calls, (std::vector<std::string>{"input on", "menu free", "districts shown", "hud shown", "stripes off",
                                                              "camera back", "mixer off", "game mix"}));
        } else {
            // This one is still running, so it is stopped by hand before the bank that owns it is
            // unloaded.
            cinematic->Stop(true);
        }
        // Leaves the bank empty, so the next round can load its own version into the same object.
        bank.Unload();
    }
}

// A looping cut-scene starts again at its end without ending, and leaves the sound alone.
TEST_F(CinematicPlay, ALoopRestartsWithoutEndingAndLeavesTheSoundAlone) {
    LoadBank(kSCCinematicLoop);
    cinematic->PlayFrom(0);
    // Against the takeover of a cut-scene that doesn't loop, the two opening sound calls are
    // absent. The restore at the end of this test lacks the two matching sound calls as well.
    EXPECT_EQ(record.calls, (std::vector<std::string>{"camera", "stripes on", "hud hidden", "districts off",
                                                      "menu locked", "input off"}));
    const float duration = cinematic->duration;
    // The run must be longer than a second, or the time check after the loop couldn't tell a
    // restart from a first pass.
    ASSERT_GT(duration, 1.0f);
    record.calls.clear();
    RunFrames(duration + 1.0f);
    EXPECT_TRUE(manager.IsListed(cinematic)) << "it ended instead of starting again";
    // About one second past the end has been played. With a restart the time is near 1; without
    // one it would be near duration + 1.
    EXPECT_LT(cinematic->time, 1.0f + kFrame);
    for (const int32_t event : {kCinematicEventReachedEnd, kCinematicEventStopRequested, kCinematicEventFinished}) {
        EXPECT_EQ(std::count(listener.events.begin(), listener.events.end(), event), 0) << event;
    }
    // A restart neither gives back nor takes over anything. The call to front() runs only when the
    // check fails, and then the list has an entry.
    EXPECT_TRUE(record.calls.empty()) << record.calls.front();
    cinematic->Stop(true);
    EXPECT_EQ(record.calls, (std::vector<std::string>{"input on", "menu free", "districts shown", "hud shown",
                                                      "stripes off", "camera back"}));
}

// The world origin moves while a cut-scene plays from its spot: its placement keeps its place in the world.
TEST_F(CinematicPlay, TheOriginShiftKeepsTheRunningCutSceneInPlace) {
    // Remove returns true only if the manager was in the list, which shows it was registered
    // during set-up. It is added back at once, so the list is left as it was found.
    EXPECT_TRUE(GetWorldOriginListeners().Remove(&manager)) << "the manager does not hear the origin's shifts";
    GetWorldOriginListeners().Add(&manager);
    LoadBank(0);
    qvMathMatrix spot;
    qvMathMat44Identity(spot);
    spot.row[3] = qvMathVec{100.0f, 5.0f, 200.0f, 1.0f};
    cinematic->PlayFrom(spot, 0.0f);
    ASSERT_NE(cinematic->GetPlacement(), nullptr);
    const qvMathVec before = cinematic->GetPlacement()->row[3];
    // The origin moves by +40 in x and -30 in z, so everything placed in the world gets the
    // opposite: the spot at (100, 5, 200) becomes (60, 5, 230).
    qvMathVec shift{40.0f, 0.0f, -30.0f, 0.0f};
    qvMathVec previous{};
    qvMathVec next = shift;
    // The cast picks the three-pointer form of the listener interface, the one an origin shift
    // uses. The manager's own one-argument form is called further down.
    static_cast<CWorldOriginListener&>(manager).OnOriginShift(&shift, &previous, &next);
    const qvMathVec after = cinematic->GetPlacement()->row[3];
    EXPECT_FLOAT_EQ(after.x, before.x - 40.0f);
    EXPECT_FLOAT_EQ(after.y, before.y);
    EXPECT_FLOAT_EQ(after.z, before.z + 30.0f);
    // The next frame's camera sits where the spot now is.
    record.eyes.clear();
    manager.UpdateCinematics(kFrame, kFrame);
    ASSERT_FALSE(record.eyes.empty());
    EXPECT_NEAR(record.eyes.back().x, 106.0f - 40.0f, 1e-3f);
    EXPECT_NEAR(record.eyes.back().z, 194.0f + 30.0f, 1e-3f);
    cinematic->Stop(true);
    // A cut-scene that does not run stays where it is.
    const qvMathVec stopped = cinematic->GetPlacement()->row[3];
    // After Stop the placement still exists but no longer follows the origin, so the same shift
    // must leave its x unchanged.
    manager.OnOriginShift(shift);
    EXPECT_FLOAT_EQ(cinematic->GetPlacement()->row[3].x, stopped.x);
}

// Fills each of the manager's slots with idle cut-scenes and then plays one more. It must end
// within PlayFrom, without touching camera, input or sound.
TEST_F(CinematicPlay, AFullManagerStopsTheThirteenthAtOnceWithNothingTakenOver) {
    LoadBank(0);
    std::vector<std::unique_ptr<SCCinematic>> others;
    for (int32_t i = 0; i < kCinematicSlots; ++i) {
        others.push_back(std::make_unique<SCCinematic>("other"));
        ASSERT_TRUE(manager.AddCinematic(others.back().get()));
    }
    cinematic->PlayFrom(0);
    // Events 10 and 5 of a normal start are absent, as is the closing 9, and no hook was called.
    EXPECT_EQ(listener.events, (std::vector<int32_t>{0, 2, 3}));
    EXPECT_FALSE(manager.IsListed(cinematic));
    EXPECT_TRUE(record.calls.empty()) << record.calls.front();
    EXPECT_FALSE(cinematic->IsPlaying());
    // The manager holds plain pointers and outlives this vector, so the others are taken out
    // before they are destroyed.
    for (auto& other : others) {
        manager.RemoveCinematic(other.get());
    }
}

TEST_F(CinematicPlay, AMissingFileEndsAtOnce) {
    {
        // The capture covers only the load, because the missing file is reported there and not
        // when playing begins.
        ScopedLogCapture log(g_gameLibrary);
        LoadBank(0, 0x1234);
        EXPECT_TRUE(log.channel.Contains("its cinematic file is not in the bank"));
    }
    EXPECT_FALSE(cinematic->HasFile());
    cinematic->Play(true);
    // The run goes straight from its first event to the events of a natural end, 7 among them,
    // without the 10 and 5 of a start or the closing 9.
    EXPECT_EQ(listener.events, (std::vector<int32_t>{0, 6, 7, 2, 3}));
    EXPECT_FALSE(manager.IsListed(cinematic));
    EXPECT_TRUE(record.calls.empty());
}

// The overlay takes a slot but is neither counted in mainCount nor made current. Removing it must
// therefore leave both values alone, and only removing the main one clears them.
TEST_F(CinematicPlay, RemovingAnOverlayLeavesTheCurrentMainCutScene) {
    SCCinematic main("main");
    SCCinematic overlay("overlay");
    overlay.record.flags = kSCCinematicOverlay;
    ASSERT_TRUE(manager.AddCinematic(&main));
    ASSERT_TRUE(manager.AddCinematic(&overlay));
    EXPECT_EQ(manager.current, &main);
    EXPECT_EQ(manager.mainCount, 1);
    manager.RemoveCinematic(&overlay);
    EXPECT_EQ(manager.current, &main);
    EXPECT_EQ(manager.mainCount, 1);
    manager.RemoveCinematic(&main);
    EXPECT_EQ(manager.current, nullptr);
    EXPECT_EQ(manager.mainCount, 0);
}

// Differs from the full manager, where the start is announced and then stopped with 0, 2 and 3:
// here not even the first event is sent.
TEST_F(CinematicPlay, PlayWithoutAReadyManagerStops) {
    LoadBank(0);
    manager.Leave();
    cinematic->PlayFrom(0);
    EXPECT_TRUE(listener.events.empty()) << "it turns into a stop of a cut-scene that was not asked to play";
    EXPECT_FALSE(cinematic->IsPlaying());
    EXPECT_FALSE(manager.IsListed(cinematic));
    EXPECT_TRUE(record.calls.empty());
}

// Fills the player's actor registry to its limit and asks for one more. The loop runs up to and
// including the size, so there is one name too many on purpose.
TEST(CinematicActors, TheRegistryRefusesThe129thActor) {
    SCCinematic owner("owner");
    SCCinematicPlayer& player = owner.GetPlayer();
    std::vector<std::string> names;
    for (int32_t i = 0; i <= kCinematicRegistrySize; ++i) {
        names.push_back("Avatar_" + std::to_string(i));
    }
    for (int32_t i = 0; i < kCinematicRegistrySize; ++i) {
        qvCinObjDesc desc;
        // The descriptor points into the string without owning it. All names were added before
        // this loop, because growing the vector could move the strings and leave earlier pointers
        // dangling.
        desc.name = names[static_cast<size_t>(i)].c_str();
        EXPECT_NE(player.CreateObject(desc), 0u) << i;
    }
    qvCinObjDesc last;
    last.name = names.back().c_str();
    EXPECT_EQ(player.CreateObject(last), 0u) << "no actor is made that could not be released";
    EXPECT_EQ(player.GetActorCount(), kCinematicRegistrySize);
    // A registered name gives the same actor again.
    qvCinObjDesc again;
    again.name = names[5].c_str();
    // The handle is the actor's address as a number, so it can be compared with the pointer that
    // FindActor gives. The count is already at its limit, so a second actor couldn't have been
    // made here.
    EXPECT_EQ(player.CreateObject(again), reinterpret_cast<qvCinHandle>(player.FindActor(names[5].c_str())));
    // The path form names the actor between its colons, so "Actors:Avatar_5:" leads to "Avatar_5".
    // An unknown name gives 0.
    EXPECT_EQ(player.CreateRef(12, "Actors:Avatar_5:", nullptr, 0),
              reinterpret_cast<qvCinHandle>(player.FindActor("Avatar_5")));
    EXPECT_EQ(player.CreateRef(12, "Actors:Nobody:", nullptr, 0), 0u);
    player.Release();
    EXPECT_EQ(player.GetActorCount(), 0);
}

// Case counts: "Avatar" is the player's avatar but "avatar" is nothing. A suffix changes the kind
// for the avatar, which becomes a proxy, but not for the player's car or a traffic car.
TEST(CinematicActors, NamesMakeTheirKinds) {
    struct Case {
        const char* name;
        SCCinematicActorKind kind;
    };
    const Case cases[] = {
        {"Avatar", SCCinematicActorKind::kPlayerAvatar},   {"Avatar_2", SCCinematicActorKind::kAvatarProxy},
        {"PLAYER_CAR", SCCinematicActorKind::kPlayerCar},  {"PLAYER_CAR_2", SCCinematicActorKind::kPlayerCar},
        {"TRAFFICCAR_1234", SCCinematicActorKind::kTrafficCar}, {"TRAFFICCAR", SCCinematicActorKind::kTrafficCar},
        {"avatar", SCCinematicActorKind::kNone},           {"Lamp", SCCinematicActorKind::kNone},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SCCinematicActorKindOf(c.name), c.kind) << c.name;
    }
}

// A new command keeps the element where it is and converts its progress to the new duration. The
// part already done is progress / duration, taken as 1 when the duration is 0; going the other way
// uses 1 minus that part.
TEST(CinematicActors, DoorCommandsRescaleFromWhereTheElementIs) {
    struct Case {
        const char* what;
        SCCinematicDoor before;
        int32_t direction;
        float duration;
        float progress;
    };
    // Each `before` holds progress, duration and direction. Half of one second at a new length of
    // 2 gives 0.5 * 2 = 1.0; a quarter done and then reversed gives (1 - 0.25) * 2 = 1.5. After an
    // instant open, closing gives (1 - 1) * 2 = 0 and opening again 1 * 2 = 2, which is already
    // the end.
    const Case cases[] = {
        {"an instant move puts it at its end", {0.5f, 1.0f, 1}, 1, 0.0f, 0.0f},
        {"half way, twice as slow", {0.5f, 1.0f, 1}, 1, 2.0f, 1.0f},
        {"half way back the other way", {0.25f, 1.0f, 1}, -1, 2.0f, 1.5f},
        {"after an instant open, closing starts at the open end", {0.0f, 0.0f, 1}, -1, 2.0f, 0.0f},
        {"after an instant open, opening again is done", {0.0f, 0.0f, 1}, 1, 2.0f, 2.0f},
    };
    for (const Case& c : cases) {
        // Works on a copy, since Command changes the door and the table is constant.
        SCCinematicDoor door = c.before;
        door.Command(c.direction, c.duration);
        EXPECT_FLOAT_EQ(door.progress, c.progress) << c.what;
        EXPECT_EQ(door.direction, c.direction) << c.what;
    }
}

// A command is a four-letter word with an optional number after it. "opdl 1.5" opens the first
// door in 1.5 seconds and leaves the second at direction 0, while "clwa" closes both windows
// checked here.
TEST(CinematicActors, ACarCommandTakesItsDuration) {
    SCCinematicCar car("PLAYER_CAR");
    EXPECT_TRUE(car.HandleCommand("opdl 1.5", nullptr));
    EXPECT_FLOAT_EQ(car.doors[0].duration, 1.5f);
    EXPECT_EQ(car.doors[0].direction, 1);
    EXPECT_EQ(car.doors[1].direction, 0);
    EXPECT_TRUE(car.HandleCommand("clwa", nullptr));
    EXPECT_EQ(car.windows[0].direction, -1);
    EXPECT_EQ(car.windows[1].direction, -1);
    // Cleared first, so the mark found afterwards can come only from the command.
    car.resetMark = false;
    EXPECT_TRUE(car.HandleCommand("rspo", nullptr));
    EXPECT_TRUE(car.resetMark);
    EXPECT_FALSE(car.HandleCommand("zzzz", nullptr));
}

}  // namespace
