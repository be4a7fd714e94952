#pragma once
// The game's side of the cut-scene library, one in each scenaric cut-scene: it finds the scene files in
// its cut-scene's bank, makes the named actors (SCCinematicActors.h) and keeps them in a registry of
// names, points the cut-scene camera at each evaluated camera (through the scene placement of the
// cut-scene's spot), fades the screen at the cuts, runs the four-character commands of the messages and
// passes every object's evaluated state to its actor. Its "plvo" messages make up to 20 sound slots
// (voices): each loads its line when the cut-scene is loaded, the cut-scene waits for them to load, and
// the line plays where its message is: by the actor whose track carries it ("ovlp"), else near the
// listener.

#include <cstdint>

#include "qvCinematic/qvCinematic.h"
#include "qvMath/qvMathTypes.h"
#include "scenaric/SC_VoiceEmiter.h"

class SCCinematic;
class SCObject;

constexpr int32_t kCinematicRegistrySize = 128;
constexpr int32_t kCinematicRegistryNameSize = 32;  // 31 characters and the terminator
constexpr int32_t kCinematicExecutedSize = 32;
constexpr int32_t kCinematicCarSlots = 8;
constexpr int32_t kCinematicProxySlots = 8;
constexpr int32_t kCinematicVoiceSlots = 20;
constexpr int32_t kCinematicVoiceTextSize = 128;  // a "plvo" sound name: 127 characters

// An executed message: its code and its key.
struct SCCinematicExecuted {
    uint32_t code = 0;
    int32_t key = 0;
};

class SCCinematicPlayer : public qvCinematic {
public:
    explicit SCCinematicPlayer(SCCinematic& owner);
    ~SCCinematicPlayer() override;
    SCCinematicPlayer(const SCCinematicPlayer&) = delete;
    SCCinematicPlayer& operator=(const SCCinematicPlayer&) = delete;

    bool Load(const uint8_t* buffer, uint32_t size, void* workMemory, uint32_t workBytes) override;
    void Release() override;
    // Keeps dt for the fades, then evaluates at t; false past the end.
    bool UpdateAt(float t, float dt);
    // The evaluated camera's view handed to the cut-scene camera.
    void ApplyCamera();

    qvCinHandle CreateRef(uint8_t type, const char* name, const uint64_t* hashcode, uint32_t reserved) override;
    const uint8_t* LoadScene(const char* name, const uint64_t* hashcode, uint32_t* size) override;
    void ReleaseScene(const uint8_t* buffer) override;
    void BeginScene(const qvMathMatrix& placement) override;
    qvCinHandle CreateCamera(const qvCinObjDesc& camera) override;
    void ReleaseCamera(const qvCinObjDesc& camera) override;
    void UpdateCamera(const qvCinCamState& state) override;
    qvCinHandle CreateObject(const qvCinObjDesc& object) override;
    void ReleaseObject(const qvCinObjDesc& object) override;
    void UpdateObject(const qvCinObjState& state) override;
    void OnCut(const qvCinCutEvent& cut) override;
    void OnMessage(const qvCinMessage& message) override;

    // The registered actor of a name (exact), null when absent.
    SCObject* FindActor(const char* name) const;
    int32_t GetActorCount() const { return registryCount; }
    // Every registered actor is ready (the cut-scene waits for them before it starts).
    bool AreActorsReady() const;
    // No sound slot is still loading its line.
    bool AreVoicesLoaded() const;
    int32_t GetVoiceCount() const { return voiceCount; }
    SCVoice* GetVoice(int32_t index) { return index >= 0 && index < voiceCount ? &voices[index] : nullptr; }
    // The message key has run its command (kept in the list of 32), and marks it so.
    bool IsExecuted(uint32_t code, int32_t key) const;
    void MarkExecuted(uint32_t code, int32_t key);
    void ClearExecuted() { executedCount = 0; }
    // Every car actor is put back on its path at the next evaluation.
    void ResetCars();

    SCCinematic& GetOwner() const { return owner; }
    float FrameTime() const { return frameTime; }
    bool TakesOverGame() const;
    int32_t GetCurrentCut() const { return currentCut; }
    bool HasCamera() const { return cameraHandle != 0; }
    const qvMathVec& GetEye() const { return eye; }
    const qvMathVec& GetTarget() const { return target; }

private:
    struct Registered {
        char name[kCinematicRegistryNameSize];
        SCObject* actor;
        uint32_t id;
    };
    SCObject* MakeActor(const char* name);
    // A sound slot from a "plvo" text ("plvo <name>[:<volume>]"); 0 when the 20 are taken.
    qvCinHandle MakeVoice(const char* text);
    void ReleaseVoices();
    // The sound slot of a handle; null for any other handle.
    SCVoice* VoiceOf(qvCinHandle handle);
    void DestroyActors();
    bool Placed(qvMathMatrix& out) const;
    qvMathVec ToPhysics(const qvMathVec& point) const;
    qvMathVec ReferencePoint(qvCinHandle handle, const qvMathVec& offset) const;

    SCCinematic& owner;
    Registered registry[kCinematicRegistrySize] = {};
    SCVoice voices[kCinematicVoiceSlots];
    int32_t voiceCount = 0;
    int32_t registryCount = 0;
    SCCinematicExecuted executed[kCinematicExecutedSize];
    int32_t executedCount = 0;
    qvCinHandle cameraHandle = 0;
    int32_t currentCut = -1;
    bool fadeOutArmed = false;
    bool firstFrame = false;
    bool firstFrameArmed = false;
    float frameTime = 0.0f;
    // The evaluated camera.
    bool relative = false;
    bool cameraSet = false;
    qvMathVec eye;
    qvMathVec target;
    qvMathVec up{0.0f, 1.0f, 0.0f, 0.0f};
    float fov = 0.87266463f;  // radians
    qvCinHandle eyeRef = 0;
    qvCinHandle targetRef = 0;
    qvMathVec eyeOffset;
    qvMathVec targetOffset;
};
