#pragma once
// A value holder that tells its listeners when it changes, and the listener side. Both keep fixed
// tables of raw pointers to each other so that either can unhook itself when it is destroyed; nothing
// is allocated and neither side owns the other. The player's values, screen widgets and the menu
// actions are built on them.

#include <cstdint>

constexpr int32_t kNotifierListeners = 5;  // listeners one notifier calls
constexpr int32_t kListenerNotifiers = 4;  // notifiers one listener can unhook itself from

class CListener;

class CNotifier {
public:
    CNotifier() = default;
    // Takes the other's listeners, registering this notifier with each of them.
    CNotifier(const CNotifier& other);
    CNotifier& operator=(const CNotifier& other);
    virtual ~CNotifier();

    // Whether the notifier holds a value worth announcing to a newcomer.
    virtual bool HasValue() = 0;

    // OnNotify(argument) on every listener, slots 0 to 4 in order.
    void Notify(int32_t argument);
    // Nothing when the listener is already there. A full table, or a listener that cannot record one
    // more notifier, refuses it (logged, false). When HasValue answers true, every listener, the new
    // one included, hears Notify(0).
    bool AddListener(CListener* listener);
    void RemoveListener(CListener* listener);
    void RemoveAllListeners();

    CListener* listeners[kNotifierListeners] = {};

private:
    // Stores the listener in slot (the first free one when -1) and the back reference in the
    // listener; false when either side is full.
    bool Hook(CListener* listener, int32_t slot = -1);
    void CopyListeners(const CNotifier& other);
};

class CListener {
public:
    CListener() = default;
    // A copy starts unregistered: registrations belong to the object that made them.
    CListener(const CListener&) : CListener() {}
    CListener& operator=(const CListener&) { return *this; }
    virtual ~CListener();

    virtual void OnNotify(int32_t argument) = 0;

    int32_t notifierCount = 0;
    CNotifier* notifiers[kListenerNotifiers] = {};
};
