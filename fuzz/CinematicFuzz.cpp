// Cut-scene files: the input is a cinematic and two scene files joined by the part marker. The
// cinematic is loaded into the work memory its size query asks for, the scenes served by the order in
// which they are asked for, and it is evaluated over its duration and released: every object created
// is released once, every scene buffer given out is given back once.

#include <cmath>
#include <string>
#include <vector>

#include "FuzzHarness.h"
#include "FuzzQuietLog.h"
#include "cinwriter/CinSource.h"
#include "cinwriter/CinWriter.h"
#include "qvCinematic/qvCinematic.h"
#include "qvCinematic/qvCinematicLibrary.h"
#include "toolinput/ToolInput.h"

namespace {

// Runs the cinematic library against a subclass that plays the game's part: it returns fixed
// handles, serves scene bytes from the input and keeps running totals of objects and buffers
// handed out. FuzzCinematic queries the work size, loads, steps through time and releases, in that
// order, and the totals must then be back at zero. The seeds join a cinematic with two scenes in
// the order in which the run splits them apart.
constexpr uint32_t kFuzzWorkCap = 1u << 20;
constexpr int kFuzzSteps = 24;

// Cameras and objects share the total in live, and scene buffers are counted in buffersOut. The
// scenes are copied into the object, so the pointers it hands out stay good for as long as it
// exists.
class SeenCinematic : public qvCinematic {
public:
    explicit SeenCinematic(const std::vector<FuzzBytes>& scenes) : scenes(scenes) {}

    qvCinHandle CreateRef(uint8_t, const char* name, const uint64_t*, uint32_t) override {
        if (name) {
            touched += name[0];
        }
        return 1;
    }
    const uint8_t* LoadScene(const char*, const uint64_t*, uint32_t* size) override {
        // The requested name is ignored: with two scenes, the third request gets the first one
        // again (2 % 2 = 0). The list must not be empty, or the remainder would divide by zero.
        const FuzzBytes& scene = scenes[served++ % scenes.size()];
        ++buffersOut;
        *size = static_cast<uint32_t>(scene.size());
        // data() of an empty vector may be null, so an empty part is served as a non-null pointer
        // with size 0. It counts as given out like the others and must come back through
        // ReleaseScene.
        return scene.empty() ? reinterpret_cast<const uint8_t*>("") : scene.data();
    }
    void ReleaseScene(const uint8_t*) override { --buffersOut; }
    void BeginScene(const qvMathMatrix&) override {}
    qvCinHandle CreateCamera(const qvCinObjDesc& d) override { return Create(d); }
    void ReleaseCamera(const qvCinObjDesc&) override { --live; }
    void UpdateCamera(const qvCinCamState& s) override {
        Touch(s.name);
        Touch(s.relativeRefName);
        Touch(s.targetRefName);
    }
    qvCinHandle CreateObject(const qvCinObjDesc& d) override { return Create(d); }
    void ReleaseObject(const qvCinObjDesc&) override { --live; }
    void UpdateObject(const qvCinObjState& s) override {
        Touch(s.name);
        // The count is checked before the loop below uses it as the limit for indexing messages.
        FUZZ_CHECK(s.MsgCount >= 0 && s.MsgCount < kCinStateArraySize, "%d messages", s.MsgCount);
        FUZZ_CHECK(s.FxCount >= 0 && s.FxCount < kCinStateArraySize, "%d effects", s.FxCount);
        for (int32_t i = 0; i < s.MsgCount; ++i) {
            Touch(s.messages[i].text);
        }
    }
    void OnCut(const qvCinCutEvent&) override {}
    void OnMessage(const qvCinMessage& m) override { Touch(m.text); }

    int32_t live = 0;
    int32_t buffersOut = 0;

private:
    qvCinHandle Create(const qvCinObjDesc& d) {
        Touch(d.name);
        ++live;
        return 2;
    }
    // Reads every character of a text the library hands out: the sanitizer sees a read past a buffer.
    void Touch(const char* text) {
        // A null text ends the loop at once, so callers can pass optional names unchecked.
        for (const char* c = text; c && *c; ++c) {
            touched += *c;
        }
    }
    std::vector<FuzzBytes> scenes;
    size_t served = 0;
    // Sum of the characters read. It is not compared with anything; it only gives the reads a
    // result.
    uint32_t touched = 0;
};

}  // namespace

bool FuzzCinematic(const uint8_t* data, size_t size) {
    const std::vector<FuzzBytes> parts = FuzzSplit(data, size, 3);
    FuzzQuietLog quiet;
    qvLogChannel* previous = qvCinematicGetLibrary().logChannel;
    // quiet lives on this function's stack, so the previous channel has to be put back before
    // returning, or the library would keep a pointer to a dead object.
    qvCinematicGetLibrary().logChannel = &quiet;
    const FuzzBytes& file = parts[0];
    const uint8_t* bytes = file.empty() ? nullptr : file.data();
    uint32_t workBytes = 0;
    // workBytes starts at 0, which remains the size if the query does not set it.
    CinematicInfo(bytes, static_cast<uint32_t>(file.size()), nullptr, nullptr, &workBytes);
    // The size is derived from the input, so it is capped at 1 MiB (1 << 20) before anything is
    // allocated. Load is told the capped size and has to cope with less memory than the file asked
    // for.
    if (workBytes > kFuzzWorkCap) {
        workBytes = kFuzzWorkCap;
    }
    // Elements of 64 bits keep the memory aligned to 8 bytes. The extra one covers the remainder
    // of the division and keeps the vector from being empty: 20 bytes give 20 / 8 + 1 = 3
    // elements, or 24 bytes.
    std::vector<uint64_t> work(workBytes / 8 + 1);
    SeenCinematic cinematic({parts[1], parts[2]});
    const bool loaded = cinematic.Load(bytes, static_cast<uint32_t>(file.size()), work.data(), workBytes);
    if (loaded) {
        float duration = cinematic.Duration();
        // Written as a negated range so that NaN, which fails both comparisons, is replaced too,
        // along with negative durations and those of 600 or more.
        if (!(duration >= 0.0f && duration < 600.0f)) {
            duration = 1.0f;
        }
        // Step 24 lands on the end and step 25 goes past it: a duration of 2 is evaluated from 0
        // to 2, then at about 2.08.
        for (int step = 0; step <= kFuzzSteps + 1; ++step) {
            cinematic.Update(duration * static_cast<float>(step) / kFuzzSteps);
        }
    } else {
        // Checked before Release below, so a failed load must already have undone its own objects.
        // Scene buffers are only counted after Release.
        FUZZ_CHECK(!cinematic.IsLoaded(), "a refused cinematic stays loaded");
        FUZZ_CHECK(cinematic.live == 0, "a refused cinematic kept %d objects", cinematic.live);
    }
    // Called after a refused load as well, so Release must also work on a cinematic that never
    // loaded.
    cinematic.Release();
    FUZZ_CHECK(cinematic.live == 0, "%d objects never released", cinematic.live);
    FUZZ_CHECK(cinematic.buffersOut == 0, "%d scene buffers never given back", cinematic.buffersOut);
    qvCinematicGetLibrary().logChannel = previous;
    return loaded;
}

void SeedCinematic(FuzzSeeds& out) {
    // The sample's entry cut-scene, from its sources.
    std::vector<FuzzBytes> sample;
    // The cinematic comes first and its scenes follow, matching parts[0] to parts[2] in the run. A
    // source that cannot be read or built is left out, and the size check below then drops the
    // whole seed.
    for (const char* name : {"C_INTRO_E.cin.txt", "C_INTRO_E_1.sce.txt", "C_INTRO_E_2.sce.txt"}) {
        std::vector<uint8_t> source;
        std::string error;
        FuzzBytes image;
        const std::string path = std::string(MRV_SOURCE_DIR) + "/sample/cinematics/" + name;
        if (ToolReadInput(path.c_str(), kToolTextMax, source, error) &&
            CinBuildFromSource(std::string(source.begin(), source.end()), image, &error)) {
            sample.push_back(image);
        }
    }
    if (sample.size() == 3) {
        out.push_back({"c_intro_e.cin", FuzzJoin(sample)});
    }
    // Every property of a camera and an object, in one scene.
    CinWriterScene scene;
    CinWriterObject camera;
    camera.camera = true;
    camera.name = "cam";
    CinWriterTrack track;
    for (uint32_t property : {kCinWriterPosition, kCinWriterHeading, kCinWriterUp, kCinWriterFov}) {
        track = CinWriterTrack();
        track.property = property;
        track.subtype = property == kCinWriterPosition || property == kCinWriterHeading ? 2 : 0;
        track.keys().Add(0.0f, "ifff", {0, 1, 2, 3});
        track.keys().Add(1.0f, "ifff", {0, 4, 5, 6});
        camera.tracks.push_back(track);
    }
    scene.objects.push_back(camera);
    CinWriterObject object;
    object.name = "obj";
    for (uint32_t property : {kCinWriterPosition, kCinWriterScale, kCinWriterHeading, kCinWriterVisibility,
                              kCinWriterAnimation, kCinWriterMessages, kCinWriterEffects}) {
        track = CinWriterTrack();
        track.property = property;
        track.subtype = property == kCinWriterPosition || property == kCinWriterScale ? 1 : 0;
        track.effects = property == kCinWriterEffects;
        const char* layout = CinWriterLayout(property, track.subtype);
        // The same values are used for each property; only the layout looked up above changes.
        track.keys().Add(0.0f, layout, {0, 0.5, 1, 2, 3, 4, 5, 0.2, 1, 0.3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        track.keys().Add(0.5f, layout, {1, 1.5, 1, 2, 3, 4, 5, 0.2, 1, 0.3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        object.tracks.push_back(track);
    }
    scene.objects.push_back(object);
    CinWriterRef ref;
    ref.type = 12;
    ref.name = "Actors:PLAYER_CAR:";
    scene.refs.push_back(ref);
    ref.type = 11;
    ref.name = "avm2";
    scene.refs.push_back(ref);
    CinWriterCinematic cinematic;
    cinematic.duration = 2.0f;
    // ref is reused for the cinematic's own references; the scene already holds copies of the
    // earlier ones.
    ref.type = 3;
    ref.name = "s";
    cinematic.refs = {ref};
    ref.type = 11;
    ref.name = "321g 2";
    cinematic.refs.push_back(ref);
    cinematic.scenes = {{1, 0}, {1, 0}};
    // Both scene entries are served by the same scene, so its work size counts twice.
    cinematic.sceneWorkWords = 2 * CinSceneWorkWords(scene);
    CinWriterCut cut;
    cut.length = 1.0f;
    cut.sceneEnd = 1.0f;
    // Copied before the changes below, so the second cut keeps the length of 1. Starting at 0 and
    // 1, the two cuts fill the duration of 2.
    CinWriterCut second = cut;
    second.scene = 1;
    second.fadeOut = 0.5f;
    cinematic.cuts = {CinWriterCutTrack({{0.0f, cut}, {1.0f, second}})};
    cinematic.messages = {CinWriterMessageTrack({{0.5f, {1, 1.0f}}})};
    const FuzzBytes sceneBytes = CinWriteScene(scene);
    out.push_back({"every_property.cin", FuzzJoin({CinWriteCinematic(cinematic), sceneBytes, sceneBytes})});
    // Hostile: a scene of the wrong version, and a lying scene count.
    scene.version = 250;
    // Only the first scene carries the changed version; sceneBytes was written before the change
    // and stays as it was.
    out.push_back({"version250.bad", FuzzJoin({CinWriteCinematic(cinematic), CinWriteScene(scene), sceneBytes}), false});
    // The cinematic now declares no work memory for its scenes although two still follow it.
    cinematic.sceneWorkWords = 0;
    out.push_back({"short_work.bad", FuzzJoin({CinWriteCinematic(cinematic), sceneBytes, sceneBytes}), false});
}
