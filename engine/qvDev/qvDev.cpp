// The library descriptor: sizing, Init and Term, the device table and its lookups, controllers
// plugged in while the game runs, and the action table.

#include "qvDev/qvDev.h"

#include <cstring>
#include <new>

#include "qvDev/qvDevLocal.h"
#include "qvSys/qvSysLog.h"

qvDev g_qvDev;

namespace {

// Any class that is neither mouse nor keyboard is treated as a controller, in step with
// CounterOf's index 2.
bool IsControllerClass(InputDeviceClass deviceClass) {
    return deviceClass != kInputClassMouse && deviceClass != kInputClassKeyboard;
}

// Which maximum counts a device class: 0 mice, 1 keyboards, 2 game controllers.
int32_t CounterOf(InputDeviceClass deviceClass) {
    return deviceClass == kInputClassMouse ? 0 : (deviceClass == kInputClassKeyboard ? 1 : 2);
}

int32_t NonNegative(int32_t value) { return value > 0 ? value : 0; }

}  // namespace

qvDev::qvDev() : qvLibrary("qvDev", 1, 1, 5, "Apr  6 2007", "09:48:05") {}

// The block is cleared over its whole rounded size, which is what makes a fresh device table start
// with null slots. Returns null when the arena gives no block.
void* qvDev::ArenaAlloc(size_t size) {
    void* block = qvMemArenaAlloc(arena, qvDevAligned(size));
    if (block) {
        memset(block, 0, qvDevAligned(size));
    }
    return block;
}

// Opens each connected device that fits the maxima, adds up the bytes of its record and controls,
// and releases it again. It also lowers maxMice and maxKeyboards to the number found: with maxMice
// = 2 and one mouse, left[0] ends at 1 and maxMice becomes 1. maxGameControllers stays, so 4
// allowed with one connected reserves three spare slots. Without an input system it returns 0 and
// leaves the maxima alone.
size_t qvDev::EstimateArenaSize() {
    InputSystem* probe = InputCreateSystem(backend);
    if (!probe) {
        QV_LOG_WARN(*this, "qvDev::EstimateArenaSize: no input system: %s", InputLastError());
        return 0;
    }
    int32_t left[3] = {NonNegative(maxMice), NonNegative(maxKeyboards), NonNegative(maxGameControllers)};
    InputInstance found[kInputMaxDevices];
    const int32_t count = probe->GetDevices(found, kInputMaxDevices);
    size_t total = 0;
    for (int32_t i = 0; i < count; ++i) {
        const InputDeviceClass deviceClass = found[i].deviceClass;
        int32_t& counter = left[CounterOf(deviceClass)];
        // Devices beyond their maximum get no slot later, so they add nothing to the total.
        if (counter <= 0) {
            continue;
        }
        --counter;
        const int32_t kind = deviceClass == kInputClassMouse ? QV_DEV_MOUSE
                                                              : (deviceClass == kInputClassKeyboard ? QV_DEV_KEYBOARD
                                                                                                    : QV_DEV_GAME_CONTROLLER);
        total += qvDevRecordSize(kind);
        if (InputDevice* device = probe->CreateDevice(found[i].guid)) {
            InputCaps caps;
            if (device->GetCaps(&caps) == kInputOk) {
                total += qvDevDeviceBytes(deviceClass, qvDevControlsOf(device, caps));
            }
            device->Release();
        }
    }
    probe->Release();
    maxMice = NonNegative(maxMice) - left[0];
    maxKeyboards = NonNegative(maxKeyboards) - left[1];
    // The empty controller slots keep room for the largest controller that may be plugged in.
    total += static_cast<size_t>(left[2]) *
             (qvDevRecordSize(QV_DEV_GAME_CONTROLLER) + qvDevDeviceBytes(kInputClassJoystick, kDevControllerControls));
    return total;
}

// Returns 0 on success and 1 when there is no input system. Calling it again first runs Term.
// Running out of room for the slots or the actions is only logged: slotCount = 0 makes the
// creation steps skip their work, and null actions make NewAction return null.
int32_t qvDev::Initialise() {
    if (initialised) {
        Term();
    }
    const uintptr_t misalignment = reinterpret_cast<uintptr_t>(arenaBase) % kDevArenaAlignment;
    // Bytes to skip to reach an aligned address: if the alignment were 16, a base ending in 0x4
    // would skip 12. An arena no larger than the skip is set up as null with size 0.
    const size_t skip = misalignment ? kDevArenaAlignment - misalignment : 0;
    qvMemArenaInit(arena, arenaBase && arenaSize > skip ? arenaBase + skip : nullptr, arenaSize > skip ? arenaSize - skip : 0);
    slotCount = NonNegative(maxMice) + NonNegative(maxKeyboards) + NonNegative(maxGameControllers);
    devices = static_cast<qvDevDevice**>(ArenaAlloc(sizeof(qvDevDevice*) * static_cast<size_t>(slotCount)));
    if (!devices) {
        QV_LOG_ERR(*this, "qvDev::Init: no room for %d device slots", static_cast<int>(slotCount));
        slotCount = 0;
    }
    actionsHandedOut = 0;
    actions = static_cast<qvDevAction*>(ArenaAlloc(sizeof(qvDevAction) * static_cast<size_t>(NonNegative(actionCount))));
    if (!actions) {
        QV_LOG_ERR(*this, "qvDev::Init: no room for %d actions", static_cast<int>(actionCount));
    }
    for (int32_t i = 0; actions && i < actionCount; ++i) {
        new (&actions[i]) qvDevAction();
    }
    system = InputCreateSystem(backend);
    if (!system) {
        QV_LOG_ERR(*this, "qvDev::Init: no input system (%s): %s", InputBackendName(backend), InputLastError());
        return 1;
    }
    // Read before the devices are listed, so a change during creation still looks new to
    // AttachNewControllers.
    deviceGeneration = system->GetDeviceGeneration();
    CreateMiceAndKeyboards();
    CreateControllers();
    recordCursor = 0;
    // Allocated after the devices, so it draws on what they leave of the arena; null when its size
    // is zero or no room remains.
    recordBuffer = recordBufferSize ? static_cast<uint8_t*>(ArenaAlloc(recordBufferSize)) : nullptr;
    initialised = true;
    return 0;
}

void qvDev::CreateMiceAndKeyboards() {
    struct KindPlan {
        InputDeviceClass deviceClass;
        int32_t kind;
        int32_t count;
        int32_t firstSlot;
    };
    // Slots run mice, keyboards, controllers. With maxMice = 1 and maxKeyboards = 2, the keyboards
    // own slots 1 and 2 and the controllers start at 3, even if a slot before them stays empty.
    const KindPlan plans[] = {
        {kInputClassMouse, QV_DEV_MOUSE, NonNegative(maxMice), 0},
        {kInputClassKeyboard, QV_DEV_KEYBOARD, NonNegative(maxKeyboards), NonNegative(maxMice)},
    };
    InputInstance found[kInputMaxDevices];
    const int32_t count = system->GetDevices(found, kInputMaxDevices);
    for (const KindPlan& plan : plans) {
        const InputInstance* systemDevice = nullptr;
        for (int32_t i = 0; i < count && !systemDevice; ++i) {
            systemDevice = found[i].deviceClass == plan.deviceClass ? &found[i] : nullptr;
        }
        const size_t recordSize = qvDevRecordSize(plan.kind);
        uint8_t* records = plan.count && slotCount ? static_cast<uint8_t*>(ArenaAlloc(recordSize * static_cast<size_t>(plan.count))) : nullptr;
        if (!records || !systemDevice) {
            continue;
        }
        // Every slot of the kind opens the system's device, each with its own controls; a slot keeps
        // the device only when it reports itself attached.
        for (int32_t n = 0; n < plan.count; ++n) {
            uint8_t* place = records + recordSize * static_cast<size_t>(n);
            qvDevDevice* device = plan.kind == QV_DEV_MOUSE ? static_cast<qvDevDevice*>(new (place) qvDevMouse())
                                                             : static_cast<qvDevDevice*>(new (place) qvDevKeyboard());
            const bool created = qvDevCreate(*device, *this, systemDevice->guid);
            if (created && device->IsAttached()) {
                devices[plan.firstSlot + n] = device;
                continue;
            }
            // Only a device that qvDevCreate accepted is released; the destructor runs in both
            // cases because the object was constructed in place.
            if (created) {
                qvDevRelease(*device);
            }
            device->~qvDevDevice();
        }
    }
}

void qvDev::CreateControllers() {
    controllersCreated = 0;
    const int32_t slots = NonNegative(maxGameControllers);
    // Records for all controller slots are reserved at once, so a controller plugged in later
    // already has a place for its record.
    controllerRecords = slots && slotCount ? static_cast<uint8_t*>(ArenaAlloc(qvDevRecordSize(QV_DEV_GAME_CONTROLLER) * static_cast<size_t>(slots))) : nullptr;
    if (!controllerRecords) {
        return;
    }
    InputInstance found[kInputMaxDevices];
    const int32_t count = system->GetDevices(found, kInputMaxDevices);
    const int32_t firstSlot = slotCount - slots;
    for (int32_t i = 0; i < count && controllersCreated < slots; ++i) {
        if (IsControllerClass(found[i].deviceClass)) {
            // A failed creation leaves controllersCreated unchanged, so the next controller tries
            // the same slot and no gap appears.
            CreateControllerInSlot(firstSlot + controllersCreated, found[i].guid);
        }
    }
}

// The slot must be empty and within the controllers' range at the end of the table. Its record has
// the same position within that range: with 6 slots, 4 of them for controllers, slot 3 uses record
// 3 - 2 = 1. On failure the slot stays null and its record can be used again.
bool qvDev::CreateControllerInSlot(int32_t slot, const InputGuid& guid) {
    const int32_t firstSlot = slotCount - NonNegative(maxGameControllers);
    uint8_t* place = controllerRecords + qvDevRecordSize(QV_DEV_GAME_CONTROLLER) * static_cast<size_t>(slot - firstSlot);
    qvDevGameController* device = new (place) qvDevGameController();
    if (!qvDevCreate(*device, *this, guid)) {
        device->~qvDevGameController();
        return false;
    }
    devices[slot] = device;
    ++controllersCreated;
    return true;
}

bool qvDev::HoldsDevice(const InputGuid& guid) const {
    for (int32_t i = 0; i < slotCount; ++i) {
        if (devices[i] && InputGuidEqual(GetDeviceGuid(devices[i]), guid)) {
            return true;
        }
    }
    return false;
}

// Returns how many controllers were added. An unchanged generation ends the call before any
// listing, which keeps repeated calls cheap. A controller whose guid is already in the table keeps
// its slot and is not created again.
int32_t qvDev::AttachNewControllers() {
    if (!initialised || !system || !controllerRecords) {
        return 0;
    }
    const uint32_t generation = system->GetDeviceGeneration();
    if (generation == deviceGeneration) {
        return 0;
    }
    // Stored before the listing, so a change that comes during the scan is picked up by the next
    // call.
    deviceGeneration = generation;
    InputInstance found[kInputMaxDevices];
    const int32_t count = system->GetDevices(found, kInputMaxDevices);
    const int32_t firstSlot = slotCount - NonNegative(maxGameControllers);
    int32_t created = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (!IsControllerClass(found[i].deviceClass) || HoldsDevice(found[i].guid)) {
            continue;
        }
        int32_t slot = firstSlot;
        while (slot < slotCount && devices[slot]) {
            ++slot;
        }
        if (slot == slotCount) {
            QV_LOG_WARN(*this, "qvDev: %s is left out: all maxGameControllers=%d slots hold a controller",
                        found[i].productName, static_cast<int>(maxGameControllers));
            // No later controller could find a slot either, so the warning appears once per scan.
            break;
        }
        if (CreateControllerInSlot(slot, found[i].guid)) {
            qvLogInfo(*this, "qvDev: %s plugged in\n", found[i].productName);
            ++created;
            // Called after the slot is filled, so the callback can already find the device in the
            // table.
            if (onControllerArrived) {
                onControllerArrived(devices[slot]);
            }
        }
    }
    return created;
}

// Devices go first, while the input system they came from still exists, and their destructors run
// before the rewind because the records live in the arena. Afterwards every pointer into the arena
// is cleared; actions and bindings from NewAction must no longer be used. Calling it again is
// harmless, as null devices and system are skipped.
void qvDev::Term() {
    for (int32_t i = 0; devices && i < slotCount; ++i) {
        if (qvDevDevice* device = devices[i]) {
            qvDevRelease(*device);
            device->~qvDevDevice();
            devices[i] = nullptr;
        }
    }
    if (system) {
        system->Release();
        system = nullptr;
    }
    qvMemArenaRewind(arena);
    devices = nullptr;
    slotCount = 0;
    actions = nullptr;
    actionsHandedOut = 0;
    recordBuffer = nullptr;
    recordCursor = 0;
    controllerRecords = nullptr;
    controllersCreated = 0;
    initialised = false;
}

qvDevDevice* qvDev::FindDevice(int32_t kind, int32_t n) const {
    for (int32_t i = 0; i < slotCount && devices[i]; ++i) {
        // n falls only on a device of the right kind, because && skips the decrement otherwise.
        // For n = 1 over mouse, controller, controller, the first controller takes n to 0 and the
        // second is returned.
        if (devices[i]->kind == kind && n-- == 0) {
            return devices[i];
        }
    }
    return nullptr;
}

qvDevDevice* qvDev::FindDeviceOfSubKind(int32_t kind, int32_t subKind, int32_t n) const {
    for (int32_t i = 0; i < slotCount && devices[i]; ++i) {
        if (devices[i]->kind == kind && devices[i]->subKind == subKind && n-- == 0) {
            return devices[i];
        }
    }
    return nullptr;
}

int32_t qvDev::FindDeviceIndexByName(const char* text, int32_t n) const {
    for (int32_t i = 0; text && i < slotCount && devices[i]; ++i) {
        // The comparison covers the whole name field, so a mere prefix of a name does not match.
        // The result is an index into devices, with n counting earlier devices of the same name.
        if (strncmp(devices[i]->name, text, kDevNameSize) == 0 && n-- == 0) {
            return i;
        }
    }
    return -1;
}

InputGuid qvDev::GetDeviceGuid(const qvDevDevice* device) {
    // A device without a native device has no instance to ask, so it yields a value-initialised
    // guid.
    if (!device || device->kind < QV_DEV_KEYBOARD || device->kind > QV_DEV_GAME_CONTROLLER || !device->native) {
        return InputGuid{};
    }
    return device->native->GetInstance().guid;
}

// Counts the devices of the same kind and sub-kind in earlier slots, so the first of its sort is
// 0. Null also gives 0, and a device not in the table gets the count of all its like.
int32_t qvDev::DeviceNumber(const qvDevDevice* device) const {
    int32_t number = 0;
    for (int32_t i = 0; device && i < slotCount && devices[i] != device; ++i) {
        if (devices[i] && devices[i]->kind == device->kind && devices[i]->subKind == device->subKind) {
            ++number;
        }
    }
    return number;
}

void qvDev::SuspendAll() {
    for (int32_t i = 0; i < slotCount; ++i) {
        if (devices[i]) {
            devices[i]->Suspend();
        }
    }
}

void qvDev::ReadAll() {
    for (int32_t i = 0; i < slotCount; ++i) {
        if (devices[i]) {
            devices[i]->Read();
        }
    }
}

// Hands out the next unused action, or null when they are used up or the bindings do not fit. The
// action and its bindings belong to the arena and last until Term. A capacity of zero or less
// gives an action with null bindings and capacity 0.
qvDevAction* qvDev::NewAction(int32_t bindingCapacity) {
    if (!actions || actionsHandedOut >= actionCount) {
        return nullptr;
    }
    qvDevBinding* bindings = nullptr;
    if (bindingCapacity > 0) {
        bindings = static_cast<qvDevBinding*>(ArenaAlloc(sizeof(qvDevBinding) * static_cast<size_t>(bindingCapacity)));
        QV_GUARD_RET(*this, bindings != nullptr, nullptr, "qvDev::NewAction: no room for %d bindings",
                     static_cast<int>(bindingCapacity));
        for (int32_t i = 0; i < bindingCapacity; ++i) {
            new (&bindings[i]) qvDevBinding();
        }
    }
    // Taken only after the bindings are allocated, so a failed request uses up no action.
    qvDevAction& action = actions[actionsHandedOut++];
    action = qvDevAction{};
    action.name[0] = '\0';
    action.bindingCapacity = bindingCapacity > 0 ? bindingCapacity : 0;
    action.bindings = bindings;
    return &action;
}
