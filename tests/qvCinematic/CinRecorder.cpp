/*
 * Records cinematic callbacks for tests: each one appends a line of text to calls, so a test can
 * check both what happened and in which order. Updates, cuts and messages are also kept in lists
 * for checks on their values. Handles come from one shared counter, while live rises with each
 * camera or object created and falls with each release, so balanced use returns it to its start.
 * LoadWithInfo prepares the memory for a load, and the two free functions build small scenes and a
 * cinematic to play.
 */
#include "CinRecorder.h"

#include <cstdio>

namespace {

// Building a std::string from a null pointer is undefined, so a missing name is logged as
// "(null)".
std::string Text(const char* s) { return s ? s : "(null)"; }

}  // namespace

qvCinHandle CinRecorder::CreateRef(uint8_t type, const char* name, const uint64_t* hashcode, uint32_t) {
    // The " #" shows only that a hash was passed, not its value.
    calls.push_back("ref " + std::to_string(type) + " " + Text(name) + (hashcode ? " #" : ""));
    return ++next;
}

const uint8_t* CinRecorder::LoadScene(const char* name, const uint64_t*, uint32_t* size) {
    calls.push_back("loadscene " + Text(name));
    auto found = sceneFiles.find(Text(name));
    // An unknown name is still logged, but size is left unwritten.
    if (found == sceneFiles.end()) {
        return nullptr;
    }
    *size = static_cast<uint32_t>(found->second.size());
    // The caller gets a pointer into sceneFiles, so that entry must not change until the scene is
    // released.
    return found->second.data();
}

void CinRecorder::ReleaseScene(const uint8_t* buffer) {
    for (const auto& [name, bytes] : sceneFiles) {
        // A release brings only the buffer, so the name is found by comparing addresses. A pointer
        // that LoadScene did not hand out is logged as "?".
        if (bytes.data() == buffer) {
            calls.push_back("releasescene " + name);
            return;
        }
    }
    calls.push_back("releasescene ?");
}

void CinRecorder::BeginScene(const qvMathMatrix& placement) {
    calls.push_back("begin");
    lastPlacement = placement;
}

qvCinHandle CinRecorder::CreateCamera(const qvCinObjDesc& camera) {
    calls.push_back("camera+ " + Text(camera.name) + " " + std::to_string(camera.id));
    ++live;
    return ++next;
}

void CinRecorder::ReleaseCamera(const qvCinObjDesc& camera) {
    calls.push_back("camera- " + Text(camera.name));
    --live;
}

void CinRecorder::UpdateCamera(const qvCinCamState& state) {
    calls.push_back("camera " + Text(state.name));
    cameras.push_back(state);
}

qvCinHandle CinRecorder::CreateObject(const qvCinObjDesc& object) {
    calls.push_back("object+ " + Text(object.name) + " " + std::to_string(object.id));
    ++live;
    return ++next;
}

void CinRecorder::ReleaseObject(const qvCinObjDesc& object) {
    calls.push_back("object- " + Text(object.name));
    --live;
}

void CinRecorder::UpdateObject(const qvCinObjState& state) {
    calls.push_back("object " + Text(state.name));
    objects.push_back(state);
}

void CinRecorder::OnCut(const qvCinCutEvent& cut) {
    char line[64];
    // Three fixed decimals keep the text predictable: key 1 at time 2 becomes "cut 1 2.000".
    snprintf(line, sizeof line, "cut %d %.3f", cut.key, static_cast<double>(cut.sceneTime));
    calls.push_back(line);
    cuts.push_back(cut);
}

void CinRecorder::OnMessage(const qvCinMessage& message) {
    calls.push_back("message " + Text(message.text));
    messages.push_back(Text(message.text));
}

// Keeps the file in a member so that its bytes outlast this call. A negative extraBytes offers
// less workspace than CinematicInfo asks for, which lets a test try a load that is short of
// memory.
bool CinRecorder::LoadWithInfo(const std::vector<uint8_t>& file, int32_t extraBytes) {
    cinematicFile = file;
    uint32_t version = 0;
    uint32_t second = 0;
    uint32_t bytes = 0;
    CinematicInfo(cinematicFile.data(), static_cast<uint32_t>(cinematicFile.size()), &version, &second, &bytes);
    const int64_t size = static_cast<int64_t>(bytes) + extraBytes;
    // Rounds up to whole 8-byte words, which keeps the workspace aligned: 20 bytes take 3 words,
    // yet Load is told 20. At least one word is kept so the pointer is valid even for size 0. The
    // nonzero fill exposes code that expects cleared memory.
    work.assign(static_cast<size_t>(size > 0 ? (size + 7) / 8 : 1), 0x0C0C0C0C0C0C0C0Cull);
    return Load(cinematicFile.data(), static_cast<uint32_t>(cinematicFile.size()), work.data(),
                static_cast<uint32_t>(size > 0 ? size : 0));
}

// Builds one camera that moves and widens its view over two seconds, and one object with a single
// position key. The camera id 7 must match the one named by the cuts in CinTestCinematic.
CinWriterScene CinTestScene(const char* cameraName, const char* objectName) {
    CinWriterScene scene;
    CinWriterObject camera;
    camera.camera = true;
    camera.id = 7;
    camera.name = cameraName;
    CinWriterTrack position;
    position.property = kCinWriterPosition;
    position.subtype = 1;
    position.keys().Add(0.0f, "fff", {0, 0, 0});
    // The format string has one letter for each value of the key.
    position.keys().Add(2.0f, "fff", {10, 20, 30});
    camera.tracks.push_back(position);
    CinWriterTrack heading;
    heading.property = kCinWriterHeading;
    heading.keys().Add(0.0f, "ffff", {0, 0, 0, 1});
    camera.tracks.push_back(heading);
    CinWriterTrack fov;
    fov.property = kCinWriterFov;
    fov.keys().Add(0.0f, "f", {40});
    fov.keys().Add(2.0f, "f", {60});
    camera.tracks.push_back(fov);
    scene.objects.push_back(camera);
    CinWriterObject object;
    object.id = 3;
    object.name = objectName;
    object.hashcode = 0x1122334455667788ull;
    CinWriterTrack objectPosition;
    objectPosition.property = kCinWriterPosition;
    objectPosition.subtype = 1;
    objectPosition.keys().Add(0.0f, "fff", {1, 2, 3});
    object.tracks.push_back(objectPosition);
    scene.objects.push_back(object);
    return scene;
}

// Makes a four-second cinematic of two cuts, with one ref per scene. Pass at least one scene,
// since both cuts need one to show.
CinWriterCinematic CinTestCinematic(const std::vector<CinWriterScene>& scenes) {
    CinWriterCinematic cinematic;
    cinematic.duration = 4.0f;
    for (size_t i = 0; i < scenes.size(); ++i) {
        CinWriterRef ref;
        ref.type = 3;
        ref.name = "scene" + std::to_string(i);
        cinematic.refs.push_back(ref);
        cinematic.scenes.push_back({1, static_cast<uint32_t>(i)});
        // The workspace has to cover all scenes, so their needs are summed.
        cinematic.sceneWorkWords += CinSceneWorkWords(scenes[i]);
    }
    CinWriterCut first;
    first.length = 2.0f;
    first.scene = 0;
    first.camera = 7;
    first.sceneStart = 0.0f;
    first.sceneEnd = 2.0f;
    first.fadeIn = 0.5f;
    // The copy keeps length, camera and scene range, so both cuts play seconds 0 to 2 of their
    // scene.
    CinWriterCut second = first;
    // With a single scene the second cut shows scene 0 again from its start.
    second.scene = scenes.size() > 1 ? 1 : 0;
    second.fadeIn = 0.0f;
    second.fadeOut = 0.5f;
    cinematic.cuts.push_back(CinWriterCutTrack({{0.0f, first}, {2.0f, second}}));
    return cinematic;
}
