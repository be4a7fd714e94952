// The scripted backend: systems and devices over the one world a test drives.

#include <cstdio>
#include <new>

#include "input/InputLocal.h"
#include "input/InputScripted.h"

namespace {

// Implements the input system, device and effect interfaces over one global world that a test
// changes directly. The test's setters write key, button, axis and motion data into g_world, and a
// device copies that data out when its state is read. Systems, devices and effects hold no copy of
// the live data, only an index into the world, so a change shows at the next read. Effects run the
// other way: their calls are recorded in the world for the test to inspect. A device must be added
// and attached before CreateDevice can find it, and acquired before GetState delivers anything.
constexpr int32_t kScriptedMouseButtons = 5;
// The device number is added to this mark, so device 2 gets data1 0x5C000002.
constexpr uint32_t kScriptedGuidMark = 0x5C000000u;  // data1 of the identities the world hands out

InputScriptedWorld g_world;

// Any class other than keyboard and mouse counts as a controller, so a new device class would get
// controller capabilities without a change here.
bool IsController(InputDeviceClass deviceClass) {
    return deviceClass != kInputClassKeyboard && deviceClass != kInputClassMouse;
}

// Built afresh from the description at each use, so nothing has to be kept in step with it. The
// copy loop also stops at kInputJoyAxisCount, the size of desc.axes.
InputControllerLayout LayoutOf(const InputScriptedDeviceDesc& desc) {
    InputControllerLayout layout;
    layout.axisCount = desc.axisCount;
    for (int32_t i = 0; i < desc.axisCount && i < kInputJoyAxisCount; ++i) {
        layout.axes[i] = desc.axes[i];
    }
    layout.buttonCount = desc.buttons;
    layout.povCount = desc.povs;
    layout.actuatorAxes = desc.actuatorAxes;
    return layout;
}

// Passed to InputKeyboardObjects as the naming callback. The name is the code in at least two hex
// digits: scan code 30 gives "Key 1E". snprintf cuts a longer name to fit the buffer.
void NameScriptedKey(int32_t scanCode, char* name, int32_t size) {
    snprintf(name, static_cast<size_t>(size), "Key %02X", static_cast<unsigned>(scanCode));
}

// A thin handle on a record in the world. The record outlives the handle, so a test can still read
// what was played after the effect is released.
class ScriptedEffect : public InputEffect {
public:
    explicit ScriptedEffect(int32_t slot) : slot(slot) {}
    // The record is marked before the handle deletes itself. Its slot is not handed out again
    // until the world is reset, because CreateEffect only counts upwards.
    void Release() override {
        g_world.effects[slot].released = true;
        g_world.effects[slot].playing = false;
        delete this;
    }
    bool IsPlaying() override { return g_world.effects[slot].playing; }
    // The parameters are replaced as a whole. With start false the playing flag stays as it was:
    // three calls of which only the first starts the effect leave updates 3, starts 1 and playing
    // true.
    InputResult SetParameters(const InputEffectParams& params, bool start) override {
        InputScriptedEffect& record = g_world.effects[slot];
        record.params = params;
        ++record.updates;
        if (start) {
            ++record.starts;
            record.playing = true;
        }
        return kInputOk;
    }

private:
    int32_t slot;
};

// The object list is fixed at construction, while state and attachment are read from the world at
// each call. The acquired flag and the motion already seen belong to this object, so two devices
// opened on one mouse each receive the full motion.
class ScriptedDevice : public InputDevice {
public:
    ScriptedDevice(int32_t index) : index(index) {
        const InputScriptedDeviceDesc& desc = g_world.devices[index].desc;
        const InputDeviceClass deviceClass = desc.instance.deviceClass;
        if (deviceClass == kInputClassKeyboard) {
            objectCount = InputKeyboardObjects(NameScriptedKey, objects, kInputMaxObjects);
        } else if (deviceClass == kInputClassMouse) {
            objectCount = InputMouseObjects(desc.buttons, objects, kInputMaxObjects);
        } else {
            objectCount = InputControllerObjects(LayoutOf(desc), objects, kInputMaxObjects);
        }
        // Starting from the current totals keeps motion made before the device was opened out of
        // its first read.
        for (int32_t i = 0; i < 3; ++i) {
            seenMotion[i] = g_world.devices[index].motion[i];
        }
    }

    void Release() override { delete this; }
    const InputInstance& GetInstance() override { return Source().desc.instance; }

    // Answers for an unplugged or unacquired device too; attachment is reported in the result and
    // not as an error.
    InputResult GetCaps(InputCaps* caps) override {
        const InputScriptedDeviceDesc& desc = Source().desc;
        const InputDeviceClass deviceClass = desc.instance.deviceClass;
        if (IsController(deviceClass)) {
            *caps = InputControllerCaps(LayoutOf(desc), Source().attached);
            return kInputOk;
        }
        *caps = InputCaps{};
        // Scan code 0 is not a key, hence one less than the table size.
        caps->buttons = deviceClass == kInputClassKeyboard ? kInputKeyCount - 1 : desc.buttons;
        caps->axes = deviceClass == kInputClassMouse ? 3 : 0;
        caps->attached = Source().attached;
        return kInputOk;
    }

    // Copies as many objects as fit and answers that number, so a result equal to capacity may
    // mean the list was cut short.
    int32_t GetObjects(InputObject* out, int32_t capacity) override {
        const int32_t count = objectCount < capacity ? objectCount : capacity;
        for (int32_t i = 0; i < count; ++i) {
            out[i] = objects[i];
        }
        return count;
    }

    InputResult Acquire() override {
        if (!Source().attached) {
            return kInputDetached;
        }
        // Only the change from unacquired to acquired drops motion. Acquiring again while already
        // acquired must keep what has not been read yet.
        if (!acquired) {
            // Motion made while not acquired is lost, as with a real device.
            for (int32_t i = 0; i < 3; ++i) {
                seenMotion[i] = Source().motion[i];
            }
        }
        acquired = true;
        return kInputOk;
    }
    InputResult Unacquire() override {
        acquired = false;
        return kInputOk;
    }
    // There is nothing to fetch, since GetState reads the world directly; only the attachment is
    // checked, not whether the device is acquired.
    InputResult Poll() override { return Source().attached ? kInputOk : kInputDetached; }

    // Checks the size, then attachment, then acquisition. Any failure returns before the buffer or
    // the seen motion is touched, so pending motion survives a failed read.
    InputResult GetState(void* buffer, int32_t size) override {
        InputScriptedWorld::Device& source = Source();
        const InputDeviceClass deviceClass = source.desc.instance.deviceClass;
        if (size != InputStateSize(deviceClass)) {
            InputSetLastError("scripted device %d: state of %d bytes asked, %d expected", static_cast<int>(index),
                              static_cast<int>(size), static_cast<int>(InputStateSize(deviceClass)));
            return kInputFailed;
        }
        // Tested before acquisition so that an unplugged device reports detached. The acquired
        // flag is left alone, so reads resume after replugging without another Acquire.
        if (!source.attached) {
            return kInputDetached;
        }
        if (!acquired) {
            return kInputNotAcquired;
        }
        uint8_t* state = static_cast<uint8_t*>(buffer);
        memcpy(state, source.state, static_cast<size_t>(size));
        if (deviceClass == kInputClassMouse) {
            for (int32_t i = 0; i < 3; ++i) {
                // Overwrites the copied bytes with the motion since this object's last read. With
                // a total of 50 and 30 already seen, x reads 20, and the next read gives 0 if
                // nothing moved. The three values lie 4 bytes apart: x, y, wheel.
                InputPutInt32(state, kInputMouseX + 4 * i, static_cast<int32_t>(source.motion[i] - seenMotion[i]));
                seenMotion[i] = source.motion[i];
            }
        }
        return kInputOk;
    }

    bool GetObjectName(int32_t offset, char* buffer, int32_t size) override {
        return InputObjectNameAt(objects, objectCount, offset, buffer, size);
    }

    InputEffect* CreateEffect(InputEffectKind kind, int32_t axisOffset) override {
        const InputControllerLayout layout = LayoutOf(Source().desc);
        bool drivenAxis = false;
        // Only the first actuatorAxes axes accept an effect; with a count of 0 every offset is
        // refused.
        for (int32_t i = 0; i < layout.actuatorAxes; ++i) {
            drivenAxis = drivenAxis || InputLayoutAxisOffset(layout, i) == axisOffset;
        }
        if (!drivenAxis || g_world.effectCount >= kInputScriptedMaxEffects) {
            InputSetLastError("scripted device %d: no effect on axis offset %d", static_cast<int>(index),
                              static_cast<int>(axisOffset));
            return nullptr;
        }
        // Slots follow creation order, so a test finds its n-th effect at effects[n], counting
        // from 0. Released effects still count towards the limit.
        const int32_t slot = g_world.effectCount++;
        InputScriptedEffect& record = g_world.effects[slot];
        record = InputScriptedEffect{};
        record.device = index;
        record.kind = kind;
        record.axisOffset = axisOffset;
        return new (std::nothrow) ScriptedEffect(slot);
    }

private:
    InputScriptedWorld::Device& Source() { return g_world.devices[index]; }

    int32_t index;
    bool acquired = false;
    // Totals of x, y and wheel already delivered or dropped; subtracted from the world's running
    // totals.
    int64_t seenMotion[3] = {};
    InputObject objects[kInputMaxObjects];
    int32_t objectCount = 0;
};

class ScriptedSystem : public InputSystem {
public:
    void Release() override { delete this; }

    // Unplugged devices are skipped, so a position in the list is not a device number: with device
    // 1 of three unplugged, out[1] is device 2.
    int32_t GetDevices(InputInstance* out, int32_t capacity) override {
        int32_t count = 0;
        for (int32_t i = 0; i < g_world.deviceCount && count < capacity; ++i) {
            if (g_world.devices[i].attached) {
                out[count++] = g_world.devices[i].desc.instance;
            }
        }
        return count;
    }

    // An unplugged device is treated as unknown. The first attached device with a matching
    // identity decides the outcome, including a refusal through failCreate.
    InputDevice* CreateDevice(const InputGuid& guid) override {
        for (int32_t i = 0; i < g_world.deviceCount; ++i) {
            const InputScriptedWorld::Device& device = g_world.devices[i];
            if (!device.attached || !InputGuidEqual(device.desc.instance.guid, guid)) {
                continue;
            }
            if (device.desc.failCreate) {
                InputSetLastError("scripted device %d refuses to open", static_cast<int>(i));
                return nullptr;
            }
            return new (std::nothrow) ScriptedDevice(i);
        }
        InputSetLastError("no scripted device with that identity");
        return nullptr;
    }

    // Callers can compare this with an earlier value to learn that devices were added, unplugged
    // or plugged back.
    uint32_t GetDeviceGeneration() override { return g_world.generation; }

    void GetLayout(uint8_t plain[kInputKeyCount], uint8_t shifted[kInputKeyCount],
                   uint8_t altGr[kInputKeyCount]) override {
        memcpy(plain, g_world.layout[0], kInputKeyCount);
        memcpy(shifted, g_world.layout[1], kInputKeyCount);
        memcpy(altGr, g_world.layout[2], kInputKeyCount);
    }
};

}  // namespace

// failSystem is tested only here, so setting it does not affect systems that already exist.
InputSystem* InputCreateSystemScripted() {
    if (g_world.failSystem) {
        InputSetLastError("the scripted input system is set to fail");
        return nullptr;
    }
    return new (std::nothrow) ScriptedSystem();
}

InputScriptedWorld& InputGetScriptedWorld() { return g_world; }

InputGuid InputScriptedGuid(int32_t device) {
    InputGuid guid;
    guid.data1 = kScriptedGuidMark + static_cast<uint32_t>(device);
    // Exactly the eight letters are copied, without the terminating zero.
    memcpy(guid.data4, "SCRIPTED", 8);
    return guid;
}

// Assigning a fresh world restores every member to its default, failSystem and the layout
// included, so a new member needs only a default initializer to be reset.
void InputScriptedWorld::Reset() { *this = InputScriptedWorld{}; }

// A full world is left unchanged, generation included. Numbers stay valid until Reset, because
// unplugging only clears the attached flag and never moves entries.
int32_t InputScriptedWorld::AddDevice(const InputScriptedDeviceDesc& desc) {
    if (deviceCount >= kInputScriptedMaxDevices) {
        return -1;
    }
    Device& device = devices[deviceCount];
    device = Device{};
    device.desc = desc;
    device.attached = true;
    InputRestState(desc.instance.deviceClass, device.state);
    ++generation;
    return deviceCount++;
}

int32_t InputScriptedWorld::AddKeyboard() {
    InputScriptedDeviceDesc desc;
    // deviceCount is the number AddDevice is about to assign, so the identity must be made before
    // that call.
    desc.instance.guid = InputScriptedGuid(deviceCount);
    desc.instance.deviceClass = kInputClassKeyboard;
    InputCopyName(desc.instance.productName, kInputNameSize, "Scripted Keyboard");
    return AddDevice(desc);
}

int32_t InputScriptedWorld::AddMouse() {
    InputScriptedDeviceDesc desc;
    desc.instance.guid = InputScriptedGuid(deviceCount);
    desc.instance.deviceClass = kInputClassMouse;
    desc.buttons = kScriptedMouseButtons;
    desc.axisCount = 3;
    InputCopyName(desc.instance.productName, kInputNameSize, "Scripted Mouse");
    return AddDevice(desc);
}

int32_t InputScriptedWorld::AddController(InputDeviceClass deviceClass, const char* name, int32_t axisCount,
                                          int32_t buttons, int32_t povs, int32_t actuatorAxes) {
    InputScriptedDeviceDesc desc;
    desc.instance.guid = InputScriptedGuid(deviceCount);
    desc.instance.deviceClass = deviceClass;
    InputCopyName(desc.instance.productName, kInputNameSize, name);
    desc.axisCount = axisCount < kInputJoyAxisCount ? axisCount : kInputJoyAxisCount;
    for (int32_t i = 0; i < desc.axisCount; ++i) {
        // The cast relies on InputAxis numbering X to Rz from 0 in the order the axes are added;
        // every later index becomes a slider.
        desc.axes[i] = i <= kInputAxisRz ? static_cast<InputAxis>(i) : kInputAxisSlider;
    }
    desc.buttons = buttons;
    desc.povs = povs;
    desc.actuatorAxes = actuatorAxes;
    return AddDevice(desc);
}

void InputScriptedWorld::SetKey(int32_t device, int32_t scanCode, bool down) {
    if (Valid(device) && scanCode > 0 && scanCode < kInputKeyCount) {
        devices[device].state[scanCode] = down ? kInputDown : 0;
    }
}

void InputScriptedWorld::SetButton(int32_t device, int32_t button, bool down) {
    if (!Valid(device) || button < 0) {
        return;
    }
    // Mouse and controller states keep their buttons at different offsets and with different
    // limits, so the class selects both.
    const bool mouse = devices[device].desc.instance.deviceClass == kInputClassMouse;
    const int32_t base = mouse ? kInputMouseButtons : kInputJoyButtons;
    if (button < (mouse ? kInputMouseButtonCount : kInputJoyButtonCount)) {
        devices[device].state[base + button] = down ? kInputDown : 0;
    }
}

void InputScriptedWorld::SetAxis(int32_t device, int32_t axisIndex, int32_t value) {
    if (!Valid(device)) {
        return;
    }
    // axisIndex counts the device's own axes; the layout turns it into a byte offset, and a
    // negative offset means there is nothing to set.
    const int32_t offset = InputLayoutAxisOffset(LayoutOf(devices[device].desc), axisIndex);
    if (offset >= 0) {
        InputPutInt32(devices[device].state, offset, value);
    }
}

void InputScriptedWorld::SetPov(int32_t device, int32_t pov, int32_t hundredths) {
    if (Valid(device) && pov >= 0 && pov < kInputJoyPovCount) {
        InputPutInt32(devices[device].state, kInputJoyPovs + 4 * pov, hundredths);
    }
}

// Adds to running totals instead of writing the state, so each opened mouse can work out its own
// difference. Moves of 5 and then -2 between two reads arrive as 3.
void InputScriptedWorld::MoveMouse(int32_t device, int32_t dx, int32_t dy, int32_t wheel) {
    if (Valid(device)) {
        devices[device].motion[0] += dx;
        devices[device].motion[1] += dy;
        devices[device].motion[2] += wheel;
    }
}

// Setting the same value again does not change the generation. State and motion are kept while
// unplugged, so a key held before is still down on return.
void InputScriptedWorld::SetAttached(int32_t device, bool attached) {
    if (Valid(device) && devices[device].attached != attached) {
        devices[device].attached = attached;
        ++generation;
    }
}

void InputScriptedWorld::SetLayout(const uint8_t* plain, const uint8_t* shifted, const uint8_t* altGr) {
    const uint8_t* tables[3] = {plain, shifted, altGr};
    for (int32_t i = 0; i < 3; ++i) {
        // A null table clears its row, so an earlier layout does not linger. Rows are plain,
        // shifted and AltGr, the order GetLayout reads them in.
        if (tables[i]) {
            memcpy(layout[i], tables[i], kInputKeyCount);
        } else {
            memset(layout[i], 0, kInputKeyCount);
        }
    }
}
