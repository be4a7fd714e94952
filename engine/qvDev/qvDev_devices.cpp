// Devices: creation on a device of the input layer, the controls each kind makes of its objects,
// the sort of the controls by kind, and the reading of the state block into the controls.

#include <cstdio>
#include <cstring>
#include <new>

#include "qvDev/qvDevLocal.h"
#include "qvSys/qvSysLog.h"

namespace {

// The objects of the device being created (main thread only, creation only).
InputObject g_objects[kInputMaxObjects];

// The index is the direction number that AddPov packs into two flag bits and Decode unpacks, so
// the order up, right, down, left must stay.
const char* const kPovDirections[4] = {"UP", "RIGHT", "DOWN", "LEFT"};

// Names of the halves of each axis kind of a game controller: prefix, negative half, positive half.
struct AxisNames {
    const char* prefix;
    const char* negative;
    const char* positive;
};
// Indexed directly by an object's axis value, so the rows must keep the order of the input layer's
// axis constants. Sliders share the last row and are told apart by the number put after the
// prefix.
constexpr AxisNames kControllerAxisNames[] = {
    {"STICK_0_", "LEFT", "RIGHT"},     {"STICK_0_", "UP", "DOWN"}, {"STICK_0_", "BACKWARD", "FORWARD"},
    {"STICK_1_", "LEFT", "RIGHT"},     {"STICK_1_", "UP", "DOWN"}, {"STICK_1_", "BACKWARD", "FORWARD"},
    {"SLIDER_", "BACKWARD", "FORWARD"},
};
// Looked up for axis values up to kInputAxisZ; AddObject gives higher ones an unnamed pair
// instead.
constexpr AxisNames kMouseAxisNames[] = {{"", "LEFT", "RIGHT"}, {"", "UP", "DOWN"}, {"", "WHEEL_DOWN", "WHEEL_UP"}};

// The next count controls of the non-actuator groups, or null (nothing taken) when they do not fit.
qvDevControl* Take(qvDevDevice& device, int32_t count) {
    // The limit stops short of the tail of the table, which is reserved for actuators. With 14
    // digital and 8 analog controls, indices 0 to 21 can be taken here and actuators start at 22.
    // Kinds may be mixed within that range until SortControls separates them.
    if (device.nextControl + count > device.digitalCount + device.analogCount) {
        qvDebugLog(*device.library, "qvDev: %s has no room for %d more controls", device.name,
                   static_cast<int>(count));
        return nullptr;
    }
    qvDevControl* first = &device.controls[device.nextControl];
    device.nextControl += count;
    return first;
}

int32_t IndexOf(const qvDevDevice& device, const qvDevControl* control) {
    return static_cast<int32_t>(control - device.controls);
}

// When the table is full the button is dropped: Take has logged it and creation goes on.
void AddDigital(qvDevDevice& device, int32_t offset, const char* text) {
    if (qvDevControl* control = Take(device, 1)) {
        control->kind = QV_CTRL_DIGITAL;
        control->dataOffset = offset;
        qvDevSetName(control->name, text);
    }
}

void AddAxisPair(qvDevDevice& device, int32_t offset, const char* negative, const char* positive) {
    qvDevControl* pair = Take(device, 2);
    if (!pair) {
        return;
    }
    // This is an index from before the sort; SortControls renumbers it along with the controls.
    const int32_t base = IndexOf(device, pair);
    for (int32_t half = 0; half < 2; ++half) {
        pair[half].kind = QV_CTRL_HALF_AXIS;
        // Both halves read the same signed integer of the state block. Decode gives each its own
        // sign, told apart by kDevCtrlPositive.
        pair[half].dataOffset = offset;
        pair[half].flags = kDevCtrlAxis | (half ? kDevCtrlPositive : 0);
        pair[half].baseControl = base;
        qvDevSetName(pair[half].name, half ? positive : negative);
    }
}

// Four digital controls, UP, RIGHT, DOWN and LEFT, named by names.
void AddPov(qvDevDevice& device, int32_t offset, const char* const names[4]) {
    qvDevControl* pov = Take(device, 4);
    if (!pov) {
        return;
    }
    const int32_t base = IndexOf(device, pov);
    for (int32_t direction = 0; direction < 4; ++direction) {
        pov[direction].kind = QV_CTRL_DIGITAL;
        pov[direction].dataOffset = offset;
        // The direction number is stored as two bits: RIGHT (1) sets kDevCtrlPositive, DOWN (2)
        // sets kDevCtrlPovBit1 and LEFT (3) sets both. All four controls share one offset, so
        // these bits are what Decode tells them apart by.
        pov[direction].flags = kDevCtrlPov | ((direction & 1) ? kDevCtrlPositive : 0) | ((direction & 2) ? kDevCtrlPovBit1 : 0);
        pov[direction].baseControl = base;
        qvDevSetName(pov[direction].name, names[direction]);
    }
}

void AddNamedAxis(qvDevDevice& device, int32_t offset, const AxisNames& names, const char* middle) {
    // Twice the name size leaves room for a composed name that is too long to arrive whole, so
    // that qvDevSetName refuses it and the control stays "Unamed" instead of getting a cut name.
    char negative[2 * kDevNameSize];
    char positive[2 * kDevNameSize];
    snprintf(negative, sizeof negative, "%s%s%s", names.prefix, middle, names.negative);
    snprintf(positive, sizeof positive, "%s%s%s", names.prefix, middle, names.positive);
    AddAxisPair(device, offset, negative, positive);
}

// Reorders the controls stably by kind and renumbers every reference to a moved control; then the
// groups are counted again so that digital, analog and actuator controls follow each other.
void SortControls(qvDevDevice& device) {
    // One entry per control: qvDevCreate refuses devices above kDevMaxControls, which keeps the
    // array large enough and the indices within 16 bits. Each control's kind must lie below
    // kDevControlKindCount, or its entry would stay unset.
    int16_t newIndex[kDevMaxControls];
    int32_t next = 0;
    // One pass per kind hands out new places in table order, which keeps the sort stable. Kinds
    // {0, 1, 1, 0} give newIndex {0, 2, 3, 1}. The two halves of an axis and the four directions
    // of a POV therefore stay next to each other.
    for (int32_t kind = 0; kind < kDevControlKindCount; ++kind) {
        for (int32_t i = 0; i < device.controlCount; ++i) {
            if (device.controls[i].kind == kind) {
                newIndex[i] = static_cast<int16_t>(next++);
            }
        }
    }
    for (int32_t i = 0; i < device.controlCount; ++i) {
        qvDevControl& control = device.controls[i];
        // References are renumbered before anything moves, while newIndex still maps old places to
        // new ones; the cycle loop below overwrites it.
        control.baseControl = newIndex[control.baseControl];
        // An actuator's dataOffset is a control index, not a place in the state block, so it has
        // to follow the sort too.
        if (control.kind == QV_CTRL_ACTUATOR && control.dataOffset >= 0 && control.dataOffset < device.controlCount) {
            control.dataOffset = newIndex[control.dataOffset];
        }
    }
    // Every control goes to its place by following the cycles of the permutation.
    for (int32_t i = 0; i < device.controlCount; ++i) {
        // Each turn puts one control in its final place and brings the displaced one, with its
        // target, back to i. For {0, 2, 3, 1} at i = 1, the first swap settles place 2 and leaves
        // target 3, the second settles place 3 and leaves 1, which ends the loop.
        while (newIndex[i] != i) {
            const int32_t target = newIndex[i];
            const qvDevControl moved = device.controls[target];
            device.controls[target] = device.controls[i];
            device.controls[i] = moved;
            const int16_t movedIndex = newIndex[target];
            newIndex[target] = static_cast<int16_t>(target);
            newIndex[i] = movedIndex;
        }
    }
    // Controls that no object claimed still have the default digital kind, so they count as
    // digital here, and the totals can differ from those taken from the caps. Their dataOffset of
    // -1 makes them read as released.
    int32_t digital = 0;
    int32_t actuators = 0;
    for (int32_t i = 0; i < device.controlCount; ++i) {
        digital += device.controls[i].kind == QV_CTRL_DIGITAL ? 1 : 0;
        actuators += device.controls[i].kind == QV_CTRL_ACTUATOR ? 1 : 0;
    }
    device.digitalCount = digital;
    device.actuatorCount = actuators;
    // The remainder is the half-axes plus the keyboard's scan-code and character controls, whose
    // kinds sort between digital and actuator.
    device.analogCount = device.controlCount - digital - actuators;
}

// The kind must agree with the class the record was constructed as, because qvDevRelease casts to
// qvDevGameController on the strength of it. Pads, wheels and joysticks share one kind and differ
// in subKind.
void SetKindAndName(qvDevDevice& device, InputDeviceClass deviceClass) {
    switch (deviceClass) {
    case kInputClassMouse: device.kind = QV_DEV_MOUSE; qvDevSetName(device.name, "Mouse"); break;
    case kInputClassKeyboard: device.kind = QV_DEV_KEYBOARD; qvDevSetName(device.name, "Keyboard"); break;
    case kInputClassPad:
        device.kind = QV_DEV_GAME_CONTROLLER;
        device.subKind = QV_DEV_PAD;
        qvDevSetName(device.name, "Pad");
        break;
    case kInputClassWheel:
        device.kind = QV_DEV_GAME_CONTROLLER;
        device.subKind = QV_DEV_WHEEL;
        qvDevSetName(device.name, "Wheel");
        break;
    case kInputClassJoystick:
        device.kind = QV_DEV_GAME_CONTROLLER;
        device.subKind = QV_DEV_JOYSTICK;
        qvDevSetName(device.name, "Joystick");
        break;
    }
}

// Counts in g_objects, so GetObjects must have filled it for this same device just before. Without
// force feedback in the caps the answer is 0, even if objects are marked as actuators.
int32_t ActuatorsOf(const InputCaps& caps, int32_t objectCount) {
    int32_t actuators = 0;
    for (int32_t i = 0; caps.forceFeedback && i < objectCount; ++i) {
        actuators += g_objects[i].actuator ? 1 : 0;
    }
    return actuators;
}

// Every control of the state block at rest: what an unplugged device reads.
void ReadRestState(qvDevDevice& device) {
    // The state block itself is overwritten, not just the controls, so no old key or axis value
    // survives in it. The device must still hold its native object.
    InputRestState(device.native->GetInstance().deviceClass, device.state);
    device.Decode();
}

}  // namespace

void qvDevSetName(char* name, const char* text) {
    // A text of 31 characters fits with its terminator. A longer or null one leaves the name as it
    // was, which is why qvDevCreate first gives each control the unnamed text.
    if (text && strlen(text) < static_cast<size_t>(kDevNameSize)) {
        snprintf(name, kDevNameSize, "%s", text);
    }
}

// Must count as qvDevCreate does, since it sizes the memory that creation later carves. A pad with
// 12 buttons, 1 POV, 6 axes and 2 actuators gives 12 + 4 + 12 + 2 = 30. The call overwrites
// g_objects.
int32_t qvDevControlsOf(InputDevice* device, const InputCaps& caps) {
    const int32_t objectCount = device->GetObjects(g_objects, kInputMaxObjects);
    const int32_t special = device->GetInstance().deviceClass == kInputClassKeyboard ? 2 : 0;
    return caps.buttons + 4 * caps.povs + 2 * caps.axes + special + ActuatorsOf(caps, objectCount);
}

size_t qvDevRecordSize(int32_t kind) {
    switch (kind) {
    case QV_DEV_KEYBOARD: return qvDevAligned(sizeof(qvDevKeyboard));
    case QV_DEV_MOUSE: return qvDevAligned(sizeof(qvDevMouse));
    default: return qvDevAligned(sizeof(qvDevGameController));
    }
}

// The two parts are rounded up separately because qvDevCreate carves them with two ArenaAlloc
// calls, each of which rounds its own size: 13 bytes take 16.
size_t qvDevDeviceBytes(InputDeviceClass deviceClass, int32_t controls) {
    return qvDevAligned(static_cast<size_t>(InputStateSize(deviceClass))) +
           qvDevAligned(sizeof(qvDevControl) * static_cast<size_t>(controls));
}

bool qvDevCreate(qvDevDevice& device, qvDev& library, const InputGuid& guid) {
    // Set before anything can fail or log, because Take reports through device.library.
    device.library = &library;
    InputDevice* native = library.system->CreateDevice(guid);
    if (!native) {
        QV_LOG_WARN(library, "qvDev: a device cannot be opened: %s", InputLastError());
        return false;
    }
    InputCaps caps;
    const int32_t objectCount = native->GetObjects(g_objects, kInputMaxObjects);
    // The counts are looked at after GetCaps has succeeded, and negative ones are refused, as they
    // would shrink the total and misplace the groups.
    const bool described = native->GetCaps(&caps) == kInputOk && caps.buttons >= 0 && caps.axes >= 0 && caps.povs >= 0;
    const InputDeviceClass deviceClass = native->GetInstance().deviceClass;
    const int32_t special = deviceClass == kInputClassKeyboard ? 2 : 0;
    const int32_t actuators = described ? ActuatorsOf(caps, objectCount) : 0;
    // Summed in 64 bits so that very large counts cannot wrap around and slip under the
    // kDevMaxControls test.
    const int64_t total = described ? int64_t{caps.buttons} + 4 * int64_t{caps.povs} + 2 * int64_t{caps.axes} + special + actuators : 0;
    if (!described || total > kDevMaxControls) {
        QV_LOG_ERR(library, "qvDev: %s is not usable (%lld controls, kDevMaxControls=%d)", native->GetInstance().productName,
                   static_cast<long long>(total), kDevMaxControls);
        native->Release();
        return false;
    }
    device.controlCount = static_cast<int32_t>(total);
    device.controls = static_cast<qvDevControl*>(library.ArenaAlloc(sizeof(qvDevControl) * static_cast<size_t>(total)));
    device.stateSize = InputStateSize(deviceClass);
    // The state block is asked for once the controls have their memory, so a null state stands for
    // either allocation failing and one test covers both.
    device.state = device.controls ? static_cast<uint8_t*>(library.ArenaAlloc(static_cast<size_t>(device.stateSize))) : nullptr;
    if (!device.state) {
        QV_LOG_ERR(library, "qvDev: no room in the block for the controls of %s", native->GetInstance().productName);
        native->Release();
        device.controls = nullptr;
        device.controlCount = 0;
        return false;
    }
    for (int32_t i = 0; i < device.controlCount; ++i) {
        // The block hands out zeroed bytes, so each control is constructed in place to get its
        // non-zero defaults.
        qvDevControl* control = new (&device.controls[i]) qvDevControl();
        qvDevSetName(control->name, kDevUnnamed);
        control->dataOffset = -1;  // reads nothing until an object gives it a place
        // A control outside a group is its own base. This also keeps the baseControl lookup in
        // SortControls within the table for controls that no object claims.
        control->baseControl = i;
        control->device = &device;
    }
    // These group sizes must be in place before the first AddObject: Take uses them as its limit
    // and the game controller places its actuators behind them. SortControls replaces them with
    // the real counts.
    device.digitalCount = caps.buttons + 4 * caps.povs;
    device.analogCount = 2 * caps.axes + special;
    device.actuatorCount = actuators;
    device.nextControl = 0;
    device.native = native;
    SetKindAndName(device, deviceClass);
    for (int32_t i = 0; i < objectCount; ++i) {
        device.AddObject(g_objects[i]);
    }
    device.stateFlags = caps.attached ? kDevAttached : 0;
    // Runs after AddObject has settled the kinds, which decide between ramp rates and thresholds.
    // The sort moves whole controls, so the values travel with them.
    device.SetDefaults();
    SortControls(device);
    // Looked up after the sort; a pointer taken earlier would end up at whatever control had moved
    // into that place.
    if (device.kind == QV_DEV_KEYBOARD) {
        device.specialControl = device.Control(device.FindControlIndexByKind(QV_CTRL_SCAN_CODE, 0));
    }
    InputRestState(deviceClass, device.state);
    // Resume acts on a suspended device, so the flag is set first to let it through. If the device
    // cannot be acquired now it stays suspended, creation still succeeds, and a later Resume can
    // try again.
    device.stateFlags |= kDevSuspended;
    device.Resume();
    return true;
}

void qvDevRelease(qvDevDevice& device) {
    // Effects are released while the native device still exists. The memory of the controls
    // belongs to the library's block, so the pointer is dropped and nothing is freed.
    if (device.kind == QV_DEV_GAME_CONTROLLER) {
        static_cast<qvDevGameController&>(device).ReleaseEffects();
    }
    if (device.native) {
        device.native->Unacquire();
        device.native->Release();
        device.native = nullptr;
    }
    device.controls = nullptr;
    device.controlCount = 0;
}

qvDevDevice::~qvDevDevice() = default;

void qvDevDevice::Suspend() {
    // The flag changes when the input layer confirms, so a failed Unacquire leaves the device
    // counted as running. Resume mirrors this with Acquire.
    if (!IsSuspended() && native && native->Unacquire() == kInputOk) {
        stateFlags |= kDevSuspended;
    }
}

void qvDevDevice::Resume() {
    if (IsSuspended() && native && native->Acquire() == kInputOk) {
        stateFlags &= static_cast<uint8_t>(~kDevSuspended);
    }
}

void qvDevDevice::GetProductName(char* buffer, int32_t size) {
    if (size > 0) {
        snprintf(buffer, static_cast<size_t>(size), "%s", native ? native->GetInstance().productName : "");
    }
}

void qvDevDevice::GetControlDisplayName(const qvDevControl& control, char* buffer, int32_t size) {
    if (size <= 0) {
        return;
    }
    // Falls back to the control's own name when there is no native device or it has no name for
    // that place.
    if (!native || !native->GetObjectName(control.dataOffset, buffer, size)) {
        snprintf(buffer, static_cast<size_t>(size), "%s", control.name);
    }
}

bool qvDevDevice::Read() {
    // A suspended device answers true without being read: the state block and the controls keep
    // their last contents.
    if (IsSuspended()) {
        return true;
    }
    if (!native) {
        return false;
    }
    // Game controllers are polled before their state is fetched. If the poll fails, GetState is
    // skipped and its result is handled below like a failed read.
    InputResult result = kind == QV_DEV_GAME_CONTROLLER ? native->Poll() : kInputOk;
    if (result == kInputOk) {
        result = native->GetState(state, stateSize);
    }
    // Acquisition can be lost between frames, so it is regained and the state fetched again, at
    // most kDevReacquireTries times. If the device is still unacquired after that, the read
    // answers false and the controls keep their last raw state.
    for (int32_t tries = 0; result == kInputNotAcquired && tries < kDevReacquireTries; ++tries) {
        if (native->Acquire() != kInputOk) {
            return false;
        }
        result = native->GetState(state, stateSize);
    }
    if (result == kInputDetached) {
        // An unplugged device reads as released until it returns.
        if (kind != QV_DEV_KEYBOARD) {
            stateFlags &= static_cast<uint8_t>(~kDevAttached);
        }
        ReadRestState(*this);
        return false;
    }
    if (result != kInputOk) {
        return false;
    }
    // The raw block is recorded before playback can replace it, and both happen before Decode, so
    // played-back input takes the same path as live input. When the record buffer has no full
    // block left, RecordRead copies nothing and the live state stands.
    if (stateFlags & kDevRecord) {
        library->RecordWrite(state, static_cast<uint32_t>(stateSize));
    }
    if (stateFlags & kDevPlayback) {
        library->RecordRead(state, static_cast<uint32_t>(stateSize));
    }
    InputCaps caps;
    // If the caps cannot be read, a game controller still counts as attached, while a mouse or
    // keyboard counts as detached and is put at rest.
    const bool attached = native->GetCaps(&caps) == kInputOk ? caps.attached : kind == QV_DEV_GAME_CONTROLLER;
    stateFlags = attached ? (stateFlags | kDevAttached) : (stateFlags & static_cast<uint8_t>(~kDevAttached));
    if (!attached) {
        ReadRestState(*this);
        return false;
    }
    Decode();
    return true;
}

// Digital controls: bit 7 of their byte, or their direction of a POV; analog controls: their half
// of the signed value, scaled and capped at 1.
void qvDevDevice::Decode() {
    // Relies on the order left by SortControls: digital controls first, analog ones directly after
    // them, actuators last and not decoded.
    for (int32_t i = 0; i < digitalCount; ++i) {
        qvDevControl& control = controls[i];
        const int32_t offset = control.dataOffset;
        bool down = false;
        // A POV is a 4-byte integer, so all four bytes must lie inside the state block. An offset
        // of -1 fails both range tests and leaves the control up.
        if ((control.flags & kDevCtrlPov) && offset >= 0 && offset + 4 <= stateSize) {
            const int32_t v = InputGetInt32(state, offset);
            const int32_t direction = ((control.flags & kDevCtrlPositive) ? 1 : 0) | ((control.flags & kDevCtrlPovBit1) ? 2 : 0);
            // The angle is in hundredths of a degree, clockwise from up. The ranges overlap so
            // that diagonals press two directions: 4500 gives UP and RIGHT, while exactly 9000
            // gives RIGHT alone. A negative value presses none.
            switch (direction) {
            case 0: down = (v >= 0 && v < 9000) || v > 27000; break;
            case 1: down = v > 0 && v < 18000; break;
            case 2: down = v > 9000 && v < 27000; break;
            default: down = v > 18000 && v < 36000; break;
            }
        } else if (offset >= 0 && offset < stateSize) {
            down = state[offset] & kInputDown;
        }
        // Just the down bit is refreshed here; the ramped value and the edges are the work of
        // Step.
        control.flags = down ? (control.flags | kDevCtrlDown) : (control.flags & static_cast<uint8_t>(~kDevCtrlDown));
    }
    const float scale = AnalogScale();
    for (int32_t i = digitalCount; i < digitalCount + analogCount; ++i) {
        qvDevControl& control = controls[i];
        // The scan-code and character controls hold integers, not a scaled axis, so they are
        // passed over, as are controls without a place in the state block.
        if (control.kind == QV_CTRL_SCAN_CODE || control.kind == QV_CTRL_CHARACTER || control.dataOffset < 0 ||
            control.dataOffset + 4 > stateSize) {
            continue;
        }
        const int32_t v = InputGetInt32(state, control.dataOffset);
        float raw = static_cast<float>(v);
        // Each half sees its own sign and reads 0 for the other. A controller axis at -400 gives
        // 0.4 on the negative half and 0 on the positive one. The value becomes a float before it
        // is negated, so even the lowest integer does not overflow.
        if (control.flags & kDevCtrlAxis) {
            raw = (control.flags & kDevCtrlPositive) ? (v > 0 ? static_cast<float>(v) : 0.0f)
                                                     : (v < 0 ? -static_cast<float>(v) : 0.0f);
        }
        raw *= scale;
        // Mouse movement has no fixed range, so the cap matters there: two wheel notches in one
        // read, 240 / 120 = 2, become 1.
        control.value = raw > 1.0f ? 1.0f : raw;
    }
}

bool qvDevMouse::Read() {
    // While suspended, the mouse is given up again at each read, whatever became of the Unacquire
    // in Suspend. The base Read then returns true without touching the state.
    if (IsSuspended() && native) {
        native->Unacquire();
    }
    return qvDevDevice::Read();
}

void qvDevMouse::AddObject(const InputObject& object) {
    if (object.kind == kInputObjectButton) {
        char text[kDevNameSize];
        snprintf(text, sizeof text, "BUTTON_%d", static_cast<int>(object.number));
        AddDigital(*this, object.offset, text);
    } else if (object.kind == kInputObjectPov) {
        char names[4][2 * kInputNameSize];
        const char* pointers[4];
        for (int32_t direction = 0; direction < 4; ++direction) {
            snprintf(names[direction], sizeof names[direction], "%s_%s", object.name, kPovDirections[direction]);
            pointers[direction] = names[direction];
        }
        AddPov(*this, object.offset, pointers);
    } else if (object.axis == kInputAxisSlider) {
        // The control taken keeps its digital kind and its offset of -1, so after the sort it sits
        // among the buttons and reads as released.
        Take(*this, 1);  // a slider is not read, but still uses one control
    } else if (object.axis <= kInputAxisZ) {
        AddNamedAxis(*this, object.offset, kMouseAxisNames[object.axis], "");
    } else {
        // Further axes can still be read by index, but both halves carry the same unnamed text, so
        // a name does not tell them apart.
        AddAxisPair(*this, object.offset, kDevUnnamed, kDevUnnamed);
    }
}

void qvDevMouse::SetDefaults() {
    for (int32_t i = 0; i < controlCount; ++i) {
        qvDevControl& control = controls[i];
        if (control.kind == QV_CTRL_DIGITAL) {
            control.rateUp = kDevDigitalRate;
            control.rateDown = kDevDigitalRate;
        } else {
            // Equal thresholds leave no gap between pressing and releasing. The one test serves
            // all non-digital controls because a mouse's are half-axes.
            control.releaseThreshold = kDevAnalogThreshold;
            control.pressThreshold = kDevAnalogThreshold;
        }
    }
}

void qvDevGameController::AddObject(const InputObject& object) {
    // Actuators fill the tail of the table from digitalCount + analogCount on. The counter is
    // checked against actuatorCount, which is 0 without force feedback, so marked objects then
    // make no actuator.
    if (object.actuator && actuatorCounter < actuatorCount) {
        qvDevControl& actuator = controls[digitalCount + analogCount + actuatorCounter++];
        actuator.kind = QV_CTRL_ACTUATOR;
        // Must be read before the axis is added below, because Take advances nextControl.
        // SortControls later turns this index into the axis's final one.
        actuator.dataOffset = nextControl;  // the axis control this object is about to make
        char text[2 * kInputNameSize];
        snprintf(text, sizeof text, "%sFF", object.name);
        qvDevSetName(actuator.name, text);
    }
    if (object.kind == kInputObjectPov) {
        char names[4][kDevNameSize];
        const char* pointers[4];
        for (int32_t direction = 0; direction < 4; ++direction) {
            snprintf(names[direction], sizeof names[direction], "%s%d_%s", "POV_", static_cast<int>(object.number),
                     kPovDirections[direction]);
            pointers[direction] = names[direction];
        }
        AddPov(*this, object.offset, pointers);
    } else if (object.kind == kInputObjectButton) {
        char text[kDevNameSize];
        snprintf(text, sizeof text, "BUTTON_%d", static_cast<int>(object.number));
        AddDigital(*this, object.offset, text);
    } else if (object.axis == kInputAxisSlider) {
        char middle[16];
        // The number goes between prefix and direction, so slider 0 becomes SLIDER_0_BACKWARD and
        // SLIDER_0_FORWARD.
        snprintf(middle, sizeof middle, "%d_", static_cast<int>(object.number));
        AddNamedAxis(*this, object.offset, kControllerAxisNames[kInputAxisSlider], middle);
    } else if (object.axis <= kInputAxisRz) {
        AddNamedAxis(*this, object.offset, kControllerAxisNames[object.axis], "");
    }
}

void qvDevGameController::SetDefaults() {
    for (int32_t i = 0; i < controlCount; ++i) {
        qvDevControl& control = controls[i];
        if (control.kind == QV_CTRL_DIGITAL) {
            control.rateUp = kDevDigitalRate;
            control.rateDown = kDevDigitalRate;
        } else if (control.kind == QV_CTRL_HALF_AXIS) {
            control.releaseThreshold = kDevAnalogThreshold;
            control.pressThreshold = kDevAnalogThreshold;
        }
    }
}

// The table keeps the effect until ReleaseEffect or ReleaseEffects gives it back. If the native
// device makes none, the slot stays null and can be used by the next call.
InputEffect* qvDevGameController::CreateEffect(InputEffectKind kind, int32_t axisOffset) {
    for (InputEffect*& slot : effects) {
        if (!slot) {
            slot = native ? native->CreateEffect(kind, axisOffset) : nullptr;
            return slot;
        }
    }
    QV_LOG_WARN(*library, "qvDev: %s holds kDevEffectSlots=%d effects already", name, kDevEffectSlots);
    return nullptr;
}

void qvDevGameController::ReleaseEffect(InputEffect* effect) {
    for (InputEffect*& slot : effects) {
        // The first test keeps a null argument from matching an empty slot and being released
        // through. An effect that is not in the table is ignored.
        if (slot && slot == effect) {
            slot->Release();
            slot = nullptr;
        }
    }
}

// Called by qvDevRelease before the native device goes. Effect pointers handed out by CreateEffect
// must not be used afterwards.
void qvDevGameController::ReleaseEffects() {
    for (InputEffect*& slot : effects) {
        if (slot) {
            slot->Release();
            slot = nullptr;
        }
    }
}
