#pragma once
// qvDev, the input device library. Every keyboard, mouse and game controller (joystick, pad, wheel)
// becomes a device with a table of named controls; a control carries a value from 0 to 1 and edge
// flags (down, pressed, released, time in state). Actions bind controls and combine their values
// and down states. The host fills the settings, hands over one memory block and calls Init; then,
// once per frame, it reads every device and calls Update. Game code reads actions, never devices.
// Main thread only. Nothing is allocated after Init: every record is carved from the block.

#include <cstddef>
#include <cstdint>

#include "input/Input.h"
#include "qvMemMaster/qvMemArena.h"
#include "qvSys/qvSysLibrary.h"

constexpr int32_t kDevNameSize = 32;      // device, control and action names: 31 characters
constexpr int32_t kDevEffectSlots = 11;   // force-feedback effects a game controller keeps
constexpr int32_t kDevMaxControls = 512;  // a keyboard has 257 controls, a controller at most 184
constexpr size_t kDevArenaAlignment = 8;  // every record carved from the block starts on 8 bytes
constexpr const char* kDevUnnamed = "Unamed";

constexpr float kDevDigitalRate = 10.0f;        // a digital control ramps from 0 to 1 in 0.1 s
constexpr float kDevAnalogThreshold = 0.5f;     // half-axes press above it and release below it
constexpr float kDevNeverReleased = 1e8f;       // the keyboard's two special controls never go down
constexpr float kDevNeverPressed = 1e9f;
constexpr float kDevControllerScale = 0.001f;   // controller axes run -1000..1000
constexpr float kDevMouseScale = 1.0f / 120.0f; // one wheel notch is 120

enum qvDevKind : int32_t {
    QV_DEV_KEYBOARD = 0,
    QV_DEV_MOUSE = 1,
    QV_DEV_GAME_CONTROLLER = 2,
};

enum qvDevSubKind : int32_t {
    QV_DEV_JOYSTICK = 0,
    QV_DEV_PAD = 1,
    QV_DEV_WHEEL = 2,
};

enum qvDevControlKind : int32_t {
    QV_CTRL_DIGITAL = 0,     // buttons, keys, POV directions
    QV_CTRL_HALF_AXIS = 1,   // one half of an axis
    QV_CTRL_SCAN_CODE = 2,   // keyboard: scan code of the first key down, as an integer
    QV_CTRL_CHARACTER = 3,   // keyboard: the character that key types, as an integer
    QV_CTRL_ACTUATOR = 4,    // force feedback on an axis
};
constexpr int32_t kDevControlKindCount = 6;

// Control flags.
constexpr uint8_t kDevCtrlAxis = 0x01;
constexpr uint8_t kDevCtrlPov = 0x02;
constexpr uint8_t kDevCtrlPositive = 0x04;  // positive half of an axis; bit 0 of a POV direction
constexpr uint8_t kDevCtrlPovBit1 = 0x08;   // bit 1 of a POV direction (0 up, 1 right, 2 down, 3 left)
constexpr uint8_t kDevCtrlDown = 0x10;
constexpr uint8_t kDevCtrlWasDown = 0x20;
constexpr uint8_t kDevCtrlChanged = 0x40;
constexpr uint8_t kDevCtrlPressed = 0x80;
constexpr uint8_t kDevCtrlEdges = kDevCtrlDown | kDevCtrlWasDown | kDevCtrlChanged | kDevCtrlPressed;
// Second control flags.
constexpr uint8_t kDevCtrlReleased = 0x01;
constexpr uint8_t kDevCtrlEffectRunning = 0x04;

// Device state flags.
constexpr uint8_t kDevAttached = 0x01;
constexpr uint8_t kDevSuspended = 0x02;
constexpr uint8_t kDevPlayback = 0x04;
constexpr uint8_t kDevRecord = 0x08;

// Action state flags.
constexpr uint8_t kDevActionActive = 0x01;
constexpr uint8_t kDevActionWasActive = 0x02;
constexpr uint8_t kDevActionChanged = 0x04;
constexpr uint8_t kDevActionActivated = 0x08;
constexpr uint8_t kDevActionDeactivated = 0x10;

enum qvDevActionType : int32_t {
    QV_ACTION_ANY = 0,  // active while any bound control is down
    QV_ACTION_ALL = 1,  // active while every bound control is down
};

enum qvDevCombineMode : int32_t {
    QV_COMBINE_SUM = 0,
    QV_COMBINE_AVERAGE = 1,  // the sum divided by the binding capacity
    QV_COMBINE_MIN = 2,
    QV_COMBINE_MAX = 3,
};

class qvDev;
class qvDevDevice;

struct qvDevControl {
    int32_t kind = QV_CTRL_DIGITAL;
    // Where the raw value sits in the device's state; an actuator's is the index of the first half of
    // the axis it drives.
    int32_t dataOffset = 0;
    uint8_t flags = 0;
    uint8_t flags2 = 0;
    char name[kDevNameSize] = {};
    int32_t baseControl = 0;  // first control of its group: an axis's negative half, a POV's UP
    float value = 0.0f;       // 0..1
    int32_t intValue = 0;     // the keyboard's scan-code and character controls
    float timeInState = 0.0f;
    float rateUp = 0.0f;            // digital: ramp up per second
    float rateDown = 0.0f;          // digital: ramp down per second
    float releaseThreshold = 0.0f;  // analog: released below it
    float pressThreshold = 0.0f;    // analog: down above it
    float effectTime = 0.0f;        // actuator: time its effect has been running
    qvDevDevice* device = nullptr;

    bool IsDown() const { return flags & kDevCtrlDown; }
    bool WasPressed() const { return flags & kDevCtrlPressed; }
    bool WasReleased() const { return flags2 & kDevCtrlReleased; }
};

// A device of any kind. The operations answer for every kind; the keyboard, mouse and game controller
// fill in their own.
class qvDevDevice {
public:
    virtual ~qvDevDevice();
    // Keyboard: the index of the key control that types c in the current layout, -1 when none.
    virtual int32_t FindKeyForCharacter(char c) { return -1; }
    virtual void Suspend();
    virtual void Resume();
    // Refreshes the controls' raw state; true when the device is attached and was read.
    virtual bool Read();
    virtual bool IsReady() { return true; }
    virtual void GetProductName(char* buffer, int32_t size);
    // The system's name of the key, button or axis, UTF-8.
    virtual void GetControlDisplayName(const qvDevControl& control, char* buffer, int32_t size);
    // Force feedback: an effect kept in the device's effect table, null when none can be made.
    virtual InputEffect* CreateEffect(InputEffectKind kind, int32_t axisOffset) { return nullptr; }
    virtual void ReleaseEffect(InputEffect* effect) {}

    // The kinds' parts of creation and reading: one object of the input layer into controls, the
    // defaults of the controls once all are made, the state block into the controls' raw state,
    // and the scale of analog values.
    virtual void AddObject(const InputObject& object) {}
    virtual void SetDefaults() {}
    virtual void Decode();
    virtual float AnalogScale() const { return 1.0f; }

    int32_t FindControlIndexByKind(int32_t controlKind, int32_t n) const;
    int32_t FindControlIndexByName(const char* text) const;
    qvDevControl* FindControlByName(const char* text);
    qvDevControl* Control(int32_t index) { return index >= 0 && index < controlCount ? &controls[index] : nullptr; }
    // Every control: value 0, down, was-down, changed, pressed and released cleared.
    void ClearStates();
    // One step of the controls (ramps, hysteresis, edges, auto-repeat).
    void Step(float dt);

    bool IsAttached() const { return stateFlags & kDevAttached; }
    bool IsSuspended() const { return stateFlags & kDevSuspended; }

    int32_t kind = QV_DEV_KEYBOARD;
    int32_t subKind = QV_DEV_JOYSTICK;
    int32_t controlCount = 0;
    int32_t digitalCount = 0;
    int32_t analogCount = 0;
    int32_t actuatorCount = 0;
    uint8_t stateFlags = 0;
    int32_t firstDown = -1;
    int32_t firstPressed = -1;
    float repeatDelay = 0.0f;  // auto-repeat, off while either is 0
    float repeatPeriod = 0.0f;
    float repeatCountdown = 0.0f;
    float periodCountdown = 0.0f;
    int32_t nextControl = 0;
    qvDevControl* specialControl = nullptr;  // keyboard: the scan-code control
    qvDevControl* controls = nullptr;
    char name[kDevNameSize] = "Unamed";
    InputDevice* native = nullptr;
    uint8_t* state = nullptr;  // the last state block read
    int32_t stateSize = 0;
    qvDev* library = nullptr;
};

struct qvDevBinding {
    qvDevControl* control = nullptr;
    uint16_t invert = 0;
    uint16_t fullAxis = 0;
};

struct qvDevAction {
    int32_t type = QV_ACTION_ANY;
    int32_t combineMode = QV_COMBINE_MAX;
    uint8_t stateFlags = 0;
    float timeInState = 0.0f;
    int32_t bindingCapacity = 0;  // 0: not in use
    int32_t bindingCount = 0;
    qvDevBinding* bindings = nullptr;
    char name[kDevNameSize] = "Unamed";
    // An activation that no reader at the physics rate has taken yet. Those readers step at their own
    // rate, not the frame's: a frame may pass no step (the activated bit is gone by the next one) or
    // several (each would see the bit again).
    bool stepActivation = false;
    bool stepDeactivation = false;  // the same for a deactivation

    // Stores the binding in the first empty slot; false for a null control or a full action.
    bool AddBinding(qvDevControl* control, uint8_t invert, uint8_t fullAxis);
    void ClearBindings();
    // The bound controls' values combined by the combine mode.
    float GetValue() const;
    // The same with each raw value filtered: below low it gives 0, above high it gives high.
    float GetValueInRange(float low, float high) const;
    // Active from the bound controls' down states, and its edges.
    void Step(float dt);
    // Takes the name when it is shorter than kDevNameSize; false otherwise.
    bool SetName(const char* text);

    bool IsActive() const { return stateFlags & kDevActionActive; }
    bool WasActivated() const { return stateFlags & kDevActionActivated; }
    bool WasDeactivated() const { return stateFlags & kDevActionDeactivated; }
    // For readers at the physics rate: true once for each activation, at the first read after it.
    bool TakeStepActivation() {
        const bool taken = stepActivation;
        stepActivation = false;
        return taken;
    }
    bool TakeStepDeactivation() {
        const bool taken = stepDeactivation;
        stepDeactivation = false;
        return taken;
    }
};

// A control read as a whole axis: signed, positive half minus negative half (-1..1); unsigned, 0.5 at
// rest, 1 fully negative and 0 fully positive. A control outside an axis pair answers its own value.
// Inverted: 1 - result.
float qvDevAxisValue(const qvDevControl* control, bool isSigned, bool invert);

// A control's state as a byte in the two forms game code reads: bit 7 held and bit 4 went down this
// frame (the steadycam and showcase cameras), or bit 4 held and bit 6 went down this frame (the camera
// service).
constexpr uint8_t kDevStateBit4 = 0x10;
constexpr uint8_t kDevStateBit6 = 0x40;
constexpr uint8_t kDevStateBit7 = 0x80;
inline uint8_t qvDevStateHeld7(const qvDevControl& c) {
    return static_cast<uint8_t>((c.IsDown() ? kDevStateBit7 : 0) | (c.WasPressed() ? kDevStateBit4 : 0));
}
inline uint8_t qvDevStateHeld4(const qvDevControl& c) {
    return static_cast<uint8_t>((c.IsDown() ? kDevStateBit4 : 0) | (c.WasPressed() ? kDevStateBit6 : 0));
}

class qvDev : public qvLibrary {
public:
    qvDev();
    bool Init() override { return Initialise() == 0; }
    void Term() override;

    // Counts the devices present and the bytes their records need; lowers the mouse and keyboard
    // maxima to the devices found. Game-controller slots stay as configured: the empty ones keep room
    // for a controller plugged in later. 0 when no input system starts (nothing changes then).
    size_t EstimateArenaSize();
    // Builds the devices, the actions and the record buffer: 0 ok, 1 when no input system starts.
    int32_t Initialise();

    // Lookups walk the device table in order and stop at the first empty slot.
    qvDevDevice* FindDevice(int32_t kind, int32_t n) const;
    qvDevDevice* FindDeviceOfSubKind(int32_t kind, int32_t subKind, int32_t n) const;
    int32_t FindDeviceIndexByName(const char* text, int32_t n) const;
    qvDevDevice* DeviceAt(int32_t index) const { return index >= 0 && index < slotCount ? devices[index] : nullptr; }
    // The device's identity; zero for null or an unknown kind.
    static InputGuid GetDeviceGuid(const qvDevDevice* device);
    // How many present devices of the same kind and sub-kind come before it in the table.
    int32_t DeviceNumber(const qvDevDevice* device) const;

    void SuspendAll();
    void ReadAll();
    // Creates the game controllers plugged in since the last call in the empty controller slots;
    // answers how many were created.
    int32_t AttachNewControllers();
    // One step of every present, not suspended device, then of every action in use.
    void Update(float dt);
    void SettleActions();   // was-active := active, edges cleared
    void ReleaseActions();  // active cleared
    // The next action of the table, emptied, with a zeroed array of bindingCapacity bindings carved
    // from the block; null when the table or the block is used up.
    qvDevAction* NewAction(int32_t bindingCapacity);

    // Copy length bytes at the record cursor and advance it, only when they fit.
    bool RecordWrite(const void* bytes, uint32_t length);
    bool RecordRead(void* bytes, uint32_t length);

    // Carves size bytes (rounded up to kDevArenaAlignment) from the block, zero-filled; null when full.
    void* ArenaAlloc(size_t size);

    // Settings, written by the host before Init.
    int32_t maxMice = 0;
    int32_t maxKeyboards = 0;
    int32_t maxGameControllers = 0;
    InputBackend backend = kInputBackendSDL;
    int32_t actionCount = 0;
    int32_t bindingSlotCount = 0;  // players x actions x channels, for the host's arena size
    uint8_t* arenaBase = nullptr;
    size_t arenaSize = 0;
    uint32_t recordBufferSize = 0;
    // Called for each game controller created by AttachNewControllers.
    void (*onControllerArrived)(qvDevDevice* device) = nullptr;

    // State, filled by Init.
    InputSystem* system = nullptr;
    int32_t controllersCreated = 0;
    qvDevDevice** devices = nullptr;
    int32_t slotCount = 0;
    qvDevAction* actions = nullptr;
    int32_t actionsHandedOut = 0;
    uint8_t* recordBuffer = nullptr;
    uint32_t recordCursor = 0;
    qvMemArena arena;
    uint32_t deviceGeneration = 0;
    uint8_t* controllerRecords = nullptr;  // maxGameControllers records, created or not

private:
    void CreateMiceAndKeyboards();
    void CreateControllers();
    bool CreateControllerInSlot(int32_t slot, const InputGuid& guid);
    bool HoldsDevice(const InputGuid& guid) const;
};

extern qvDev g_qvDev;
