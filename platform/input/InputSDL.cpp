// The SDL backend of the input layer. Keyboard, mouse and controller state is kept from the events
// SDL queues (seen through an event watch, so the window's pump still gets every event): what a
// device answers is what the events said, synthetic ones included. Joysticks and wheels go through
// the joystick API, pads through the game-controller API, force feedback through haptics.

#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <new>

#include "input/InputLocal.h"
#include "input/InputSDLLocal.h"

namespace {

constexpr int32_t kSdlMaxOpenDevices = 32;  // keyboards, mice and controllers open at once
constexpr int32_t kSdlMaxEffects = 16;      // effects of one device (the game plays two)
constexpr int32_t kSdlMouseButtons = 5;     // left, right, middle and the two side buttons
constexpr int32_t kSdlAxisFull = 32767;
constexpr int32_t kSdlTriggerPressed = 16384;  // half a trigger's travel
constexpr int32_t kSdlHapticFull = 65535;

// The identities of the system keyboard and mouse; every keyboard or mouse slot opens them.
constexpr InputGuid kSystemKeyboardGuid = {0x4B455942u, 0x0001, 0x0000, {'S', 'Y', 'S', 'T', 'E', 'M', 'K', 'B'}};
constexpr InputGuid kSystemMouseGuid = {0x4D4F5553u, 0x0001, 0x0000, {'S', 'Y', 'S', 'T', 'E', 'M', 'M', 'S'}};

// The pad button of each controller button, in SDL's order; -1 for the directional pad and the rest.
constexpr int8_t kPadButtonOf[] = {
    0,   // A
    1,   // B
    2,   // X
    3,   // Y
    8,   // back
    12,  // guide
    9,   // start
    10,  // left stick
    11,  // right stick
    4,   // left shoulder
    5,   // right shoulder
};

// The pad's axes in SDL's controller-axis order: the sticks, then the triggers as sliders.
constexpr InputAxis kPadAxes[] = {kInputAxisX, kInputAxisY, kInputAxisRx, kInputAxisRy, kInputAxisSlider,
                                  kInputAxisSlider};
constexpr int32_t kPadAxisCount = sizeof kPadAxes / sizeof kPadAxes[0];

int32_t ScaleAxis(int32_t raw) {
    const int32_t scaled = raw * kInputAxisRange / kSdlAxisFull;
    return scaled > kInputAxisRange ? kInputAxisRange : (scaled < -kInputAxisRange ? -kInputAxisRange : scaled);
}

int32_t PovOfHat(uint8_t hat) {
    return InputPovFromParts(hat & SDL_HAT_UP, hat & SDL_HAT_RIGHT, hat & SDL_HAT_DOWN, hat & SDL_HAT_LEFT);
}

InputGuid GuidFromBytes(const uint8_t bytes[16]) {
    InputGuid guid;
    guid.data1 = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                 static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    guid.data2 = static_cast<uint16_t>(bytes[4] | bytes[5] << 8);
    guid.data3 = static_cast<uint16_t>(bytes[6] | bytes[7] << 8);
    memcpy(guid.data4, bytes + 8, 8);
    return guid;
}

// A controller's identity: SDL's GUID of the model, told apart from identical ones by its rank among
// them in SDL's device order, so the same set of devices gives the same identities on every run.
InputGuid IdentityOfJoystick(int32_t deviceIndex) {
    const SDL_JoystickGUID model = SDL_JoystickGetDeviceGUID(deviceIndex);
    uint8_t rank = 0;
    for (int32_t j = 0; j < deviceIndex; ++j) {
        const SDL_JoystickGUID other = SDL_JoystickGetDeviceGUID(j);
        rank = static_cast<uint8_t>(rank + (memcmp(model.data, other.data, sizeof model.data) == 0 ? 1 : 0));
    }
    uint8_t bytes[16];
    memcpy(bytes, model.data, sizeof bytes);
    bytes[15] ^= rank;
    return GuidFromBytes(bytes);
}

InputDeviceClass ClassOfJoystick(int32_t deviceIndex) {
    if (SDL_JoystickGetDeviceType(deviceIndex) == SDL_JOYSTICK_TYPE_WHEEL) {
        return kInputClassWheel;
    }
    return SDL_IsGameController(deviceIndex) ? kInputClassPad : kInputClassJoystick;
}

int32_t FindJoystickIndex(const InputGuid& guid) {
    const int32_t count = SDL_NumJoysticks();
    for (int32_t i = 0; i < count; ++i) {
        if (InputGuidEqual(IdentityOfJoystick(i), guid)) {
            return i;
        }
    }
    return -1;
}

void NameSdlKey(int32_t scanCode, char* name, int32_t size) {
    const SDL_Scancode scancode = InputSdlScancodeOf(scanCode);
    const char* text = scancode != SDL_SCANCODE_UNKNOWN ? SDL_GetKeyName(SDL_GetKeyFromScancode(scancode)) : "";
    InputCopyName(name, size, text);
}

// A pad button into a state block; the directional pad's parts (up, down, left, right) make POV 0.
void PutPadButton(uint8_t* state, bool parts[4], int32_t button, bool down) {
    if (button >= SDL_CONTROLLER_BUTTON_DPAD_UP && button <= SDL_CONTROLLER_BUTTON_DPAD_RIGHT) {
        parts[button - SDL_CONTROLLER_BUTTON_DPAD_UP] = down;
        InputPutInt32(state, kInputJoyPovs, InputPovFromParts(parts[0], parts[3], parts[1], parts[2]));
        return;
    }
    const int32_t padButton = InputSdlPadButtonOf(button);
    if (padButton >= 0) {
        state[kInputJoyButtons + padButton] = down ? kInputDown : 0;
    }
}

// A pad axis into a state block; a trigger past half its travel also presses its button.
void PutPadAxis(const InputControllerLayout& layout, uint8_t* state, int32_t axis, int32_t value) {
    if (axis < 0 || axis >= kPadAxisCount) {
        return;
    }
    InputPutInt32(state, InputLayoutAxisOffset(layout, axis), ScaleAxis(value));
    if (axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT || axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT) {
        const int32_t button = axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT ? kInputPadLeftTrigger : kInputPadRightTrigger;
        state[kInputJoyButtons + button] = value >= kSdlTriggerPressed ? kInputDown : 0;
    }
}

class SdlSystem;

// A device of this backend: the state the events left, under the system's lock.
class SdlDevice : public InputDevice {
public:
    SdlDevice(SdlSystem& system, const InputInstance& instance);
    // Leaves the system's event dispatch before anything of the device is taken down.
    void Release() override;
    const InputInstance& GetInstance() override { return instance; }
    int32_t GetObjects(InputObject* out, int32_t capacity) override;
    bool GetObjectName(int32_t offset, char* buffer, int32_t size) override {
        return InputObjectNameAt(objects, objectCount, offset, buffer, size);
    }
    InputResult Acquire() override;
    InputResult Unacquire() override;
    InputResult Poll() override { return kInputOk; }
    InputResult GetState(void* buffer, int32_t size) override;
    InputEffect* CreateEffect(InputEffectKind, int32_t) override { return nullptr; }

    // Called under the system's lock for every event SDL queues.
    virtual void OnEvent(const SDL_Event& event) = 0;
    // Called under the lock when the device is acquired again: motion made meanwhile is dropped.
    virtual void OnAcquire() {}
    // Called under the lock after the state was copied out.
    virtual void OnStateRead() {}
    virtual bool IsAttached() { return true; }

protected:
    // A key or button byte as an event sets it. A change no read has shown yet stays in the state until
    // one GetState has answered it, and a later change of the same byte waits behind it: a press and
    // its release between two reads (a quick click, a key tapped inside one frame) read down once, then
    // up, whatever the time between the reads.
    void SetButtonByte(int32_t offset, uint8_t value);
    // After a read, or on acquiring again: the waiting changes take their place.
    void SettleButtonBytes(bool dropUnread);

    SdlSystem& system;
    InputInstance instance;
    uint8_t state[kInputMaxStateSize] = {};
    bool unread[kInputMaxStateSize] = {};   // changed since the last read
    bool waiting[kInputMaxStateSize] = {};  // a later change waits for the next read
    uint8_t waitingValue[kInputMaxStateSize] = {};
    bool acquired = false;
    InputObject objects[kInputMaxObjects];
    int32_t objectCount = 0;
};

class SdlSystem : public InputSystem {
public:
    bool Start();
    void Release() override;
    int32_t GetDevices(InputInstance* out, int32_t capacity) override;
    InputDevice* CreateDevice(const InputGuid& guid) override;
    uint32_t GetDeviceGeneration() override { return generation.load(); }
    void GetLayout(uint8_t plain[kInputKeyCount], uint8_t shifted[kInputKeyCount],
                   uint8_t altGr[kInputKeyCount]) override;

    bool Register(SdlDevice* device);
    void Unregister(SdlDevice* device);

    std::mutex lock;
    bool hapticStarted = false;

private:
    static int SDLCALL Watch(void* userdata, SDL_Event* event);
    void OnEvent(const SDL_Event& event);

    SdlDevice* open[kSdlMaxOpenDevices] = {};
    std::atomic<uint32_t> generation{0};
    bool started = false;
};

SdlDevice::SdlDevice(SdlSystem& system, const InputInstance& instance) : system(system), instance(instance) {
    InputRestState(instance.deviceClass, state);
}

void SdlDevice::Release() {
    system.Unregister(this);
    delete this;
}

int32_t SdlDevice::GetObjects(InputObject* out, int32_t capacity) {
    const int32_t count = objectCount < capacity ? objectCount : capacity;
    for (int32_t i = 0; i < count; ++i) {
        out[i] = objects[i];
    }
    return count;
}

void SdlDevice::SetButtonByte(int32_t offset, uint8_t value) {
    if (offset < 0 || offset >= kInputMaxStateSize) {
        return;
    }
    if (unread[offset]) {
        waiting[offset] = true;
        waitingValue[offset] = value;
        return;
    }
    if (state[offset] != value) {
        state[offset] = value;
        unread[offset] = true;
    }
}

void SdlDevice::SettleButtonBytes(bool dropUnread) {
    for (int32_t i = 0; i < kInputMaxStateSize; ++i) {
        unread[i] = false;
        if (waiting[i]) {
            waiting[i] = false;
            unread[i] = !dropUnread && state[i] != waitingValue[i];
            state[i] = waitingValue[i];
        }
    }
}

InputResult SdlDevice::Acquire() {
    std::lock_guard<std::mutex> guard(system.lock);
    if (!acquired) {
        // What happened while nobody read is not replayed: the state is the devices' own now.
        SettleButtonBytes(true);
        OnAcquire();
    }
    acquired = true;
    return kInputOk;
}

InputResult SdlDevice::Unacquire() {
    std::lock_guard<std::mutex> guard(system.lock);
    acquired = false;
    return kInputOk;
}

InputResult SdlDevice::GetState(void* buffer, int32_t size) {
    if (size != InputStateSize(instance.deviceClass)) {
        InputSetLastError("%s: state of %d bytes asked, %d expected", instance.productName, static_cast<int>(size),
                          static_cast<int>(InputStateSize(instance.deviceClass)));
        return kInputFailed;
    }
    std::lock_guard<std::mutex> guard(system.lock);
    if (!IsAttached()) {
        return kInputDetached;
    }
    if (!acquired) {
        return kInputNotAcquired;
    }
    memcpy(buffer, state, static_cast<size_t>(size));
    SettleButtonBytes(false);
    OnStateRead();
    return kInputOk;
}

class SdlKeyboard : public SdlDevice {
public:
    SdlKeyboard(SdlSystem& system, const InputInstance& instance) : SdlDevice(system, instance) {
        objectCount = InputKeyboardObjects(NameSdlKey, objects, kInputMaxObjects);
    }
    InputResult GetCaps(InputCaps* caps) override {
        *caps = InputCaps{};
        caps->buttons = kInputKeyCount - 1;
        caps->attached = true;
        return kInputOk;
    }
    void OnEvent(const SDL_Event& event) override {
        if (event.type != SDL_KEYDOWN && event.type != SDL_KEYUP) {
            return;
        }
        const int32_t code = InputSdlSet1Of(event.key.keysym.scancode);
        if (code > 0) {
            SetButtonByte(code, event.type == SDL_KEYDOWN ? kInputDown : 0);
        }
    }
};

class SdlMouse : public SdlDevice {
public:
    SdlMouse(SdlSystem& system, const InputInstance& instance) : SdlDevice(system, instance) {
        objectCount = InputMouseObjects(kSdlMouseButtons, objects, kInputMaxObjects);
    }
    InputResult GetCaps(InputCaps* caps) override {
        *caps = InputCaps{};
        caps->buttons = kSdlMouseButtons;
        caps->axes = 3;
        caps->attached = true;
        return kInputOk;
    }
    void OnEvent(const SDL_Event& event) override {
        switch (event.type) {
        case SDL_MOUSEMOTION:
            Add(kInputMouseX, event.motion.xrel);
            Add(kInputMouseY, event.motion.yrel);
            break;
        case SDL_MOUSEWHEEL: {
            const float notches = event.wheel.preciseY != 0.0f ? event.wheel.preciseY : static_cast<float>(event.wheel.y);
            const float sign = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
            Add(kInputMouseWheel, static_cast<int32_t>(lroundf(sign * notches * kInputWheelNotch)));
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const int32_t button = ButtonOf(event.button.button);
            if (button >= 0) {
                SetButtonByte(kInputMouseButtons + button, event.type == SDL_MOUSEBUTTONDOWN ? kInputDown : 0);
            }
            break;
        }
        default: break;
        }
    }
    void OnAcquire() override { ClearMotion(); }
    void OnStateRead() override { ClearMotion(); }

private:
    static int32_t ButtonOf(uint8_t sdlButton) {
        switch (sdlButton) {
        case SDL_BUTTON_LEFT: return 0;
        case SDL_BUTTON_RIGHT: return 1;
        case SDL_BUTTON_MIDDLE: return 2;
        case SDL_BUTTON_X1: return 3;
        case SDL_BUTTON_X2: return 4;
        default: return -1;
        }
    }
    void Add(int32_t offset, int32_t delta) { InputPutInt32(state, offset, InputGetInt32(state, offset) + delta); }
    void ClearMotion() { memset(state, 0, kInputMouseButtons); }
};

class SdlController;

class SdlEffect : public InputEffect {
public:
    SdlEffect(SdlController& owner, int32_t id, InputEffectKind kind, int32_t axisOffset, uint32_t epoch)
        : owner(owner), id(id), kind(kind), axisOffset(axisOffset), epoch(epoch) {}
    void Release() override;
    bool IsPlaying() override;
    InputResult SetParameters(const InputEffectParams& params, bool start) override;

    SdlController& owner;
    int32_t id;
    InputEffectKind kind;
    int32_t axisOffset;
    uint32_t epoch;  // the haptic opening the effect was made on
    bool started = false;
};

// A joystick, pad or wheel. It keeps its identity when unplugged and is opened again when a device
// of that identity is back.
class SdlController : public SdlDevice {
public:
    SdlController(SdlSystem& system, const InputInstance& instance) : SdlDevice(system, instance) {}
    ~SdlController() override {
        for (SdlEffect*& effect : effects) {
            if (effect) {
                DestroyEffect(effect);
            }
        }
        Close();
    }

    bool Open(int32_t deviceIndex);
    InputResult GetCaps(InputCaps* caps) override {
        std::lock_guard<std::mutex> guard(system.lock);
        *caps = InputControllerCaps(layout, attached);
        return kInputOk;
    }
    InputResult Poll() override;
    InputEffect* CreateEffect(InputEffectKind kind, int32_t axisOffset) override;
    void OnEvent(const SDL_Event& event) override;
    bool IsAttached() override { return attached; }

    void DestroyEffect(SdlEffect* effect);
    SDL_Haptic* Haptic(uint32_t effectEpoch) const { return effectEpoch == epoch ? haptic : nullptr; }

private:
    void Close();
    int32_t OpenHaptic(int32_t axisCount);
    void Snapshot(const InputControllerLayout& opened, uint8_t* current) const;

    SDL_Joystick* joystick = nullptr;
    SDL_GameController* controller = nullptr;
    SDL_Haptic* haptic = nullptr;
    uint32_t epoch = 0;
    SDL_JoystickID instanceId = -1;
    bool attached = false;
    bool dpad[4] = {};  // the directional pad's up, down, left and right
    InputControllerLayout layout;
    SdlEffect* effects[kSdlMaxEffects] = {};
};

bool SdlController::Open(int32_t deviceIndex) {
    const bool pad = instance.deviceClass == kInputClassPad;
    if (pad) {
        controller = SDL_GameControllerOpen(deviceIndex);
        joystick = controller ? SDL_GameControllerGetJoystick(controller) : nullptr;
    } else {
        joystick = SDL_JoystickOpen(deviceIndex);
    }
    if (!joystick) {
        InputSetLastError("%s: %s", instance.productName, SDL_GetError());
        Close();
        return false;
    }
    InputControllerLayout opened;
    if (pad) {
        opened.axisCount = kPadAxisCount;
        memcpy(opened.axes, kPadAxes, sizeof kPadAxes);
        opened.buttonCount = kInputPadButtonCount;
        opened.povCount = 1;
    } else {
        opened.axisCount = SDL_min(SDL_JoystickNumAxes(joystick), kInputJoyAxisCount);
        for (int32_t i = 0; i < opened.axisCount; ++i) {
            opened.axes[i] = i <= kInputAxisRz ? static_cast<InputAxis>(i) : kInputAxisSlider;
        }
        opened.buttonCount = SDL_min(SDL_JoystickNumButtons(joystick), kInputJoyButtonCount);
        opened.povCount = SDL_min(SDL_JoystickNumHats(joystick), kInputJoyPovCount);
        opened.actuatorAxes = OpenHaptic(opened.axisCount);
    }
    uint8_t current[kInputMaxStateSize];
    Snapshot(opened, current);
    // SDL is not called under the lock: its event watch takes the lock while SDL holds its own.
    std::lock_guard<std::mutex> guard(system.lock);
    layout = opened;
    objectCount = InputControllerObjects(layout, objects, kInputMaxObjects);
    memcpy(state, current, sizeof current);
    memset(unread, 0, sizeof unread);
    memset(waiting, 0, sizeof waiting);
    memset(dpad, 0, sizeof dpad);
    instanceId = SDL_JoystickInstanceID(joystick);
    attached = true;
    return true;
}

// Answers the number of axes force feedback drives: the first ones, as far as constant force or
// damping go, on X, Y and Z only.
int32_t SdlController::OpenHaptic(int32_t axisCount) {
    if (!system.hapticStarted || SDL_JoystickIsHaptic(joystick) != 1) {
        return 0;
    }
    haptic = SDL_HapticOpenFromJoystick(joystick);
    if (!haptic) {
        return 0;
    }
    ++epoch;
    const unsigned int features = SDL_HapticQuery(haptic);
    if (!(features & (SDL_HAPTIC_CONSTANT | SDL_HAPTIC_DAMPER))) {
        return 0;
    }
    // The game's own forces steer the wheel: the device's centring spring is switched off.
    if (features & SDL_HAPTIC_AUTOCENTER) {
        SDL_HapticSetAutocenter(haptic, 0);
    }
    return SDL_min(SDL_HapticNumAxes(haptic), SDL_min(axisCount, 3));
}

void SdlController::Close() {
    if (haptic) {
        SDL_HapticClose(haptic);
        haptic = nullptr;
        ++epoch;
    }
    if (controller) {
        SDL_GameControllerClose(controller);
    } else if (joystick) {
        SDL_JoystickClose(joystick);
    }
    controller = nullptr;
    joystick = nullptr;
    instanceId = -1;
}

// The values the device shows when opened; later changes come as events.
void SdlController::Snapshot(const InputControllerLayout& opened, uint8_t* current) const {
    InputRestState(instance.deviceClass, current);
    if (controller) {
        bool parts[4] = {};
        for (int32_t axis = 0; axis < kPadAxisCount; ++axis) {
            const int32_t value = SDL_GameControllerGetAxis(controller, static_cast<SDL_GameControllerAxis>(axis));
            PutPadAxis(opened, current, axis, value);
        }
        for (int32_t button = 0; button < SDL_CONTROLLER_BUTTON_MAX; ++button) {
            const bool down = SDL_GameControllerGetButton(controller, static_cast<SDL_GameControllerButton>(button));
            PutPadButton(current, parts, button, down);
        }
        return;
    }
    for (int32_t i = 0; i < opened.axisCount; ++i) {
        InputPutInt32(current, InputLayoutAxisOffset(opened, i), ScaleAxis(SDL_JoystickGetAxis(joystick, i)));
    }
    for (int32_t n = 0; n < opened.povCount; ++n) {
        InputPutInt32(current, kInputJoyPovs + 4 * n, PovOfHat(SDL_JoystickGetHat(joystick, n)));
    }
    for (int32_t n = 0; n < opened.buttonCount; ++n) {
        current[kInputJoyButtons + n] = SDL_JoystickGetButton(joystick, n) ? kInputDown : 0;
    }
}

InputResult SdlController::Poll() {
    if (joystick && SDL_JoystickGetAttached(joystick)) {
        return kInputOk;
    }
    {
        std::lock_guard<std::mutex> guard(system.lock);
        attached = false;
    }
    const int32_t index = FindJoystickIndex(instance.guid);
    if (index < 0) {
        return kInputDetached;
    }
    for (SdlEffect* effect : effects) {
        if (effect) {
            effect->id = -1;  // the haptic it was made on is gone
        }
    }
    Close();
    return Open(index) ? kInputOk : kInputDetached;
}

void SdlController::OnEvent(const SDL_Event& event) {
    switch (event.type) {
    case SDL_JOYDEVICEREMOVED:
        if (event.jdevice.which == instanceId) {
            attached = false;
        }
        return;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        if (controller && event.cbutton.which == instanceId) {
            const bool down = event.type == SDL_CONTROLLERBUTTONDOWN;
            const int32_t padButton = InputSdlPadButtonOf(event.cbutton.button);
            if (padButton >= 0) {
                SetButtonByte(kInputJoyButtons + padButton, down ? kInputDown : 0);
            } else {
                PutPadButton(state, dpad, event.cbutton.button, down);
            }
        }
        return;
    case SDL_CONTROLLERAXISMOTION:
        if (controller && event.caxis.which == instanceId) {
            PutPadAxis(layout, state, event.caxis.axis, event.caxis.value);
        }
        return;
    default: break;
    }
    // Pads read their mapped controller events only.
    if (controller) {
        return;
    }
    if (event.type == SDL_JOYAXISMOTION && event.jaxis.which == instanceId) {
        const int32_t offset = InputLayoutAxisOffset(layout, event.jaxis.axis);
        if (offset >= 0) {
            InputPutInt32(state, offset, ScaleAxis(event.jaxis.value));
        }
    } else if (event.type == SDL_JOYHATMOTION && event.jhat.which == instanceId && event.jhat.hat < layout.povCount) {
        InputPutInt32(state, kInputJoyPovs + 4 * event.jhat.hat, PovOfHat(event.jhat.value));
    } else if ((event.type == SDL_JOYBUTTONDOWN || event.type == SDL_JOYBUTTONUP) && event.jbutton.which == instanceId &&
               event.jbutton.button < layout.buttonCount) {
        SetButtonByte(kInputJoyButtons + event.jbutton.button, event.type == SDL_JOYBUTTONDOWN ? kInputDown : 0);
    }
}

InputEffect* SdlController::CreateEffect(InputEffectKind kind, int32_t axisOffset) {
    const unsigned wanted = kind == kInputEffectConstant ? SDL_HAPTIC_CONSTANT : SDL_HAPTIC_DAMPER;
    if (!haptic || !(SDL_HapticQuery(haptic) & wanted) || axisOffset < 0 || axisOffset / 4 >= layout.actuatorAxes) {
        InputSetLastError("%s: no force feedback of kind %d on axis offset %d", instance.productName,
                          static_cast<int>(kind), static_cast<int>(axisOffset));
        return nullptr;
    }
    int32_t slot = 0;
    while (slot < kSdlMaxEffects && effects[slot]) {
        ++slot;
    }
    if (slot == kSdlMaxEffects) {
        InputSetLastError("%s: kSdlMaxEffects=%d effects already", instance.productName, kSdlMaxEffects);
        return nullptr;
    }
    SdlEffect* effect = new (std::nothrow) SdlEffect(*this, -1, kind, axisOffset, epoch);
    if (!effect || effect->SetParameters(InputEffectParams{}, false) != kInputOk) {
        delete effect;
        return nullptr;
    }
    effects[slot] = effect;
    return effect;
}

void SdlController::DestroyEffect(SdlEffect* effect) {
    for (SdlEffect*& slot : effects) {
        if (slot == effect) {
            slot = nullptr;
        }
    }
    if (SDL_Haptic* current = Haptic(effect->epoch); current && effect->id >= 0) {
        SDL_HapticDestroyEffect(current, effect->id);
    }
    delete effect;
}

void SdlEffect::Release() { owner.DestroyEffect(this); }

bool SdlEffect::IsPlaying() {
    SDL_Haptic* haptic = owner.Haptic(epoch);
    if (!haptic || id < 0) {
        return false;
    }
    if (SDL_HapticQuery(haptic) & SDL_HAPTIC_STATUS) {
        return SDL_HapticGetEffectStatus(haptic, id) == 1;
    }
    return started;
}

int16_t ToSigned16(int32_t value) {
    const int64_t scaled = static_cast<int64_t>(value) * kSdlAxisFull / kInputEffectScale;
    return static_cast<int16_t>(SDL_clamp(scaled, -kSdlAxisFull, kSdlAxisFull));
}

uint16_t ToUnsigned16(int32_t value) {
    const int64_t scaled = static_cast<int64_t>(value) * kSdlHapticFull / kInputEffectScale;
    return static_cast<uint16_t>(SDL_clamp(scaled, 0, kSdlHapticFull));
}

InputResult SdlEffect::SetParameters(const InputEffectParams& params, bool start) {
    SDL_Haptic* haptic = owner.Haptic(epoch);
    if (!haptic) {
        return kInputDetached;
    }
    SDL_HapticEffect effect;
    SDL_zero(effect);
    if (kind == kInputEffectConstant) {
        effect.type = SDL_HAPTIC_CONSTANT;
        effect.constant.direction.type = SDL_HAPTIC_CARTESIAN;
        effect.constant.direction.dir[axisOffset / 4] = 1;
        effect.constant.length = SDL_HAPTIC_INFINITY;
        effect.constant.level = ToSigned16(params.magnitude);
    } else {
        effect.type = SDL_HAPTIC_DAMPER;
        effect.condition.direction.type = SDL_HAPTIC_CARTESIAN;
        effect.condition.direction.dir[axisOffset / 4] = 1;
        effect.condition.length = SDL_HAPTIC_INFINITY;
        const int32_t axis = axisOffset / 4;
        effect.condition.right_coeff[axis] = ToSigned16(params.positiveCoefficient);
        effect.condition.left_coeff[axis] = ToSigned16(params.negativeCoefficient);
        effect.condition.right_sat[axis] = ToUnsigned16(params.positiveSaturation);
        effect.condition.left_sat[axis] = ToUnsigned16(params.negativeSaturation);
        effect.condition.deadband[axis] = ToUnsigned16(params.deadBand);
    }
    if (id < 0) {
        id = SDL_HapticNewEffect(haptic, &effect);
        if (id < 0) {
            InputSetLastError("%s", SDL_GetError());
            return kInputFailed;
        }
    } else if (SDL_HapticUpdateEffect(haptic, id, &effect) < 0) {
        InputSetLastError("%s", SDL_GetError());
        return kInputFailed;
    }
    if (start) {
        if (SDL_HapticRunEffect(haptic, id, SDL_HAPTIC_INFINITY) < 0) {
            InputSetLastError("%s", SDL_GetError());
            return kInputFailed;
        }
        started = true;
    }
    return kInputOk;
}

// SDL's joystick subsystem stays up once started: stopping it would drop every controller (and every
// virtual one) only for the next system to find them again.
bool g_subsystemsStarted = false;
bool g_hapticStarted = false;

bool SdlSystem::Start() {
    if (!g_subsystemsStarted) {
        // The game suspends its devices itself while its window is inactive; without a window manager
        // (headless runs) no window ever has the focus.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        if (SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) {
            InputSetLastError("SDL input: %s", SDL_GetError());
            return false;
        }
        g_subsystemsStarted = true;
        g_hapticStarted = SDL_InitSubSystem(SDL_INIT_HAPTIC) == 0;
    }
    hapticStarted = g_hapticStarted;
    started = true;
    SDL_AddEventWatch(Watch, this);
    return true;
}

void SdlSystem::Release() {
    if (started) {
        SDL_DelEventWatch(Watch, this);
    }
    delete this;
}

int SDLCALL SdlSystem::Watch(void* userdata, SDL_Event* event) {
    static_cast<SdlSystem*>(userdata)->OnEvent(*event);
    return 0;
}

void SdlSystem::OnEvent(const SDL_Event& event) {
    if (event.type == SDL_JOYDEVICEADDED || event.type == SDL_JOYDEVICEREMOVED) {
        ++generation;
    }
    std::lock_guard<std::mutex> guard(lock);
    for (SdlDevice* device : open) {
        if (device) {
            device->OnEvent(event);
        }
    }
}

bool SdlSystem::Register(SdlDevice* device) {
    std::lock_guard<std::mutex> guard(lock);
    for (SdlDevice*& slot : open) {
        if (!slot) {
            slot = device;
            return true;
        }
    }
    InputSetLastError("kSdlMaxOpenDevices=%d devices are open already", kSdlMaxOpenDevices);
    return false;
}

void SdlSystem::Unregister(SdlDevice* device) {
    std::lock_guard<std::mutex> guard(lock);
    for (SdlDevice*& slot : open) {
        if (slot == device) {
            slot = nullptr;
        }
    }
}

int32_t SdlSystem::GetDevices(InputInstance* out, int32_t capacity) {
    int32_t count = 0;
    if (count < capacity) {
        out[count] = InputInstance{kSystemKeyboardGuid, kInputClassKeyboard, {}};
        InputCopyName(out[count++].productName, kInputNameSize, "Keyboard");
    }
    if (count < capacity) {
        out[count] = InputInstance{kSystemMouseGuid, kInputClassMouse, {}};
        InputCopyName(out[count++].productName, kInputNameSize, "Mouse");
    }
    const int32_t joysticks = SDL_NumJoysticks();
    for (int32_t i = 0; i < joysticks && count < capacity; ++i) {
        InputInstance& instance = out[count++];
        instance.guid = IdentityOfJoystick(i);
        instance.deviceClass = ClassOfJoystick(i);
        InputCopyName(instance.productName, kInputNameSize, SDL_JoystickNameForIndex(i));
    }
    return count;
}

InputDevice* SdlSystem::CreateDevice(const InputGuid& guid) {
    SdlDevice* device = nullptr;
    InputInstance instance;
    instance.guid = guid;
    if (InputGuidEqual(guid, kSystemKeyboardGuid)) {
        instance.deviceClass = kInputClassKeyboard;
        InputCopyName(instance.productName, kInputNameSize, "Keyboard");
        device = new (std::nothrow) SdlKeyboard(*this, instance);
    } else if (InputGuidEqual(guid, kSystemMouseGuid)) {
        instance.deviceClass = kInputClassMouse;
        InputCopyName(instance.productName, kInputNameSize, "Mouse");
        device = new (std::nothrow) SdlMouse(*this, instance);
    } else {
        const int32_t index = FindJoystickIndex(guid);
        if (index < 0) {
            InputSetLastError("no controller with that identity is plugged in");
            return nullptr;
        }
        instance.deviceClass = ClassOfJoystick(index);
        InputCopyName(instance.productName, kInputNameSize, SDL_JoystickNameForIndex(index));
        SdlController* controller = new (std::nothrow) SdlController(*this, instance);
        if (controller && !controller->Open(index)) {
            delete controller;
            return nullptr;
        }
        device = controller;
    }
    if (!device || !Register(device)) {
        delete device;
        return nullptr;
    }
    return device;
}

void SdlSystem::GetLayout(uint8_t plain[kInputKeyCount], uint8_t shifted[kInputKeyCount],
                          uint8_t altGr[kInputKeyCount]) {
    InputSdlLayout(plain, shifted, altGr);
}

}  // namespace

int32_t InputSdlPadButtonOf(int32_t controllerButton) {
    const int32_t count = static_cast<int32_t>(sizeof kPadButtonOf / sizeof kPadButtonOf[0]);
    return controllerButton >= 0 && controllerButton < count ? kPadButtonOf[controllerButton] : -1;
}

SDL_GameControllerButton InputSdlControllerButtonOf(int32_t padButton) {
    const int32_t count = static_cast<int32_t>(sizeof kPadButtonOf / sizeof kPadButtonOf[0]);
    for (int32_t button = 0; button < count; ++button) {
        if (kPadButtonOf[button] == padButton) {
            return static_cast<SDL_GameControllerButton>(button);
        }
    }
    return SDL_CONTROLLER_BUTTON_INVALID;
}

InputSystem* InputCreateSystemSDL() {
    SdlSystem* system = new (std::nothrow) SdlSystem();
    if (!system) {
        InputSetLastError("no memory for the SDL input system");
        return nullptr;
    }
    if (!system->Start()) {
        system->Release();
        return nullptr;
    }
    return system;
}
