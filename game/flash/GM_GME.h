#pragma once
// Game mode 6: "EDITOR", the challenge editor; mode 8 "INSTANTCHALLENGE" runs it too.
// The mode runs no managers of its own yet and idles until asked to leave; its road query snaps an
// editor position to a road frame. On entering it offers its catalogue of placeable objects.

#include <cstdint>
#include <memory>
#include <vector>

#include "frame/GameMode.h"
#include "qvMath/qvMathTypes.h"
#include "world/CRoadPos.h"

class CRoadProfile;

// A snapped road position: the position, its t again, and the frame on the road.
struct GMERoadRecord {
    CRoadPos pos;
    float t = 0.0f;
    qvMathMatrix frame;
};

constexpr uint32_t kGMECheckpointCode = 0x43485054u;  // "CHPT"
constexpr int32_t kGMEToolPlacesTwo = 3;              // the tool kind that places two objects at the cursor

// An object the editor placed: its four-character type code, its number and its matrix. A checkpoint
// carries its marker, a second object that shows which way it faces.
struct GMEPlacedObject {
    uint32_t type = 0;
    int32_t number = 0;
    uint32_t flags = 0;  // bit 0: the current checkpoint
    qvMathMatrix matrix{{qvMathVecAxisX, qvMathVecAxisY, qvMathVecAxisZ, qvMathVecAxisW}};
    GMEPlacedObject* marker = nullptr;
};

// An object the editor can place: the name its screens show and the key of its model in the world's
// common object banks.
constexpr int32_t kGMEPlaceableNameSize = 32;
struct GMEPlaceable {
    char name[kGMEPlaceableNameSize] = {};
    uint64_t modelKey = 0;
};

// The catalogue offered until the editor's own is built: the island's barrier gate, a model of the
// world's common bank.
constexpr const char* kGMESampleGateModel = "BARRIER";

// What the editor's screens read and set: its placed objects, progress and ghost, scroll request
// and current tool.
struct GMEEditorState {
    std::vector<std::unique_ptr<GMEPlacedObject>> objects;
    int32_t currentNumber = 0;       // the current checkpoint's number
    bool progressShown = false;
    float progress = 0.0f;           // 0..1 along the route
    float scrollValue = 0.0f;
    bool ghostActive = false;
    bool ghostShown = false;
    float ghostPosition = 0.0f;
    bool scrollAllowed = true;
    bool scrollRequest = false;
    int32_t toolKind = 0;
    GMEPlacedObject* toolObjects[2] = {};
    qvMathMatrix cursorMatrix{{qvMathVecAxisX, qvMathVecAxisY, qvMathVecAxisZ, qvMathVecAxisW}};
    bool wideScreen = false;
    std::vector<GMEPlaceable> placeables;  // the catalogue of placeable objects
    int32_t selectedPlaceable = -1;        // the one shown in the preview; -1 for none

    GMEPlacedObject* Add(uint32_t type, int32_t number);
    // Appends an entry whose model is the named one of the world's common banks; answers its index.
    int32_t AddPlaceable(const char* modelName);
    void Reset() { *this = GMEEditorState{}; }
};

class GM_GME : public GameMode {
public:
    // Without a catalogue yet, offers the sample one and selects its first object.
    void Enter() override;

    // The state of the running editor (one editor runs at a time).
    static GMEEditorState& State();

    // False when no road is found. The record, cross-section and squared horizontal distance from the
    // position to the road point are each filled when asked for.
    static bool FindRoadPosition(const qvMathVec& position, GMERoadRecord* record, const CRoadProfile** profile,
                                 float* distance2, bool withBank);
};
