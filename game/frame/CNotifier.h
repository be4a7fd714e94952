#pragma once
// A value holder that tells its listeners when it changes, and the listener side. Both keep tables of
// raw pointers to each other so that either can unhook itself when it is destroyed; neither side owns
// the other. The first five listeners of a notifier and the first four notifiers of a listener sit in
// fixed slots; any further one goes to a small overflow list, so that a registration is never lost.
// The player's values, screen widgets and the menu actions are built on them.

#include <cstdint>
#include <vector>

constexpr int32_t kNotifierListeners = 5;  // listeners in a notifier's fixed slots
constexpr int32_t kListenerNotifiers = 4;  // notifiers in a listener's fixed back references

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

    // OnNotify(argument) on every listener: slots 0 to 4 in order, then the overflow in its order.
    void Notify(int32_t argument);
    // Nothing when the listener is already there; otherwise it takes the first free slot, or a place
    // in the overflow when the five are taken. When HasValue answers true, every listener, the new one
    // included, hears Notify(0). False only for a null listener.
    bool AddListener(CListener* listener);
    void RemoveListener(CListener* listener);
    void RemoveAllListeners();
    // Every listener registered, slots and overflow.
    int32_t CountListeners() const;

    CListener* listeners[kNotifierListeners] = {};
    std::vector<CListener*> moreListeners;  // beyond the slots; null = free

private:
    // Stores the listener at `place` and the back reference in the listener.
    void Hook(CListener* listener, CListener*& place);
    // The first free place: a slot, else a free overflow entry, else a new one.
    CListener*& FreePlace();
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
    // Off every notifier it is registered with.
    void LeaveAllNotifiers();

    int32_t notifierCount = 0;
    CNotifier* notifiers[kListenerNotifiers] = {};
    std::vector<CNotifier*> moreNotifiers;  // beyond the fixed back references; null = free

private:
    friend class CNotifier;
    void AddBackReference(CNotifier* notifier);
    void DropBackReference(const CNotifier* notifier);
};
