/*
 * Connects a cinematic file to the game: the base class calls back for scenes, references, actors,
 * cuts, messages and camera states, and this code answers with bank data, sound slots, named
 * actors and hook calls. Load resets the per-file state, UpdateAt runs the callbacks for a time,
 * and ApplyCamera then sends the resulting view. Handles of actors and sound slots are their
 * addresses, so both must stay in place until Release. Actors are kept by name across scenes, and
 * a list of executed messages stops a handled one from running again on later frames.
 */
#include "scenaric/SCCinematicPlayer.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/GGameLibrary.h"
#include "qvMath/qvMathMatrix.h"
#include "qvMath/qvMathQuat.h"
#include "qvMath/qvMathVec.h"
#include "qvSys/qvSysLog.h"
#include "scenaric/CActorDisplay.h"
#include "scenaric/SCBank.h"
#include "scenaric/SCCinematic.h"
#include "scenaric/SCCinematicActors.h"
#include "scenaric/SCCinematicHooks.h"
#include "scenaric/SCTypeCode.h"

namespace {

constexpr uint8_t kRefSubstitution = 2;
constexpr uint8_t kRefMessage = 11;
constexpr uint8_t kRefReference = 12;
constexpr const char* kActorsPrefix = "Actors:";
constexpr float kDegreesToRadians = 0.017453292f;
constexpr int32_t kSeatPoses = 4;

// Packs the first four characters, first one highest, so "avm1" becomes 0x61766D31; shorter text
// is padded with zero bytes. Whatever follows the four letters is not part of the code, so equal
// commands are told apart by their key.
uint32_t MessageCode(const char* text, size_t length) {
    uint32_t code = 0;
    for (size_t i = 0; i < 4; ++i) {
        code = code << 8 | (i < length ? static_cast<uint8_t>(text[i]) : 0u);
    }
    return code;
}

// The actor of a reference handle: handles of actors are their addresses.
SCObject* ActorOf(qvCinHandle handle) {
    return handle == 0 || handle == kCinNoHandle ? nullptr : reinterpret_cast<SCObject*>(handle);
}

}  // namespace

SCCinematicPlayer::SCCinematicPlayer(SCCinematic& owner_) : owner(owner_) {}

SCCinematicPlayer::~SCCinematicPlayer() {
    ReleaseVoices();
    DestroyActors();
}

bool SCCinematicPlayer::TakesOverGame() const { return !owner.IsOverlay(); }

bool SCCinematicPlayer::Load(const uint8_t* buffer, uint32_t size, void* workMemory, uint32_t bytes) {
    // Both flags are needed: the first OnCut only disarms this one, and the second clears
    // firstFrame, so actors updated between the two still see a first frame.
    firstFrameArmed = true;
    firstFrame = true;
    // No cut is current yet, so the first one counts as new and gets its car reset and its fades.
    currentCut = -1;
    fadeOutArmed = false;
    cameraSet = false;
    relative = false;
    ReleaseVoices();  // the load makes the slots of its messages
    return qvCinematic::Load(buffer, size, workMemory, bytes);
}

void SCCinematicPlayer::Release() {
    // The base goes first, while the actors and sound slots behind its handles still exist.
    qvCinematic::Release();
    ReleaseVoices();
    DestroyActors();
    cameraHandle = 0;
}

bool SCCinematicPlayer::UpdateAt(float t, float dt) {
    // Stored before the update because the callbacks read it: the car's move takes it as its time
    // step and the fade-out adds it to its length.
    frameTime = dt;
    return Update(t);
}

// ---- references and scenes ----

qvCinHandle SCCinematicPlayer::CreateRef(uint8_t type, const char* text, const uint64_t* hashcode, uint32_t) {
    if (type == kRefSubstitution) {
        const uint64_t key = hashcode != nullptr ? *hashcode : 0;
        if (key == 0) {
            return 0;
        }
        // An absent key gives row -1; going through intptr_t keeps the sign, so the handle has all
        // its bits set.
        return static_cast<qvCinHandle>(static_cast<intptr_t>(owner.SubstitutionRow(key)));
    }
    if (text == nullptr) {
        return 0;
    }
    if (type == kRefReference) {
        // The name runs from the prefix to the next colon or the end: "Actors:PLAYER_CAR:x" gives
        // "PLAYER_CAR".
        const char* at = strstr(text, kActorsPrefix);
        if (at == nullptr) {
            return 0;
        }
        at += strlen(kActorsPrefix);
        const char* end = strchr(at, ':');
        char actor[kCinematicRegistryNameSize] = {};
        const size_t length = end != nullptr ? static_cast<size_t>(end - at) : strlen(at);
        // A name that would not fit with its terminator is refused instead of cut, as a cut name
        // could match another actor.
        if (length == 0 || length >= sizeof actor) {
            return 0;
        }
        memcpy(actor, at, length);
        // Finds only actors registered by now; otherwise the handle is 0, and a camera point using
        // it is placed as a plain point.
        return reinterpret_cast<qvCinHandle>(FindActor(actor));
    }
    if (type == kRefMessage && strncmp(text, "plvo", 4) == 0) {
        return MakeVoice(text);
    }
    return 0;
}

// ---- sound slots ----

qvCinHandle SCCinematicPlayer::MakeVoice(const char* text) {
    if (voiceCount >= kCinematicVoiceSlots) {
        QV_LOG_ERR(g_gameLibrary, "SCCinematicPlayer: kCinematicVoiceSlots=%d sound slots are made; %s gets none",
                   kCinematicVoiceSlots, text);
        return 0;
    }
    char line[kCinematicVoiceTextSize] = {};
    // Skips the code and one separator: "plvo line:0.5" asks for "line" at volume 0.5, and without
    // a colon the volume is 1.
    snprintf(line, sizeof line, "%s", strlen(text) > 5 ? text + 5 : "");
    float volume = 1.0f;
    if (char* colon = strchr(line, ':')) {
        *colon = '\0';
        volume = strtof(colon + 1, nullptr);
    }
    SCVoice& voice = voices[voiceCount++];
    voice.Request(line, volume, FindActor("Avatar"));
    return reinterpret_cast<qvCinHandle>(&voice);
}

void SCCinematicPlayer::ReleaseVoices() {
    for (int32_t i = 0; i < voiceCount; ++i) {
        voices[i].Release();
    }
    voiceCount = 0;
}

SCVoice* SCCinematicPlayer::VoiceOf(qvCinHandle handle) {
    // The handle is compared with the slots in use and never dereferenced, so 0 or a handle from
    // before ReleaseVoices gives null.
    for (int32_t i = 0; i < voiceCount; ++i) {
        if (reinterpret_cast<qvCinHandle>(&voices[i]) == handle) {
            return &voices[i];
        }
    }
    return nullptr;
}

bool SCCinematicPlayer::AreVoicesLoaded() const {
    for (int32_t i = 0; i < voiceCount; ++i) {
        if (voices[i].IsLoading()) {
            return false;
        }
    }
    return true;
}

const uint8_t* SCCinematicPlayer::LoadScene(const char* sceneName, const uint64_t*, uint32_t* size) {
    // The references of a relative camera belong to the previous scene, so they are dropped before
    // the new one is read.
    relative = false;
    eyeRef = targetRef = 0;
    const SCBank* bank = owner.GetBank();
    qvBankEntry entry;
    if (bank == nullptr || sceneName == nullptr || !bank->FindCinematicFile(sceneName, entry)) {
        QV_LOG_ERR(g_gameLibrary, "SCCinematicPlayer: the scene %s is not among the cut-scene files",
                   sceneName != nullptr ? sceneName : "");
        return nullptr;
    }
    if (size != nullptr) {
        *size = entry.GetSize();
    }
    // The entry's own data is handed out, with no copy made here, which leaves ReleaseScene
    // nothing to free.
    return entry.GetData();
}

void SCCinematicPlayer::ReleaseScene(const uint8_t*) {}

void SCCinematicPlayer::BeginScene(const qvMathMatrix&) {}

// ---- the camera ----

qvCinHandle SCCinematicPlayer::CreateCamera(const qvCinObjDesc&) {
    if (owner.IsOverlay()) {
        return 0;
    }
    // The player's own address serves as a non-zero mark that a camera exists; an overlay answers
    // 0 and leaves the game's camera alone.
    cameraHandle = reinterpret_cast<qvCinHandle>(this);
    return cameraHandle;
}

void SCCinematicPlayer::ReleaseCamera(const qvCinObjDesc&) {}

bool SCCinematicPlayer::Placed(qvMathMatrix& out) const {
    const qvMathMatrix* placement = owner.GetPlacement();
    if (placement == nullptr) {
        return false;
    }
    out = *placement;
    return true;
}

// A point of the cut-scene into physics coordinates: through the placement, else less the world origin.
qvMathVec SCCinematicPlayer::ToPhysics(const qvMathVec& point) const {
    qvMathMatrix placement;
    if (Placed(placement)) {
        qvMathVec p = qvMathMat44TransformPoint(qvMathVec{point.x, point.y, point.z, 1.0f}, placement);
        p.w = 1.0f;
        return p;
    }
    const qvMathVec origin = CActorDisplay::GetOrigin();
    return qvMathVec{point.x - origin.x, point.y - origin.y, point.z - origin.z, 1.0f};
}

// A point relative to an actor: the actor's position plus the offset in its frame (a car actor's path
// matrix); without an actor the offset placed as any point.
qvMathVec SCCinematicPlayer::ReferencePoint(qvCinHandle handle, const qvMathVec& offset) const {
    SCObject* actor = ActorOf(handle);
    if (actor != nullptr && actor->CanActivate() == kCinematicActorCar) {
        // The matrix read back from physics is used, so the camera follows where the car really
        // is, even if that differs from its path.
        const qvMathMatrix& m = static_cast<SCCinematicCar*>(actor)->physicsMatrix;
        qvMathVec p = qvMathMat44TransformPoint(qvMathVec{offset.x, offset.y, offset.z, 1.0f}, m);
        p.w = 1.0f;
        return p;
    }
    return ToPhysics(offset);
}

void SCCinematicPlayer::UpdateCamera(const qvCinCamState& state) {
    if (owner.IsOverlay()) {
        return;
    }
    switch (state.TransformType) {
    case qvCinCamState::POSITION_HEADING: {
        relative = false;
        qvMathMatrix m;
        qvMathQuatToMatrix(state.heading, m);
        qvMathMatrix placement;
        if (Placed(placement)) {
            qvMathMatrix rotation = placement;
            // Only the rotation may turn the heading; the translation is applied once, to the eye,
            // in ToPhysics.
            rotation.row[3] = qvMathVec{0.0f, 0.0f, 0.0f, 1.0f};
            qvMathMatrix placed;
            qvMathMatrixMultiply(placed, m, rotation);
            m = placed;
        }
        eye = ToPhysics(state.position);
        // The camera looks along its third axis.
        target = qvMathVec3Add(eye, m.row[2]);
        target.w = 1.0f;
        up = qvMathVec{m.row[1].x, m.row[1].y, m.row[1].z, 0.0f};
        break;
    }
    case qvCinCamState::RELATIVE_POSITION_TARGET_UP: {
        // Only the references and offsets are kept here; ApplyCamera solves them from the cars'
        // matrices, so it has to run after the objects are updated for the view to match the
        // frame.
        relative = true;
        eyeRef = state.relativeRefHandle;
        targetRef = state.targetRefHandle;
        eyeOffset = state.relativePosition;
        targetOffset = state.target;
        qvMathMatrix placement;
        up = state.up;
        if (Placed(placement)) {
            up = qvMathMat44TransformDir(state.up, placement);
        }
        up.w = 0.0f;
        break;
    }
    default:
        // Another transform type keeps the last eye, target and field of view, and does not by
        // itself make the camera set.
        relative = false;
        return;
    }
    fov = state.fov * kDegreesToRadians;
    cameraSet = true;
}

void SCCinematicPlayer::ApplyCamera() {
    // Until a first camera state has been read there is no view to send, and the hook is left
    // uncalled.
    if (!cameraSet || owner.IsOverlay()) {
        return;
    }
    if (relative) {
        eye = ReferencePoint(eyeRef, eyeOffset);
        target = ReferencePoint(targetRef, targetOffset);
    }
    const SCCinematicHooks& hooks = SCGetCinematicHooks();
    if (hooks.setCameraView != nullptr) {
        hooks.setCameraView(eye, target, up, fov);
    }
}

// ---- actors ----

SCObject* SCCinematicPlayer::FindActor(const char* actorName) const {
    for (int32_t i = 0; actorName != nullptr && i < registryCount; ++i) {
        if (strcmp(registry[i].name, actorName) == 0) {
            return registry[i].actor;
        }
    }
    return nullptr;
}

bool SCCinematicPlayer::AreActorsReady() const {
    for (int32_t i = 0; i < registryCount; ++i) {
        // One actor that is not ready holds back the answer; an empty registry counts as ready.
        if (registry[i].actor != nullptr && !registry[i].actor->IsEnabled()) {
            return false;
        }
    }
    return true;
}

SCObject* SCCinematicPlayer::MakeActor(const char* actorName) {
    switch (SCCinematicActorKindOf(actorName)) {
    case SCCinematicActorKind::kPlayerCar:
        return new SCCinematicCar(actorName);
    case SCCinematicActorKind::kPlayerAvatar:
        return new SCCinematicAvatarProxy(true);
    case SCCinematicActorKind::kAvatarProxy:
        return new SCCinematicAvatarProxy(false);
    default:
        return nullptr;
    }
}

qvCinHandle SCCinematicPlayer::CreateObject(const qvCinObjDesc& object) {
    if (object.name == nullptr) {
        return 0;
    }
    // A later scene naming the same actor gets the existing one, with its door, engine and pose
    // state intact.
    if (SCObject* known = FindActor(object.name)) {
        return reinterpret_cast<qvCinHandle>(known);
    }
    // An actor that could not be registered would never be found again, nor released.
    if (registryCount >= kCinematicRegistrySize) {
        QV_LOG_ERR(g_gameLibrary, "SCCinematicPlayer: kCinematicRegistrySize=%d actors registered; %s is not made",
                   kCinematicRegistrySize, object.name);
        return 0;
    }
    SCObject* actor = MakeActor(object.name);
    if (actor == nullptr) {
        return 0;
    }
    Registered& entry = registry[registryCount++];
    snprintf(entry.name, sizeof entry.name, "%s", object.name);
    entry.actor = actor;
    entry.id = object.id;
    actor->Activate();
    return reinterpret_cast<qvCinHandle>(actor);
}

void SCCinematicPlayer::ReleaseObject(const qvCinObjDesc& object) {
    // The actors stay registered for the cut-scene's later scenes; Release gives them back.
    (void)object;
}

void SCCinematicPlayer::DestroyActors() {
    for (int32_t i = 0; i < registryCount; ++i) {
        SCObject* actor = registry[i].actor;
        // The car must be given back before its actor is deleted, or the player's car would stay
        // keyframed with nothing left to move it.
        if (actor != nullptr && actor->CanActivate() == kCinematicActorCar) {
            static_cast<SCCinematicCar*>(actor)->ReleaseCar();
        }
        delete actor;
        registry[i] = Registered{};
    }
    registryCount = 0;
}

void SCCinematicPlayer::ResetCars() {
    for (int32_t i = 0; i < registryCount; ++i) {
        SCObject* actor = registry[i].actor;
        if (actor != nullptr && actor->CanActivate() == kCinematicActorCar) {
            // Makes the next move a jump, so a car placed elsewhere by a new shot is not swept
            // there within one time step.
            static_cast<SCCinematicCar*>(actor)->resetMark = true;
        }
    }
}

void SCCinematicPlayer::UpdateObject(const qvCinObjState& state) {
    SCObject* actor = ActorOf(state.handle);
    if (actor == nullptr) {
        return;
    }
    // Start comes before the commands and the move, so the car is keyframed by the time it is
    // moved; repeated calls during the first frame are absorbed by the car's own started flag.
    if (firstFrame) {
        actor->Start(const_cast<qvCinObjState*>(&state), this);
    }
    for (int32_t i = 0; i < state.MsgCount && i < kCinStateArraySize; ++i) {
        const qvCinMessage& message = state.messages[i];
        if (message.text == nullptr) {
            continue;
        }
        const uint32_t code = MessageCode(message.text, message.textLength);
        if (IsExecuted(code, message.key)) {
            continue;
        }
        if (code == MessageCode("plvo", 4)) {
            // The actor speaks its own line; one that does not has it played near the listener.
            SCVoice* voice = VoiceOf(message.handle);
            // "ovlp" offers the voice to the actor as the argument. The car and the proxy both
            // refuse this command, so for them the voice is played near the listener.
            if (!actor->HandleCommand("ovlp", voice) && voice != nullptr) {
                voice->PlayNearListener();
            }
            MarkExecuted(code, message.key);
            continue;
        }
        char text[kCinematicRegistryNameSize * 4] = {};
        // The message carries its length, so the text is copied by it into a terminated buffer
        // before commands parse it.
        snprintf(text, sizeof text, "%.*s", static_cast<int>(message.textLength), message.text);
        // A command the actor refuses stays unmarked and is offered again the next time the state
        // carries it.
        if (actor->HandleCommand(text, nullptr)) {
            MarkExecuted(code, message.key);
        }
    }
    // Moved after the commands, so an "rspo" in this state already makes this move a jump.
    if (actor->CanActivate() == kCinematicActorCar) {
        static_cast<SCCinematicCar*>(actor)->UpdateWorldMatrix(state, *this);
    }
}

// ---- cuts and messages ----

bool SCCinematicPlayer::IsExecuted(uint32_t code, int32_t key) const {
    for (int32_t i = 0; i < executedCount; ++i) {
        if (executed[i].code == code && executed[i].key == key) {
            return true;
        }
    }
    return false;
}

void SCCinematicPlayer::MarkExecuted(uint32_t code, int32_t key) {
    if (!IsExecuted(code, key) && executedCount < kCinematicExecutedSize) {
        executed[executedCount++] = SCCinematicExecuted{code, key};
    }
}

void SCCinematicPlayer::OnCut(const qvCinCutEvent& cut) {
    if (firstFrameArmed) {
        firstFrameArmed = false;
    } else {
        firstFrame = false;
    }
    const SCCinematicHooks& hooks = SCGetCinematicHooks();
    if (cut.key != currentCut) {
        currentCut = cut.key;
        ResetCars();
        // The seat poses run again in the new shot.
        for (int32_t i = executedCount - 1; i >= 0; --i) {
            const uint32_t code = executed[i].code;
            bool seat = false;
            for (int32_t pose = 1; pose <= kSeatPoses; ++pose) {
                // Adding the pose to the code of "avm0" changes its last character, giving "avm1"
                // to "avm4".
                seat = seat || code == MessageCode("avm0", 4) + static_cast<uint32_t>(pose);
            }
            if (seat) {
                // The last entry fills the gap. Walking from the end means that entry has already
                // been tested, so none is skipped.
                executed[i] = executed[--executedCount];
            }
        }
        if (cut.fadeIn > 0.0f && hooks.startFade != nullptr) {
            const uint8_t colour[3] = {static_cast<uint8_t>(cut.fadeInColour[0] * 255.0f),
                                       static_cast<uint8_t>(cut.fadeInColour[1] * 255.0f),
                                       static_cast<uint8_t>(cut.fadeInColour[2] * 255.0f)};
            hooks.startFade(colour, cut.fadeIn, true);
        }
        // Armed once per cut, so the fade-out below starts a single time although its condition
        // holds on several frames.
        fadeOutArmed = true;
    }
    const float left = cut.length - cut.timeSinceKey;
    if (fadeOutArmed && cut.fadeOut > 0.0f && cut.timeSinceKey > cut.length - cut.fadeOut && left > 0.0f) {
        if (hooks.startFade != nullptr) {
            const uint8_t colour[3] = {static_cast<uint8_t>(cut.fadeOutColour[0] * 255.0f),
                                       static_cast<uint8_t>(cut.fadeOutColour[1] * 255.0f),
                                       static_cast<uint8_t>(cut.fadeOutColour[2] * 255.0f)};
            // The fade lasts for what is left of the cut plus one time step: with a length of 10,
            // a fade of 2, a time of 8.1 and a step of 0.02, it runs 1.92 seconds.
            hooks.startFade(colour, frameTime + left, false);
        }
        fadeOutArmed = false;
    }
}

void SCCinematicPlayer::OnMessage(const qvCinMessage& message) {
    if (message.text == nullptr || message.textLength < 4) {
        return;
    }
    const uint32_t code = MessageCode(message.text, message.textLength);
    // "lafe" is dropped here without being run or marked.
    if (code == MessageCode("lafe", 4) || IsExecuted(code, message.key)) {
        return;
    }
    char text[kCinematicRegistryNameSize * 4] = {};
    snprintf(text, sizeof text, "%.*s", static_cast<int>(message.textLength), message.text);
    const SCCinematicHooks& hooks = SCGetCinematicHooks();
    bool ran = false;
    if (strncmp(text, "avm", 3) == 0 && text[3] >= '1' && text[3] <= '4') {
        if (hooks.seatPlayerAvatar != nullptr) {
            hooks.seatPlayerAvatar(text[3] - '0');
        }
        // Counts as run even without the hook, so the message is not tried again on later frames.
        ran = true;
    } else if (code == MessageCode("plvo", 4)) {
        if (SCVoice* voice = VoiceOf(message.handle)) {
            voice->PlayNearListener();
        }
        ran = true;
    } else {
        // Any other message goes to the cut-scene's listener; if that does not handle it, it stays
        // unmarked and can be offered again.
        ran = owner.NotifyMessage(text);
    }
    if (ran) {
        MarkExecuted(code, message.key);
    }
}
