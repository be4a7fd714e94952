#include "frame/CNotifier.h"

#include "frame/GGameLibrary.h"
#include "qvSys/qvSysLog.h"

namespace {

int32_t FreeBackReference(const CListener& listener) {
    for (int32_t i = 0; i < kListenerNotifiers; ++i) {
        if (!listener.notifiers[i]) {
            return i;
        }
    }
    return -1;
}

}  // namespace

CNotifier::CNotifier(const CNotifier& other) { CopyListeners(other); }

CNotifier& CNotifier::operator=(const CNotifier& other) {
    if (&other != this) {
        RemoveAllListeners();
        CopyListeners(other);
    }
    return *this;
}

// Each listener takes the slot it has in the other notifier, so that both call them in one order and
// a later newcomer lands in the same free slot.
void CNotifier::CopyListeners(const CNotifier& other) {
    for (int32_t slot = 0; slot < kNotifierListeners; ++slot) {
        if (other.listeners[slot]) {
            Hook(other.listeners[slot], slot);
        }
    }
}

CNotifier::~CNotifier() { RemoveAllListeners(); }

void CNotifier::Notify(int32_t argument) {
    for (int32_t slot = 0; slot < kNotifierListeners; ++slot) {
        if (CListener* listener = listeners[slot]) {
            listener->OnNotify(argument);
        }
    }
}

bool CNotifier::Hook(CListener* listener, int32_t slot) {
    if (slot < 0) {
        slot = 0;
        while (slot < kNotifierListeners && listeners[slot]) {
            ++slot;
        }
    }
    QV_GUARD_RET(g_gameLibrary, slot < kNotifierListeners, false,
                 "CNotifier::AddListener: refused, kNotifierListeners=%d listeners already", kNotifierListeners);
    const int32_t back = FreeBackReference(*listener);
    QV_GUARD_RET(g_gameLibrary, back >= 0, false,
                 "CNotifier::AddListener: refused, the listener is in kListenerNotifiers=%d notifiers already",
                 kListenerNotifiers);
    listeners[slot] = listener;
    listener->notifiers[back] = this;
    ++listener->notifierCount;
    return true;
}

bool CNotifier::AddListener(CListener* listener) {
    if (!listener) {
        return false;
    }
    for (CListener* present : listeners) {
        if (present == listener) {
            return true;
        }
    }
    if (!Hook(listener)) {
        return false;
    }
    if (HasValue()) {
        Notify(0);
    }
    return true;
}

void CNotifier::RemoveListener(CListener* listener) {
    for (CListener*& slot : listeners) {
        if (!listener || slot != listener) {
            continue;
        }
        --listener->notifierCount;
        for (CNotifier*& back : listener->notifiers) {
            if (back == this) {
                back = nullptr;
                break;
            }
        }
        slot = nullptr;
    }
}

void CNotifier::RemoveAllListeners() {
    for (CListener* listener : listeners) {
        if (listener) {
            RemoveListener(listener);
        }
    }
}

CListener::~CListener() {
    for (CNotifier*& notifier : notifiers) {
        if (notifier) {
            CNotifier* from = notifier;
            from->RemoveListener(this);
            notifier = nullptr;  // in case the notifier did not hold this listener
        }
    }
    notifierCount = 0;
}
