/*
 * Keeps one process-wide table of raw listener pointers; constructors enter the object and
 * destructors take it out, so that the table does not point at a destroyed listener.
 */
#include "frame/CWorldOriginListener.h"

#include "qvSys/qvSysLog.h"

CWorldOriginListenerTable& GetWorldOriginListeners() {
    // Built on the first call, so a listener with static storage can register whatever the
    // initialisation order of the source files.
    static CWorldOriginListenerTable table;
    return table;
}

qvMathVec GetCurrentWorldOrigin() {
    const CWorldOriginListenerTable& table = GetWorldOriginListeners();
    return table.trackerActive ? table.origin : qvMathVec{};
}

bool CWorldOriginListenerTable::Add(CWorldOriginListener* listener) {
    if (listener == nullptr) {
        return false;
    }
    for (CWorldOriginListener*& slot : slots) {
        // Slots emptied by Remove are reused, so table order need not be the order of
        // registration.
        if (slot == nullptr) {
            slot = listener;
            return true;
        }
    }
    qvSysDebugPrint("error: CWorldOriginListener: all %d origin listener slots are taken; listener refused\n",
                    kWorldOriginListenerSlots);
    return false;
}

bool CWorldOriginListenerTable::Remove(CWorldOriginListener* listener) {
    if (listener == nullptr) {
        return false;
    }
    for (CWorldOriginListener*& slot : slots) {
        if (slot == listener) {
            slot = nullptr;
            return true;
        }
    }
    return false;
}

void CWorldOriginListenerTable::ClearSlots() {
    for (CWorldOriginListener*& slot : slots) {
        slot = nullptr;
    }
}

CWorldOriginListener::CWorldOriginListener() { GetWorldOriginListeners().Add(this); }

CWorldOriginListener::~CWorldOriginListener() { GetWorldOriginListeners().Remove(this); }

CWorldOriginPrimaryListener::CWorldOriginPrimaryListener() { GetWorldOriginListeners().primary = this; }

CWorldOriginPrimaryListener::~CWorldOriginPrimaryListener() {
    CWorldOriginListenerTable& table = GetWorldOriginListeners();
    // A primary built later may have taken the place over; destroying the older one must not clear
    // it.
    if (table.primary == this) {
        table.primary = nullptr;
    }
}
