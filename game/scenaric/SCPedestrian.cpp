/*
 * Extends the actor with a kind name read from the bank and a body that does the drawing. Load
 * leaves `kindName` pointing at the reader's text, and copies share that pointer, so the text must
 * outlive them all.
 */
#include "scenaric/SCPedestrian.h"

#include "frame/GGameLibrary.h"
#include "qvSys/qvSysLog.h"
#include "scenaric/SCBankReader.h"
#include "world/PedestrianInstance.h"

bool SCPedestrian::Load(SCBankReader& reader) {
    if (!Actor::Load(reader)) {
        return false;
    }
    kindName = reader.TakeText();
    QV_GUARD_RET(g_gameLibrary, kindName != nullptr, false, "SCPedestrian %s: its kind name does not end in its element",
                 name ? name : "");
    return true;
}

void SCPedestrian::CopyTo(MngActor* manager, Entity* instance) {
    Actor::CopyTo(manager, instance);
    auto* pedestrian = dynamic_cast<SCPedestrian*>(instance);
    if (pedestrian == nullptr) {
        return;
    }
    // `body` and `animation` are left out, so a copy does not share the source's.
    pedestrian->kindName = kindName;
    pedestrian->kind = kind;
    pedestrian->group = group;
}

bool SCPedestrian::Draw(qvRenderScene* scene) {
    if ((flags & kSCEntityVisible) == 0 || (flags & kSCEntityDrawable) == 0 || body == nullptr) {
        return false;
    }
    body->Submit(scene);
    return true;
}
