#include "scenaric/SCSpotMesh.h"

#include "qvMath/qvMathMatrix.h"
#include "scenaric/SCBankReader.h"

SCSpotMesh::SCSpotMesh() {
    qvMathMat44Identity(volumeA.local);
    qvMathMat44Identity(volumeB.local);
}

bool SCSpotMesh::Load(SCBankReader& reader) {
    if (!Actor::Load(reader)) {
        return false;
    }
    spotRef = reader.Take(kSCSpotKeySize);
    return spotRef != nullptr;
}

void SCSpotMesh::CopyTo(MngActor* manager, Entity* instance) {
    Actor::CopyTo(manager, instance);
    static_cast<SCSpotMesh*>(instance)->spotRef = spotRef;
}
