/*
 * Keeps registered objects on an intrusive singly linked list, threaded through each object's own
 * next pointer, so the dictionary allocates nothing and doesn't delete the objects. A non-zero
 * serial marks an object as registered. Each Update hands the listed objects to the placement
 * hook, and AttachAtRoadPosition turns a road position into a localisation. The road lists are
 * reached through the localisation, so an object must leave its old list before that is rewritten
 * and join the new one after.
 */
#include "cars/GameObjectDico.h"

#include <algorithm>
#include <cmath>

#include "world/CRoadPos.h"
#include "world/RoadDataCache.h"
#include "world/RoadGeometry.h"
#include "world/RoadNetwork.h"

namespace {

float Dot3(const qvMathVec& a, const qvMathVec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The road's frame at a position, in the road's own direction: its point, unit tangent and unit side.
struct RoadFrame {
    qvMathVec point;
    qvMathVec tangent;
    qvMathVec side;
};

bool FrameAt(const CRoadPos& position, RoadFrame* out) {
    CRoadCurve curve;
    if (!curve.Set(position)) {
        return false;
    }
    const float t = position.GetCurveT();
    out->point = curve.GetPoint(t);
    out->tangent = curve.GetUnitTangent(t);
    out->side = curve.GetSide(t);
    const float sideLength = std::sqrt(Dot3(out->side, out->side));
    const float tangentLength = std::sqrt(Dot3(out->tangent, out->tangent));
    // The tangent is only tested, while the side is also scaled to length 1, so dot products with
    // either give metres. The negated comparisons reject NaN as well as 0.
    if (!(sideLength > 0.0f) || !(tangentLength > 0.0f)) {
        return false;
    }
    out->side = {out->side.x / sideLength, out->side.y / sideLength, out->side.z / sideLength, 0.0f};
    return true;
}

}  // namespace

GameObjectDico& GameObjectDico::Get() {
    static GameObjectDico dico;
    return dico;
}

bool GameObjectDico::Add(NetworkedGameObject* object) {
    // Linking a listed object again would overwrite its next pointer and break the chain.
    if (!object || object->serial != 0) {
        return false;
    }
    object->next = head;
    head = object;
    ++count;
    // Incremented first, so the first id is 1 and 0 keeps meaning unregistered.
    object->serial = ++lastLocalId;
    object->localisation.flags &= ~kCarLocalisationClearMask;
    return true;
}

NetworkedGameObject* GameObjectDico::Remove(uint32_t localId) {
    if (localId == 0) {
        return nullptr;
    }
    // Walks the links rather than the objects, so unlinking the head needs no special case.
    for (NetworkedGameObject** link = &head; *link; link = &(*link)->next) {
        NetworkedGameObject* object = *link;
        if (object->serial == localId) {
            *link = object->next;
            object->next = nullptr;
            object->serial = 0;
            --count;
            return object;
        }
    }
    return nullptr;
}

void GameObjectDico::Unregister(NetworkedGameObject* object) {
    if (!object || object->serial == 0) {
        return;
    }
    // Must come before the flags are cleared, because the list is found through the localisation.
    DetachFromLists(*object);
    object->localisation.flags &= ~kCarLocalisationClearMask;
    Remove(object->serial);
    object->serial = 0;
}

NetworkedGameObject* GameObjectDico::FindByLocalId(uint32_t localId) const {
    for (NetworkedGameObject* object = head; object; object = object->next) {
        if (object->serial == localId) {
            return object;
        }
    }
    return nullptr;
}

// Asking for 0 gives the newest object without a net id, not null.
NetworkedGameObject* GameObjectDico::FindByNetworkId(uint32_t netId) const {
    for (NetworkedGameObject* object = head; object; object = object->next) {
        if (object->netId == netId) {
            return object;
        }
    }
    return nullptr;
}

// The objects keep their serial, so Add refuses them until it is 0 again.
void GameObjectDico::ResetCounters() {
    lastLocalId = 0;
    head = nullptr;
    count = 0;
}

void GameObjectDico::Update(float dt) {
    if (!(dt > 0.0f) || !place) {
        return;
    }
    // The next link is read after the hook returns, so the hook must not remove the object it is
    // given: Remove nulls that link and the walk would end there.
    for (NetworkedGameObject* object = head; object; object = object->next) {
        place(*this, *object, placeContext);
    }
}

void GameObjectDico::SetPlacement(GameObjectPlaceFunction function, void* context) {
    place = function;
    placeContext = context;
}

void GameObjectDico::SetRoadLists(GameObjectListFunction attach, GameObjectListFunction detach, void* context) {
    attachList = attach;
    detachList = detach;
    listContext = context;
}

void GameObjectDico::DetachFromLists(NetworkedGameObject& object) {
    if (detachList) {
        detachList(object, listContext);
    }
}

void GameObjectDico::AttachToLists(NetworkedGameObject& object) {
    if (attachList) {
        attachList(object, listContext);
    }
}

bool GameObjectDico::AttachAtRoadPosition(NetworkedGameObject& object, const CRoadPos& position) {
    CRoad* road = position.road;
    CRoadData* data = road ? road->GetData() : nullptr;
    const CRoadProfile* profile = position.GetProfile();
    qvMathMatrix box;
    RoadFrame frame;
    // Everything that can fail is tested before the first write, and the divisors below are known
    // to be above 0.
    if (!data || !(data->GetTotalLength() > 0.0f) || !profile || !(profile->GetWidth() > 0.0f) ||
        !object.GetPlacementBox(box) || !FrameAt(position, &frame)) {
        return false;
    }
    const float length = data->GetTotalLength();
    const float halfWidth = 0.5f * profile->GetWidth();
    const float u0 = CRoad::SegmentPosToU(data, position);
    // The box's corners along the tangent and the side: its centre's offset, give or take the reach of
    // its half axes.
    const qvMathVec d{box.row[3].x - frame.point.x, box.row[3].y - frame.point.y, box.row[3].z - frame.point.z, 0.0f};
    const float a = Dot3(d, frame.tangent), c = Dot3(d, frame.side);
    float reachAlong = 0.0f, reachAcross = 0.0f;
    // A 4 m by 2 m box turned 45 degrees to the road reaches about 1.41 + 0.71 = 2.12 m each way
    // along it.
    for (int32_t axis = 0; axis < 3; ++axis) {
        reachAlong += 0.5f * std::fabs(Dot3(box.row[axis], frame.tangent));
        reachAcross += 0.5f * std::fabs(Dot3(box.row[axis], frame.side));
    }
    const float along[2] = {a - reachAlong, a + reachAlong};
    const float across[2] = {c - reachAcross, c + reachAcross};
    CarLocalisation& l = object.localisation;
    const int32_t id = road->GetId();
    // The kind is compared too, since a junction can carry the same number as a road.
    const bool sameRoad = (l.flags & kCarLocalisationCodeMask) == kCarLocalisationOnRoad && l.road == id;
    if (!sameRoad) {
        DetachFromLists(object);
    }
    // With a 100 m road, u0 of 0.25 and a box reaching 2 m each way, U covers 0.23 to 0.27.
    l.along[0] = std::clamp(u0 + along[0] / length, 0.0f, 1.0f);
    l.along[1] = std::clamp(u0 + along[1] / length, 0.0f, 1.0f);
    l.lateral[0] = std::clamp(across[0] / halfWidth, -1.0f, 1.0f);
    l.lateral[1] = std::clamp(across[1] / halfWidth, -1.0f, 1.0f);
    const qvMathVec velocity = object.GetPlacementVelocity();
    l.alongSpeed = Dot3(velocity, frame.tangent);
    // Scaled to V per second: 2 m/s sideways on an 8 m wide road gives 0.5. roadOffset[1] keeps
    // the unscaled m/s.
    l.lateralSpeed = Dot3(velocity, frame.side) / halfWidth;
    object.roadOffset[0] = l.alongSpeed;
    object.roadOffset[1] = Dot3(velocity, frame.side);
    l.road = id;
    // Clears the low four bits and keeps the rest: 0x12 with direction 1 becomes 0x15.
    l.flags = (l.flags & ~(kCarLocalisationClearMask | kCarLocalisationDirectionBit)) | kCarLocalisationOnRoad |
              (position.direction == 1 ? kCarLocalisationDirectionBit : 0u);
    if (!sameRoad) {
        AttachToLists(object);
    }
    return true;
}
