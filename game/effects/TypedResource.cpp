/*
 * Keeps listeners in a list linked through the nodes themselves, so a node must stay alive while
 * listed, and membership is decided by address, not by content.
 */
#include "effects/TypedResource.h"

#include "render/GSRender.h"

void CResourceListenerList::Add(CRenderSettingsListener* node) {
    if (node && !Contains(node)) {
        GSRender::AddHook(list, node);
    }
}

void CResourceListenerList::Remove(CRenderSettingsListener* node) {
    if (node) {
        GSRender::RemoveHook(list, node);
    }
}

bool CResourceListenerList::Contains(const CRenderSettingsListener* node) const {
    for (const qvRenderHook* hook = list.head; hook; hook = hook->next) {
        if (hook == node) {
            return true;
        }
    }
    return false;
}

bool CResourceListenerList::Run() { return GSRender::CallHooks(list); }
