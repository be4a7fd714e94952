// The cut-scene library: loading, evaluating and releasing cinematics and scenes written by
// tools/cinwriter, seen through a recording subclass.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

#include "CinRecorder.h"
#include "cinwriter/CinSource.h"
#include "../support/TestLog.h"
#include "qvCinematic/qvCinematicLibrary.h"

namespace {

// A cinematic image together with the scene images it refers to, keyed by the name the library
// asks for. Tests edit these bytes before loading to damage one part.
struct Files {
    std::vector<uint8_t> cinematic;
    std::map<std::string, std::vector<uint8_t>> scenes;
};

// Writes one scene file per given scene, whatever their number. A passed cinematic replaces the
// standard one, but the scene files still come from the list, so a caller can make the two
// disagree on purpose.
Files TwoSceneFiles(std::vector<CinWriterScene> scenes = {CinTestScene("camA", "car"), CinTestScene("camB", "man")},
                    CinWriterCinematic* edited = nullptr) {
    Files files;
    CinWriterCinematic cinematic = edited ? *edited : CinTestCinematic(scenes);
    files.cinematic = CinWriteCinematic(cinematic);
    for (size_t i = 0; i < scenes.size(); ++i) {
        // The name has to match the reference in the cinematic, which is how the load finds the
        // file: the first scene is asked for as "scene0".
        files.scenes["scene" + std::to_string(i)] = CinWriteScene(scenes[i]);
    }
    return files;
}

// Has to run before the load, because scenes are fetched during it. The map is copied, so each
// recorder serves its own bytes.
void Attach(CinRecorder& recorder, const Files& files) { recorder.sceneFiles = files.scenes; }

TEST(qvCinematicTest, TheDescriptorIsTheLibrarysOwn) {
    const qvLibrary& library = qvCinematicGetLibrary();
    EXPECT_STREQ(library.name, "qvCinematic (horror !)");
    EXPECT_EQ(library.version[0], 1);
    EXPECT_EQ(library.version[1], 5);
    EXPECT_EQ(library.version[2], 6);
    EXPECT_STREQ(library.buildDate, "");
    EXPECT_STREQ(library.buildTime, "");
    EXPECT_STREQ(library.platform, "");
}

TEST(qvCinematicTest, ATwoSceneFileSeesTheExactCallbackSequence) {
    const Files files = TwoSceneFiles();
    CinRecorder recorder;
    Attach(recorder, files);
    ASSERT_TRUE(recorder.LoadWithInfo(files.cinematic));
    // Both scenes are loaded up front, in table order, and the camera and object of one are
    // created before the next is fetched. Playing across the cut therefore needs no loading.
    const std::vector<std::string> load = {"loadscene scene0", "camera+ camA 7", "object+ car 3",
                                           "loadscene scene1", "camera+ camB 7", "object+ man 3"};
    EXPECT_EQ(recorder.calls, load);
    recorder.calls.clear();

    EXPECT_TRUE(recorder.Update(1.0f));
    EXPECT_TRUE(recorder.Update(3.0f));
    // Only the scene of the current cut is evaluated. The number is the scene time: at 3 s the
    // second cut, which began at 2 s, is 1 s into its scene. The cut event comes before the scene
    // begins, then the camera, then the object.
    const std::vector<std::string> frames = {"cut 0 1.000", "begin", "camera camA", "object car",
                                             "cut 1 1.000", "begin", "camera camB", "object man"};
    EXPECT_EQ(recorder.calls, frames);
    recorder.calls.clear();

    recorder.Release();
    // Each scene buffer goes back only after the camera and object made from it have been
    // released, scene by scene in load order.
    const std::vector<std::string> release = {"camera- camA", "object- car", "releasescene scene0",
                                              "camera- camB", "object- man", "releasescene scene1"};
    EXPECT_EQ(recorder.calls, release);
    EXPECT_EQ(recorder.Live(), 0);
    EXPECT_FALSE(recorder.IsLoaded());
}

TEST(qvCinematicTest, CutEventsCarryTheKeyFadesAndSceneTime) {
    const Files files = TwoSceneFiles();
    CinRecorder recorder;
    Attach(recorder, files);
    ASSERT_TRUE(recorder.LoadWithInfo(files.cinematic));
    recorder.Update(0.5f);
    // Going straight from 0.5 to 3.5 s crosses the cut, yet gives one event per update: an event
    // describes the key in force at that time, so 3.5 - 2 gives scene time 1.5.
    recorder.Update(3.5f);
    ASSERT_EQ(recorder.cuts.size(), 2u);
    EXPECT_EQ(recorder.cuts[0].key, 0);
    EXPECT_FLOAT_EQ(recorder.cuts[0].fadeIn, 0.5f);
    EXPECT_FLOAT_EQ(recorder.cuts[0].timeSinceKey, 0.5f);
    EXPECT_FLOAT_EQ(recorder.cuts[0].sceneTime, 0.5f);
    EXPECT_EQ(recorder.cuts[1].key, 1);
    EXPECT_FLOAT_EQ(recorder.cuts[1].fadeOut, 0.5f);
    EXPECT_FLOAT_EQ(recorder.cuts[1].length, 2.0f);
    EXPECT_FLOAT_EQ(recorder.cuts[1].sceneTime, 1.5f);
    // The camera of the first scene at scene time 0.5: a quarter of the way, fov blended.
    ASSERT_FALSE(recorder.cameras.empty());
    EXPECT_EQ(recorder.cameras[0].TransformType, qvCinCamState::POSITION_HEADING);
    // The position keys go from y 0 to 20 over 2 s and the field of view from 40 to 60. At 0.5 s
    // the ratio is 0.25, giving 5 and 45.
    EXPECT_FLOAT_EQ(recorder.cameras[0].position.y, 5.0f);
    EXPECT_FLOAT_EQ(recorder.cameras[0].fov, 45.0f);
    EXPECT_FLOAT_EQ(recorder.cameras[0].heading.w, 1.0f);
    recorder.Release();
}

TEST(qvCinematicTest, UpdatingPastTheEndEvaluatesJustBeforeItAndAnswersFalse) {
    const Files files = TwoSceneFiles();
    CinRecorder recorder;
    Attach(recorder, files);
    ASSERT_TRUE(recorder.LoadWithInfo(files.cinematic));
    struct Case {
        float t;
        bool running;
        float timeSinceKey;
    };
    // A negative time counts as 0. Times from the duration of 4 s on are pulled back to
    // kCinEndEpsilon before it, so the second key, which starts at 2 s, is still in force and the
    // last frame is drawn although the answer is false.
    const Case cases[] = {{-1.0f, true, 0.0f}, {3.0f, true, 1.0f}, {4.0f, false, 2.0f - kCinEndEpsilon}, {9.0f, false, 2.0f - kCinEndEpsilon}};
    for (const Case& c : cases) {
        recorder.cuts.clear();
        EXPECT_EQ(recorder.Update(c.t), c.running) << c.t;
        ASSERT_EQ(recorder.cuts.size(), 1u) << c.t;
        // A tolerance is needed because subtracting the key time from a time just below 4 rounds
        // in float arithmetic.
        EXPECT_NEAR(recorder.cuts[0].timeSinceKey, c.timeSinceKey, 1e-5f) << c.t;
    }
    recorder.Release();
}

TEST(qvCinematicTest, LocateFindsTheKeysAroundATime) {
    CinWriterKeys one;
    one.Add(1.0f, "f", {5});
    CinWriterKeys three;
    three.Add(0.0f, "f", {0});
    three.Add(1.0f, "f", {10});
    three.Add(3.0f, "f", {30});
    // Builds the bytes of a key block by hand: one count byte, three bytes of padding, all times,
    // then all values. The single count byte limits a block to 255 keys.
    auto block = [](const CinWriterKeys& keys) {
        std::vector<uint8_t> bytes = {static_cast<uint8_t>(keys.times.size()), 0, 0, 0};
        for (float t : keys.times) {
            uint8_t b[4];
            memcpy(b, &t, 4);
            bytes.insert(bytes.end(), b, b + 4);
        }
        bytes.insert(bytes.end(), keys.values.begin(), keys.values.end());
        return bytes;
    };
    struct Case {
        const char* what;
        const CinWriterKeys* keys;
        float t;
        int32_t lower, upper;
        float ratio, value;
    };
    // On or before the first key and past the last, lower and upper are the same key and the ratio
    // is 0, so the end values hold. Exactly on a middle key that key is the lower one and its
    // successor the upper. Between keys 1 and 2 the ratio is (2 - 1) / (3 - 1) = 0.5, and the
    // value 10 + 0.5 * 20 = 20.
    const Case cases[] = {
        {"one key, before it", &one, 0.0f, 0, 0, 0.0f, 5.0f},
        {"one key, after it", &one, 7.0f, 0, 0, 0.0f, 5.0f},
        {"before the first key", &three, -2.0f, 0, 0, 0.0f, 0.0f},
        {"on the first key", &three, 0.0f, 0, 0, 0.0f, 0.0f},
        {"between keys 0 and 1", &three, 0.25f, 0, 1, 0.25f, 2.5f},
        {"on a middle key", &three, 1.0f, 1, 2, 0.0f, 10.0f},
        {"between keys 1 and 2", &three, 2.0f, 1, 2, 0.5f, 20.0f},
        {"past the last key", &three, 5.0f, 2, 2, 0.0f, 30.0f},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = block(*c.keys);
        CinKeyBlock keys;
        // The 4 is the byte size of one value, here a single float. The block needs it to know how
        // much data its keys take up.
        ASSERT_TRUE(keys.Read({bytes.data(), static_cast<uint32_t>(bytes.size())}, 4)) << c.what;
        const CinKeyLocation at = keys.Locate(c.t);
        EXPECT_EQ(at.lower, c.lower) << c.what;
        EXPECT_EQ(at.upper, c.upper) << c.what;
        EXPECT_FLOAT_EQ(at.ratio, c.ratio) << c.what;
        EXPECT_FLOAT_EQ(keys.FloatAt(at), c.value) << c.what;
    }
}

TEST(qvCinematicTest, ASceneOfVersion250FailsTheLoadAndIsGivenBack) {
    std::vector<CinWriterScene> scenes = {CinTestScene("camA", "car"), CinTestScene("camB", "man")};
    // The second scene is the bad one, so the first is already loaded with its camera and object
    // when the failure comes, and the load has something to undo.
    scenes[1].version = 250;
    const Files files = TwoSceneFiles(scenes);
    ScopedLogCapture log(qvCinematicGetLibrary());
    CinRecorder recorder;
    Attach(recorder, files);
    EXPECT_FALSE(recorder.LoadWithInfo(files.cinematic));
    EXPECT_TRUE(log.channel.Contains("Wrong file version: is '250', should be '251'"));
    // The first scene's objects and both buffers are given back.
    EXPECT_EQ(recorder.Live(), 0);
    EXPECT_EQ(std::count(recorder.calls.begin(), recorder.calls.end(), "releasescene scene0"), 1);
    // The refused scene's buffer was handed out before its header could be checked, so it too must
    // be given back, exactly once.
    EXPECT_EQ(std::count(recorder.calls.begin(), recorder.calls.end(), "releasescene scene1"), 1);
    EXPECT_FALSE(recorder.IsLoaded());
}

TEST(qvCinematicTest, LoadFailuresAreReportedAndLeaveNothingBehind) {
    struct Case {
        const char* what;
        std::function<void(Files&)> edit;
        const char* report;
    };
    // Each edit aims at one check. Resizing to 30 leaves 6 bytes of a payload that starts at 24. A
    // scene's DATA tag is at 12, not at 16 as in a cinematic. Setting the third byte of the scene
    // count turns 2 into 0x00FF0002, over 16 million entries.
    const Case cases[] = {
        {"a missing scene file", [](Files& f) { f.scenes.erase("scene1"); }, "in mem file scene buffer not found"},
        {"a cinematic of another version",
         [](Files& f) { f.cinematic[8] = 151; }, "Wrong file version: is '151', should be '150'"},
        {"a cinematic cut short in its DATA", [](Files& f) { f.cinematic.resize(30); }, "chunk size past the end"},
        {"a scene without DATA",
         [](Files& f) { memcpy(&f.scenes["scene0"][12], "XXXX", 4); }, "scene without its DATA"},
        // The DATA payload starts at 24; its scene count is at 12.
        {"a scene count past the data",
         [](Files& f) { f.cinematic[24 + 12 + 2] = 0xFF; }, "scene table past the cinematic data"},
    };
    for (const Case& c : cases) {
        // Every case starts from freshly written files, so one edit cannot carry over into the
        // next.
        Files files = TwoSceneFiles();
        c.edit(files);
        ScopedLogCapture log(qvCinematicGetLibrary());
        CinRecorder recorder;
        Attach(recorder, files);
        // A roomy buffer of 32768 bytes is passed directly instead of asking for the size, so a
        // damaged file meets the checks of the load itself. Elements of 64 bits keep the memory
        // aligned to 8 bytes.
        std::vector<uint64_t> work(4096);
        EXPECT_FALSE(recorder.Load(files.cinematic.data(), static_cast<uint32_t>(files.cinematic.size()), work.data(),
                                   static_cast<uint32_t>(work.size() * 8)))
            << c.what;
        EXPECT_TRUE(log.channel.Contains(c.report)) << c.what;
        EXPECT_EQ(recorder.Live(), 0) << c.what;
        EXPECT_FALSE(recorder.IsLoaded()) << c.what;
        // Updating after a failed load must answer false rather than evaluate half-loaded scenes.
        EXPECT_FALSE(recorder.Update(1.0f)) << c.what;
    }
}

TEST(qvCinematicTest, TheWorkMemoryIsWhatTheSizeQuerySaysAndAShortOneFails) {
    const Files files = TwoSceneFiles();
    uint32_t version = 0;
    uint32_t second = 0;
    uint32_t bytes = 0;
    ASSERT_TRUE(CinematicInfo(files.cinematic.data(), static_cast<uint32_t>(files.cinematic.size()), &version, &second, &bytes));
    EXPECT_EQ(version, kCinCinematicVersion);
    // Two references and two scene entries, each scene a block of bookkeeping, two objects, no references.
    EXPECT_EQ(bytes, kCinWorkSlot * (2 * 2 + 2 + 2 * (kCinSceneBlockSlots + 2)));
    {
        // Loading into exactly the queried size shows that the query does not ask for too little.
        // The load below, given 8 bytes less, shows that the limit is enforced.
        CinRecorder exact;
        Attach(exact, files);
        EXPECT_TRUE(exact.LoadWithInfo(files.cinematic));
        exact.Release();
    }
    ScopedLogCapture log(qvCinematicGetLibrary());
    CinRecorder shortOne;
    Attach(shortOne, files);
    EXPECT_FALSE(shortOne.LoadWithInfo(files.cinematic, -8));
    EXPECT_TRUE(log.channel.Contains("work memory too small"));
    EXPECT_EQ(shortOne.Live(), 0);

    // A stated scene work count too small for the real scenes fails the same way, whatever the file says.
    CinWriterCinematic lying = CinTestCinematic({CinTestScene("camA", "car"), CinTestScene("camB", "man")});
    // The size query goes by the count the file states, so the memory set aside here is too small.
    // The load has to compare its real needs with the memory it got and undo what it has created.
    lying.sceneWorkWords = 1;
    const Files lied = TwoSceneFiles({CinTestScene("camA", "car"), CinTestScene("camB", "man")}, &lying);
    CinRecorder fooled;
    Attach(fooled, lied);
    EXPECT_FALSE(fooled.LoadWithInfo(lied.cinematic));
    EXPECT_EQ(fooled.Live(), 0);
}

// A scene of one object with the given tracks, in a one-scene cinematic of 10 s.
Files ObjectFiles(std::vector<CinWriterTrack> tracks, std::vector<CinWriterRef> refs,
                  std::vector<CinWriterTrack> cinematicMessages = {}, std::vector<CinWriterRef> cinematicRefs = {}) {
    CinWriterScene scene;
    CinWriterObject object;
    object.name = "thing";
    object.tracks = std::move(tracks);
    scene.objects.push_back(object);
    scene.refs = std::move(refs);
    // The standard cinematic supplies the scene table and the reference to "scene0". Its duration
    // and cuts are replaced below.
    CinWriterCinematic cinematic = CinTestCinematic({scene});
    cinematic.duration = 10.0f;
    CinWriterCut whole;
    whole.length = 10.0f;
    // With length and scene end both 10 and the start left alone, one second of cinematic is one
    // second of scene, so key times in the callers can be read as update times.
    whole.sceneEnd = 10.0f;
    cinematic.cuts = {CinWriterCutTrack({{0.0f, whole}})};
    cinematic.messages = std::move(cinematicMessages);
    // Appended after the scene's own reference, which stays at index 0. Messages of the cinematic
    // therefore count their references from 1, while those of the object start at 0.
    cinematic.refs.insert(cinematic.refs.end(), cinematicRefs.begin(), cinematicRefs.end());
    return TwoSceneFiles({scene}, &cinematic);
}

// Leaves the hash code unset; a caller that needs one adds it to the result, as the effect test
// does.
CinWriterRef Ref(uint8_t type, const std::string& name) {
    CinWriterRef ref;
    ref.type = type;
    ref.name = name;
    return ref;
}

TEST(qvCinematicTest, MessagesOfANegativeLengthNeverRunInTheCinematicAndRunToTheEndInAnObject) {
    CinWriterTrack objectMessages;
    objectMessages.property = kCinWriterMessages;
    // Each message key holds a reference index and a length in seconds. This one starts at 1 s
    // with a negative length.
    objectMessages.keys().Add(1.0f, "if", {0, -1.0});
    objectMessages.keys().Add(2.0f, "if", {1, 1.0});
    const Files files = ObjectFiles({objectMessages}, {Ref(kCinResMessage, "forever"), Ref(kCinResMessage, "brief")},
                                    {CinWriterMessageTrack({{1.0f, {1, -1.0f}}, {4.0f, {2, 1.0f}}})},
                                    {Ref(kCinResMessage, "never"), Ref(kCinResMessage, "once")});
    CinRecorder recorder;
    Attach(recorder, files);
    ASSERT_TRUE(recorder.LoadWithInfo(files.cinematic));
    struct Case {
        float t;
        std::vector<std::string> objectTexts;
        std::vector<std::string> cinematicTexts;
    };
    // "brief" runs from 2 to 3 s and "once" from 4 to 5 s, so 4.5 s finds the first over and the
    // second running. "never" has its key at 1 s but is absent at 1.5 s and later, while "forever"
    // with the same length of -1 is still there at 9 s.
    const Case cases[] = {
        {0.5f, {}, {}},
        {1.5f, {"forever"}, {}},
        {2.5f, {"forever", "brief"}, {}},
        {4.5f, {"forever"}, {"once"}},
        {9.0f, {"forever"}, {}},
    };
    for (const Case& c : cases) {
        // The recorder keeps adding to its lists, so they are emptied to leave just the states of
        // this update.
        recorder.objects.clear();
        recorder.messages.clear();
        recorder.Update(c.t);
        ASSERT_EQ(recorder.objects.size(), 1u);
        std::vector<std::string> texts;
        for (int32_t i = 0; i < recorder.objects[0].MsgCount; ++i) {
            texts.push_back(recorder.objects[0].messages[i].text);
        }
        EXPECT_EQ(texts, c.objectTexts) << c.t;
        EXPECT_EQ(recorder.messages, c.cinematicTexts) << c.t;
    }
    recorder.Release();
}

TEST(qvCinematicTest, ASixteenthMessageAndEffectAreDroppedAfterTheReport) {
    CinWriterTrack messages;
    messages.property = kCinWriterMessages;
    CinWriterTrack effects;
    effects.property = kCinWriterEffects;
    effects.effects = true;
    // The sixteen keys start between 0 and 1.5 s and all are still running at 5 s, so a single
    // update has to place every one of them.
    for (int i = 0; i < 16; ++i) {
        messages.keys().Add(0.1f * static_cast<float>(i), "if", {0, -1.0});
        effects.keys().Add(0.1f * static_cast<float>(i), "iuufuffffffffffffffff",
                           {1, 11, 12, -1.0, 14, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1});
    }
    // This reference is at index 1, the first value of each effect key; the messages use index 0.
    CinWriterRef fx = Ref(kCinResEffect, "spark");
    fx.hasHashcode = true;
    fx.hashcode = 0xABCDull;
    const Files files = ObjectFiles({messages, effects}, {Ref(kCinResMessage, "m"), fx});
    ScopedLogCapture log(qvCinematicGetLibrary());
    CinRecorder recorder;
    Attach(recorder, files);
    ASSERT_TRUE(recorder.LoadWithInfo(files.cinematic));
    recorder.Update(5.0f);
    ASSERT_EQ(recorder.objects.size(), 1u);
    const qvCinObjState& state = recorder.objects[0];
    // The reported condition lets a fifteenth entry in, as 14 + 1 < 16, and refuses the sixteenth,
    // as 15 + 1 is not below 16. One place of the array therefore stays empty.
    EXPECT_EQ(state.MsgCount, 15);
    EXPECT_EQ(state.FxCount, 15);
    EXPECT_TRUE(log.channel.Contains("state.MsgCount+1<msg_array_size"));
    EXPECT_TRUE(log.channel.Contains("state.FxCount+1<fx_array_size"));
    EXPECT_EQ(state.effects[0].hashcode, 0xABCDull);
    // The first value of the key picks the reference, whose hash code is passed on. The words
    // begin with the second value, so words[0] is 11 and words[3] is 14. The matrix follows row by
    // row, and its last row 5, 6, 7, 1 puts 6 at [3][1].
    EXPECT_EQ(state.effects[0].words[0], 11u);
    EXPECT_EQ(state.effects[0].words[3], 14u);
    EXPECT_FLOAT_EQ(state.effects[0].matrix[3][1], 6.0f);
    recorder.Release();
}

TEST(qvCinematicTest, ACameraHeadingBeforeAnyPositionIsReportedAndStillApplied) {
    CinWriterScene scene;
    CinWriterObject camera;
    camera.camera = true;
    camera.id = 7;
    camera.name = "cam";
    CinWriterTrack heading;
    heading.property = kCinWriterHeading;
    heading.keys().Add(0.0f, "ffff", {0, 1, 0, 0});
    CinWriterTrack position;
    position.property = kCinWriterPosition;
    position.subtype = 1;
    position.keys().Add(0.0f, "fff", {4, 5, 6});
    // The order is the point of the test: tracks are applied as they are listed, so the heading
    // arrives before any position has set the transform type.
    camera.tracks = {heading, position};
    scene.objects.push_back(camera);
    const Files files = TwoSceneFiles({scene});
    ScopedLogCapture log(qvCinematicGetLibrary());
    CinRecorder recorder;
    Attach(recorder, files);
    ASSERT_TRUE(recorder.LoadWithInfo(files.cinematic));
    recorder.Update(0.5f);
    ASSERT_EQ(recorder.cameras.size(), 1u);
    // The failed condition is only logged. The heading is stored all the same, and the position
    // track that follows sets the type, so the finished state is complete.
    EXPECT_TRUE(log.channel.Contains("state.TransformType==qvCinCamState::POSITION_HEADING"));
    EXPECT_FLOAT_EQ(recorder.cameras[0].heading.y, 1.0f);
    EXPECT_EQ(recorder.cameras[0].TransformType, qvCinCamState::POSITION_HEADING);
    EXPECT_FLOAT_EQ(recorder.cameras[0].position.z, 6.0f);
    recorder.Release();
}

TEST(qvCinematicTest, ARelativeCameraNamesItsReferences) {
    CinWriterScene scene;
    CinWriterObject camera;
    camera.camera = true;
    camera.id = 7;
    camera.name = "follow";
    CinWriterTrack eye;
    eye.property = kCinWriterPosition;
    eye.subtype = 2;
    // The first value is the index of the reference the position is relative to, then come three
    // coordinates. At 1 s, halfway between the two keys, y is 3.
    eye.keys().Add(0.0f, "ifff", {0, 0, 2, -6});
    eye.keys().Add(2.0f, "ifff", {0, 0, 4, -6});
    CinWriterTrack target;
    target.property = kCinWriterHeading;
    target.subtype = 2;
    // Index -1 means that the target has no reference, so the state must carry a null name and
    // kCinNoHandle for it, while x, y and z are still read.
    target.keys().Add(0.0f, "ifff", {-1, 1, 1, 1});
    CinWriterTrack up;
    up.property = kCinWriterUp;
    up.keys().Add(0.0f, "fff", {0, 1, 0});
    camera.tracks = {eye, target, up};
    scene.objects.push_back(camera);
    scene.refs = {Ref(kCinResReference, "Actors:PLAYER_CAR:root")};
    const Files files = TwoSceneFiles({scene});
    CinRecorder recorder;
    Attach(recorder, files);
    ASSERT_TRUE(recorder.LoadWithInfo(files.cinematic));
    recorder.Update(1.0f);
    ASSERT_EQ(recorder.cameras.size(), 1u);
    const qvCinCamState& state = recorder.cameras[0];
    EXPECT_EQ(state.TransformType, qvCinCamState::RELATIVE_POSITION_TARGET_UP);
    EXPECT_FLOAT_EQ(state.relativePosition.y, 3.0f);
    EXPECT_STREQ(state.relativeRefName, "Actors:PLAYER_CAR:root");
    EXPECT_NE(state.relativeRefHandle, kCinNoHandle);
    EXPECT_EQ(state.targetRefName, nullptr);
    EXPECT_EQ(state.targetRefHandle, kCinNoHandle);
    EXPECT_FLOAT_EQ(state.up.y, 1.0f);
    recorder.Release();
}

TEST(qvCinematicTest, AnAnimationBlendsInPlaysItsMainPhaseAndEnds) {
    CinWriterTrack animation;
    animation.property = kCinWriterAnimation;
    // ref, blend-in start, main start, tail start, blend-in end, main end, tail end, lengths.
    animation.keys().Add(0.0f, "ifffffffff", {0, 0, 0, 5, 0, 4, 6, 0, 4, 1});
    // Blends in from 10 to 11 over 1 s, then plays 11 to 13 over 2 s, so it ends 3 s after its
    // start, at 8 s.
    animation.keys().Add(5.0f, "ifffffffff", {1, 10, 11, 0, 11, 13, 0, 1, 2, 0});
    const Files files = ObjectFiles({animation}, {Ref(14, "walk"), Ref(14, "sit")});
    CinRecorder recorder;
    Attach(recorder, files);
    ASSERT_TRUE(recorder.LoadWithInfo(files.cinematic));
    struct Case {
        float t;
        int32_t first, second;
        float firstTime, secondTime, blend;
    };
    // An index of -1 means an unused slot. At 5.5 s both are in use: half a second into the blend
    // the old animation is at 5.5 of its tail, the new one at 10.5, and the ratio is 0.5. At 7 s
    // the main phase has run 1 of its 2 s, giving 11 + 0.5 * 2 = 12, and the new animation has
    // moved to the first slot.
    const Case cases[] = {
        {1.0f, 0, -1, 1.0f, 0.0f, 0.0f},    // main phase of key 0
        {4.5f, -1, -1, 0.0f, 0.0f, 0.0f},   // key 0 over, key 1 not yet
        {5.5f, 0, 1, 5.5f, 10.5f, 0.5f},    // blend-in of key 1 from key 0's tail
        {7.0f, 1, -1, 12.0f, 0.0f, 0.0f},   // main phase of key 1, halfway
        {8.5f, -1, -1, 0.0f, 0.0f, 0.0f},   // key 1 over
    };
    for (const Case& c : cases) {
        recorder.objects.clear();
        recorder.Update(c.t);
        ASSERT_EQ(recorder.objects.size(), 1u);
        const qvCinObjState& s = recorder.objects[0];
        EXPECT_EQ(s.animRef, c.first) << c.t;
        EXPECT_EQ(s.anim2Ref, c.second) << c.t;
        // Times and handles are compared only for a slot in use.
        if (c.first >= 0) {
            EXPECT_FLOAT_EQ(s.animTime, c.firstTime) << c.t;
            EXPECT_NE(s.animHandle, 0u) << c.t;
        }
        if (c.second >= 0) {
            EXPECT_FLOAT_EQ(s.anim2Time, c.secondTime) << c.t;
        }
        EXPECT_FLOAT_EQ(s.blendRatio, c.blend) << c.t;
    }
    recorder.Release();
}

TEST(qvCinematicTest, ObjectPropertiesHaveDefinedValuesWithoutTracks) {
    CinWriterTrack visibility;
    visibility.property = kCinWriterVisibility;
    visibility.keys().Add(0.0f, "b", {1});
    visibility.keys().Add(2.0f, "b", {0});
    const Files plain = ObjectFiles({}, {});
    const Files hidden = ObjectFiles({visibility}, {});
    CinRecorder recorder;
    Attach(recorder, plain);
    ASSERT_TRUE(recorder.LoadWithInfo(plain.cinematic));
    recorder.Update(3.0f);
    ASSERT_EQ(recorder.objects.size(), 1u);
    // An object without tracks still gets a usable state: visible, at scale 1, and with
    // hasPosition false so that a reader can tell a missing position from one at the origin.
    EXPECT_TRUE(recorder.objects[0].visible);
    EXPECT_FALSE(recorder.objects[0].hasPosition);
    EXPECT_FLOAT_EQ(recorder.objects[0].scale.x, 1.0f);
    recorder.Release();
    CinRecorder second;
    Attach(second, hidden);
    ASSERT_TRUE(second.LoadWithInfo(hidden.cinematic));
    // At 1 s, halfway between the keys for on and off, the object is still visible; by 3 s, past
    // the second key, it is hidden.
    second.Update(1.0f);
    second.Update(3.0f);
    ASSERT_EQ(second.objects.size(), 2u);
    EXPECT_TRUE(second.objects[0].visible);
    EXPECT_FALSE(second.objects[1].visible);
    second.Release();
}

TEST(qvCinematicTest, CutKeysOfNoLengthOrOfAnotherSceneKindAreGuarded) {
    CinWriterCinematic cinematic = CinTestCinematic({CinTestScene("camA", "car")});
    // The table now has two entries, so index 1 is valid but of a kind other than the scene kind
    // 1, and index 9 lies outside.
    cinematic.scenes.push_back({2, 0});  // an entry of another kind
    CinWriterCut still;
    // With no length there is nothing to divide the elapsed time by, so the scene time has to stay
    // at the start value of 1.25.
    still.length = 0.0f;
    still.sceneStart = 1.25f;
    still.sceneEnd = 2.0f;
    still.camera = 7;
    CinWriterCut other = still;
    other.length = 1.0f;
    other.scene = 1;
    CinWriterCut outside = other;
    outside.scene = 9;
    cinematic.cuts = {CinWriterCutTrack({{0.0f, still}, {1.0f, other}, {2.0f, outside}})};
    const Files files = TwoSceneFiles({CinTestScene("camA", "car")}, &cinematic);
    ScopedLogCapture log(qvCinematicGetLibrary());
    CinRecorder recorder;
    Attach(recorder, files);
    ASSERT_TRUE(recorder.LoadWithInfo(files.cinematic));
    recorder.calls.clear();
    recorder.Update(0.5f);
    recorder.Update(1.5f);
    recorder.Update(2.5f);
    // The second and third cuts are half a second into a length of 1, so their scene time is 1.25
    // + 0.5 * (2 - 1.25) = 1.625. Their events are still sent, but no scene begins and nothing is
    // evaluated, since neither index leads to a playable scene.
    const std::vector<std::string> calls = {"cut 0 1.250", "begin", "camera camA", "object car", "cut 1 1.625",
                                            "cut 2 1.625"};
    EXPECT_EQ(recorder.calls, calls);
    EXPECT_TRUE(log.channel.Contains("cut key scene index out of the scene table"));
    recorder.Release();
}

TEST(qvCinematicTest, OutOfRangeReferencesAreReportedAndSkipped) {
    CinWriterTrack messages;
    messages.property = kCinWriterMessages;
    messages.keys().Add(0.0f, "if", {5, -1.0});   // no such reference
    messages.keys().Add(0.0f, "if", {0, -1.0});   // not a message
    CinWriterTrack effects;
    effects.property = kCinWriterEffects;
    effects.effects = true;
    effects.keys().Add(0.0f, "iuufuffffffffffffffff", {-3, 0, 0, -1.0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    CinWriterTrack animation;
    animation.property = kCinWriterAnimation;
    animation.keys().Add(0.0f, "ifffffffff", {40, 0, 0, 0, 0, 1, 0, 0, 5, 0});
    // The scene has a single reference, an effect at index 0. That makes 5, 40 and -3 out of
    // range, and 0 the wrong type for a message. The cinematic's message index of 77 is checked
    // against its own table.
    const Files files = ObjectFiles({messages, effects, animation}, {Ref(kCinResEffect, "fx")},
                                    {CinWriterMessageTrack({{0.0f, {77, 5.0f}}})});
    ScopedLogCapture log(qvCinematicGetLibrary());
    CinRecorder recorder;
    Attach(recorder, files);
    ASSERT_TRUE(recorder.LoadWithInfo(files.cinematic));
    recorder.Update(1.0f);
    ASSERT_EQ(recorder.objects.size(), 1u);
    EXPECT_EQ(recorder.objects[0].MsgCount, 0);
    EXPECT_EQ(recorder.objects[0].FxCount, 0);
    // The bad animation key leaves the slot marked unused, as if there were no track, so the rest
    // of the object is still delivered.
    EXPECT_EQ(recorder.objects[0].animRef, -1);
    EXPECT_TRUE(recorder.messages.empty());
    EXPECT_TRUE(log.channel.Contains("index>=0&&index<NbRes()"));
    EXPECT_TRUE(log.channel.Contains("res.GetType()==qvResCollection::MSG"));
    EXPECT_TRUE(log.channel.Contains("(ptr->FxResIndex>=0)&&(ptr->FxResIndex<mParentScene->NbRefs())"));
    recorder.Release();
}

TEST(qvCinematicTest, SizesOutsideTheirBuffersAreRefusedWithoutReadingPastThem) {
    // Every prefix of a valid pair of files, and every single-byte corruption of a size word, loads or
    // fails cleanly and evaluates without reading outside the buffers (the sanitizer watches).
    const Files files = TwoSceneFiles();
    ScopedLogCapture log(qvCinematicGetLibrary());
    for (size_t cut = 0; cut < files.cinematic.size(); cut += 7) {
        Files edited = files;
        edited.cinematic.resize(cut);
        // Asks the vector to drop its spare capacity, so that reading past the shortened file
        // leaves the allocation and the sanitizer can notice it. The first pass hands over an
        // empty file.
        edited.cinematic.shrink_to_fit();
        CinRecorder recorder;
        Attach(recorder, edited);
        std::vector<uint64_t> work(512);
        // Either outcome of the load is accepted. If it succeeds, the two times fall in different
        // cuts, so both scenes are evaluated.
        if (recorder.Load(edited.cinematic.data(), static_cast<uint32_t>(edited.cinematic.size()), work.data(), 4096)) {
            recorder.Update(1.0f);
            recorder.Update(3.0f);
        }
        // Called whether or not the load worked, so releasing has to be harmless on a recorder
        // that holds nothing.
        recorder.Release();
        EXPECT_EQ(recorder.Live(), 0) << cut;
    }
    const std::vector<uint8_t>& scene = files.scenes.at("scene0");
    for (size_t at = 0; at < scene.size(); ++at) {
        Files edited = files;
        // Flips the top bit of one byte at a time through the whole scene file, so names, times
        // and key values are damaged as well as sizes. In the high byte of a 32-bit size this
        // changes the value by 2 to the power 31.
        edited.scenes["scene0"][at] ^= 0x80;
        CinRecorder recorder;
        Attach(recorder, edited);
        if (recorder.LoadWithInfo(edited.cinematic)) {
            recorder.Update(0.5f);
            // Both times lie before the cut at 2 s, so they evaluate the damaged first scene.
            recorder.Update(1.9f);
        }
        recorder.Release();
        EXPECT_EQ(recorder.Live(), 0) << at;
    }
}

}  // namespace

namespace {

// Reads a text source in blocks and builds its image. A file that cannot be opened leaves the
// source empty, which the builder refuses, so the failure shows up as a failed expectation with
// the file's name, and the caller gets whatever image was left.
std::vector<uint8_t> BuildSample(const char* name) {
    const std::string path = std::string(MRV_SAMPLE_SOURCES) + "/cinematics/" + name;
    FILE* file = fopen(path.c_str(), "rb");
    std::string source;
    if (file) {
        char chunk[4096];
        size_t got = 0;
        while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) {
            source.append(chunk, got);
        }
        fclose(file);
    }
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(CinBuildFromSource(source, image, &error)) << name << ": " << error;
    return image;
}

TEST(qvCinematicTest, TheSampleEntryCutSceneCutsFromTheFixedCameraToTheOneFollowingTheCar) {
    CinRecorder recorder;
    // The keys are the names by which the cinematic refers to its scenes, without the file
    // endings.
    recorder.sceneFiles["C_INTRO_E_1"] = BuildSample("C_INTRO_E_1.sce.txt");
    recorder.sceneFiles["C_INTRO_E_2"] = BuildSample("C_INTRO_E_2.sce.txt");
    ScopedLogCapture log(qvCinematicGetLibrary());
    // The source's stated work words are exact: the memory of the size query loads it, a slot less does not.
    ASSERT_TRUE(recorder.LoadWithInfo(BuildSample("C_INTRO_E.cin.txt")));
    EXPECT_FLOAT_EQ(recorder.Duration(), 7.0f);
    recorder.Update(0.0f);
    recorder.Update(2.0f);
    recorder.Update(5.0f);
    EXPECT_FALSE(recorder.Update(7.5f));
    // Four updates give four cameras, including the one at 7.5 s, past the 7 s duration. Index 2
    // is therefore the frame at 5 s, after the cut.
    ASSERT_EQ(recorder.cameras.size(), 4u);
    EXPECT_STREQ(recorder.cameras[0].name, "CAM_FIXED");
    EXPECT_EQ(recorder.cameras[0].TransformType, qvCinCamState::POSITION_HEADING);
    EXPECT_STREQ(recorder.cameras[2].name, "CAM_FOLLOW");
    EXPECT_EQ(recorder.cameras[2].TransformType, qvCinCamState::RELATIVE_POSITION_TARGET_UP);
    EXPECT_STREQ(recorder.cameras[2].relativeRefName, "Actors:PLAYER_CAR:");
    // A fade from black at the start and a fade to black before the cut.
    ASSERT_EQ(recorder.cuts.size(), 4u);
    EXPECT_FLOAT_EQ(recorder.cuts[0].fadeIn, 1.0f);
    EXPECT_FLOAT_EQ(recorder.cuts[0].fadeOut, 1.0f);
    EXPECT_FLOAT_EQ(recorder.cuts[0].fadeInColour[0] + recorder.cuts[0].fadeOutColour[0], 0.0f);
    EXPECT_EQ(recorder.cuts[2].key, 1);
    // The player's car drives along its path; the player's figure is told to sit.
    std::vector<float> carZ;
    bool seated = false;
    // The states of all objects from all four updates are in one list, so the car is picked out by
    // name and its z values are collected in time order.
    for (const qvCinObjState& state : recorder.objects) {
        if (std::string(state.name) == "PLAYER_CAR") {
            carZ.push_back(state.position.z);
        }
        for (int32_t i = 0; i < state.MsgCount; ++i) {
            seated |= std::string(state.messages[i].text) == "avm2";
        }
    }
    ASSERT_EQ(carZ.size(), 4u);
    EXPECT_LT(carZ[0], carZ[1]);
    EXPECT_LT(carZ[1], carZ[2]);
    EXPECT_TRUE(seated);
    // Has to come before the last load below, which is meant to fail while the same log capture is
    // still open.
    EXPECT_EQ(log.channel.CountAtLevel(QV_LOG_ERROR), 0);
    recorder.Release();
    EXPECT_EQ(recorder.Live(), 0);

    CinRecorder tight;
    // The scene files are still there after the release, as they belong to the recorder's map and
    // not to the loaded cinematic.
    tight.sceneFiles = recorder.sceneFiles;
    EXPECT_FALSE(tight.LoadWithInfo(BuildSample("C_INTRO_E.cin.txt"), -static_cast<int32_t>(kCinWorkSlot)));
}

}  // namespace
