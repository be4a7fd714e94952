/*
 * Keeps the challenge editor's one shared state, with its placed objects and its catalogue of
 * placeable models, and snaps a free position to the nearest road frame.
 */
#include "flash/GM_GME.h"

#include <cstdio>

#include "qvRender/qvRenderHash.h"
#include "world/RoadNetwork.h"

GMEEditorState& GM_GME::State() {
    static GMEEditorState state;
    return state;
}

// Each object has its own allocation, so the returned pointer stays valid while the vector grows;
// the vector keeps ownership.
GMEPlacedObject* GMEEditorState::Add(uint32_t type, int32_t number) {
    objects.push_back(std::make_unique<GMEPlacedObject>());
    objects.back()->type = type;
    objects.back()->number = number;
    return objects.back().get();
}

int32_t GMEEditorState::AddPlaceable(const char* modelName) {
    GMEPlaceable entry;
    snprintf(entry.name, sizeof entry.name, "%s", modelName);
    // The key is hashed from the full name, though the stored one is cut to 31 characters.
    entry.modelKey = qvRenderHashName(modelName);
    placeables.push_back(entry);
    return static_cast<int32_t>(placeables.size()) - 1;
}

void GM_GME::Enter() {
    GameMode::Enter();
    GMEEditorState& editor = State();
    if (editor.placeables.empty()) {
        editor.selectedPlaceable = editor.AddPlaceable(kGMESampleGateModel);
    }
}

bool GM_GME::FindRoadPosition(const qvMathVec& position, GMERoadRecord* record, const CRoadProfile** profile,
                              float* distance2, bool withBank) {
    CRoadGraph* graph = CRoadGraph::GetGlobal();
    const qvMathVec point{position.x, position.y, position.z, 1.0f};
    CRoad* road = graph ? graph->LocatePosition(point, true) : nullptr;
    CRoadData* data = road ? road->GetData() : nullptr;
    // Covers a missing graph, road or road data alike; the outputs stay untouched on false.
    if (!data) {
        return false;
    }
    qvMathMatrix identity{{qvMathVecAxisX, qvMathVecAxisY, qvMathVecAxisZ, qvMathVecAxisW}};
    identity.row[3] = point;
    CRoadPos pos;
    qvMathMatrix frame;
    if (!CRoad::FindNearestPosition(data, identity, &pos, &frame, withBank)) {
        return false;
    }
    if (record) {
        record->pos = pos;
        record->t = pos.t;
        record->frame = frame;
    }
    if (profile) {
        *profile = pos.GetProfile();
    }
    if (distance2) {
        // Height is left out: 3 across in x and 4 in z give 25 whatever y is.
        const float dx = frame.row[3].x - position.x, dz = frame.row[3].z - position.z;
        *distance2 = dx * dx + dz * dz;
    }
    return true;
}
