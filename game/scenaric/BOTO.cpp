/*
 * Turns a path stored in the scenaric banks into a spline. Load only keeps pointers to the keys in
 * the bank image; ResolveReferences later looks them up and rebuilds the spline from the path's
 * position keys, and ReleasePhysics empties it again. The image must therefore still be there at
 * resolution.
 */
#include "scenaric/BOTO.h"

#include "qvSys/qvSysBytes.h"
#include "scenaric/SCBank.h"
#include "scenaric/SCBankList.h"
#include "scenaric/SCBankPath.h"
#include "scenaric/SCBankReader.h"

bool BOTO::Load(SCBankReader& reader) {
    if (!Entity::Load(reader)) {
        return false;
    }
    pathRef = reader.Take(kSCReferenceKeySize);
    objectRefA = reader.Take(kSCReferenceKeySize);
    objectRefB = reader.Take(kSCReferenceKeySize);
    return pathRef != nullptr && objectRefA != nullptr && objectRefB != nullptr && reader.ReadU32(value);
}

void BOTO::ResolveReferences(SCBank* bank) {
    Entity::ResolveReferences(bank);
    const uint64_t pathKey = pathRef != nullptr ? qvSysReadLE64(pathRef) : 0;
    path = bank != nullptr && pathKey != 0 ? bank->FindPath(pathKey) : nullptr;
    // The listed banks are searched only when the given bank is null, the key is 0 or that bank
    // lacks the path.
    if (path == nullptr) {
        path = GetSCBankList().FindPath(pathKey);
    }
    objectA = objectRefA != nullptr ? SCResolveObject(qvSysReadLE64(objectRefA), bank) : nullptr;
    objectB = objectRefB != nullptr ? SCResolveObject(qvSysReadLE64(objectRefB), bank) : nullptr;
    // Released before the checks below, so that resolving again without a usable path leaves no
    // points of the earlier one.
    spline.Release();
    const SCPath* keys = path != nullptr ? &path->GetPath() : nullptr;
    if (keys == nullptr || keys->positionKeyCount < 1 || !spline.Create(keys->positionKeyCount)) {
        return;
    }
    spline.SetCount(keys->positionKeyCount);
    for (int32_t i = 0; i < keys->positionKeyCount; ++i) {
        const SCPathPositionKey& key = keys->positionKeys[i];
        spline.SetPoint(i, key.time, qvMathVec(key.position.x, key.position.y, key.position.z, 1.0f), key.tangent.x,
                        key.tangent.y, key.tangent.z);
    }
    // Build comes last, once each point has its time, position and tangent.
    spline.Build();
}

void BOTO::ReleasePhysics() {
    Entity::ReleasePhysics();
    spline.Release();
}
