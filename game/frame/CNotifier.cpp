/*
 * Registers a listener by writing both sides of the link: Hook stores the listener in the
 * notifier's table and the notifier in the listener's table, and RemoveListener clears both.
 * Whichever object is destroyed first goes through that same path, so the survivor keeps no
 * pointer to it. RemoveListener nulls an entry rather than erasing it, which keeps the other
 * positions stable and leaves a hole for a later registration.
 */
#include "frame/CNotifier.h"

#include <cstddef>

CNotifier::CNotifier(const CNotifier& other) { CopyListeners(other); }

CNotifier& CNotifier::operator=(const CNotifier& other) {
    if (&other != this) {
        // The old listeners must be unhooked first: CopyListeners writes over the slots without
        // looking, and a listener overwritten there would keep a back reference to this notifier.
        RemoveAllListeners();
        CopyListeners(other);
    }
    return *this;
}

// Each listener takes the place it has in the other notifier, so that both call them in one order and
// a later newcomer lands in the same free place.
void CNotifier::CopyListeners(const CNotifier& other) {
    for (int32_t slot = 0; slot < kNotifierListeners; ++slot) {
        if (other.listeners[slot]) {
            Hook(other.listeners[slot], listeners[slot]);
        }
    }
    // Sized in full before any Hook, so the references into the vector stay valid; free entries of
    // the other notifier stay null here too.
    moreListeners.assign(other.moreListeners.size(), nullptr);
    for (size_t i = 0; i < other.moreListeners.size(); ++i) {
        if (other.moreListeners[i]) {
            Hook(other.moreListeners[i], moreListeners[i]);
        }
    }
}

CNotifier::~CNotifier() { RemoveAllListeners(); }

// By index: a listener may add or remove listeners while it is told.
void CNotifier::Notify(int32_t argument) {
    for (int32_t slot = 0; slot < kNotifierListeners; ++slot) {
        if (CListener* listener = listeners[slot]) {
            listener->OnNotify(argument);
        }
    }
    for (size_t i = 0; i < moreListeners.size(); ++i) {
        if (CListener* listener = moreListeners[i]) {
            listener->OnNotify(argument);
        }
    }
}

CListener*& CNotifier::FreePlace() {
    // With slots 0 to 4 taken, a sixth listener gets moreListeners[0]; if slot 2 is then freed,
    // the next newcomer goes there and is told before the older ones in slots 3 and 4.
    for (CListener*& slot : listeners) {
        if (!slot) {
            return slot;
        }
    }
    for (CListener*& entry : moreListeners) {
        if (!entry) {
            return entry;
        }
    }
    // The reference holds only until the vector grows again, so Hook fills it at once.
    return moreListeners.emplace_back(nullptr);
}

void CNotifier::Hook(CListener* listener, CListener*& place) {
    place = listener;
    listener->AddBackReference(this);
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
    for (CListener* present : moreListeners) {
        if (present == listener) {
            return true;
        }
    }
    Hook(listener, FreePlace());
    if (HasValue()) {
        Notify(0);
    }
    return true;
}

void CNotifier::RemoveListener(CListener* listener) {
    if (!listener) {
        return;
    }
    auto unhook = [this, listener](CListener*& place) {
        if (place == listener) {
            // Only a place that held the listener drops a back reference, so a call for an
            // unregistered listener leaves its count alone.
            listener->DropBackReference(this);
            place = nullptr;
        }
    };
    for (CListener*& slot : listeners) {
        unhook(slot);
    }
    for (CListener*& entry : moreListeners) {
        unhook(entry);
    }
}

void CNotifier::RemoveAllListeners() {
    for (CListener* listener : listeners) {
        if (listener) {
            RemoveListener(listener);
        }
    }
    for (size_t i = 0; i < moreListeners.size(); ++i) {
        if (CListener* listener = moreListeners[i]) {
            RemoveListener(listener);
        }
    }
    // Every entry is null by now, so clearing loses no link.
    moreListeners.clear();
}

int32_t CNotifier::CountListeners() const {
    int32_t count = 0;
    for (const CListener* listener : listeners) {
        count += listener ? 1 : 0;
    }
    for (const CListener* listener : moreListeners) {
        count += listener ? 1 : 0;
    }
    return count;
}

void CListener::AddBackReference(CNotifier* notifier) {
    ++notifierCount;
    for (CNotifier*& back : notifiers) {
        if (!back) {
            back = notifier;
            return;
        }
    }
    for (CNotifier*& back : moreNotifiers) {
        if (!back) {
            back = notifier;
            return;
        }
    }
    moreNotifiers.push_back(notifier);
}

void CListener::DropBackReference(const CNotifier* notifier) {
    --notifierCount;
    for (CNotifier*& back : notifiers) {
        if (back == notifier) {
            back = nullptr;
            return;
        }
    }
    for (CNotifier*& back : moreNotifiers) {
        if (back == notifier) {
            back = nullptr;
            return;
        }
    }
}

void CListener::LeaveAllNotifiers() {
    for (CNotifier*& notifier : notifiers) {
        // Copied first, because RemoveListener comes back through DropBackReference and nulls the
        // entry.
        if (CNotifier* from = notifier) {
            from->RemoveListener(this);
            notifier = nullptr;  // in case the notifier did not hold this listener
        }
    }
    for (size_t i = 0; i < moreNotifiers.size(); ++i) {
        if (CNotifier* from = moreNotifiers[i]) {
            from->RemoveListener(this);
            moreNotifiers[i] = nullptr;
        }
    }
    moreNotifiers.clear();
    notifierCount = 0;
}

CListener::~CListener() { LeaveAllNotifiers(); }
