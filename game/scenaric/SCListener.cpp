/*
 * Both placement overrides let the entity move first and then hand its resulting world matrix to
 * the audio service, so the listener follows the object only while `listening` is non-zero.
 */
#include "scenaric/SCListener.h"

#include "audio/GSAudio.h"

bool SCListener::Load(SCBankReader& reader) {
    listening = 0;
    return Entity::Load(reader);
}

void SCListener::SetMatrix(const qvMathMatrix& m, bool world) {
    Entity::SetMatrix(m, world);
    PlaceListener();
}

void SCListener::SetPosition(const qvMathVec& position, bool world) {
    Entity::SetPosition(position, world);
    PlaceListener();
}

void SCListener::PlaceListener() {
    if (listening == 0) {
        return;
    }
    const qvMathMatrix at = GetWorldMatrix();
    GetAudioService().SetListener(at.row[3], at.row[2], at.row[1], qvMathVec(0.0f, 0.0f, 0.0f, 0.0f));
}
