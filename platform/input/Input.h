#pragma once
// The input door: keyboards, mice, joysticks, pads and wheels, and force feedback on them.
// A system lists the devices present and opens one by its identity; a device lists its objects
// (buttons, axes, POVs) and answers its state as one block of bytes at the fixed offsets below.
// Backends: SDL2 (keyboard and mouse events, the joystick, game-controller and haptic APIs) and a
// scripted device for tests (InputScripted.h). Only the backend files include SDL.

#include <cstdint>
#include <cstring>

enum InputBackend : int32_t {
    kInputBackendSDL = 0,
    kInputBackendScripted = 1,
    kInputBackendCount = 2,
};

enum InputResult : int32_t {
    kInputOk = 0,
    kInputNotAcquired = 1,  // acquire the device, then ask again
    kInputDetached = 2,     // unplugged: no state until it returns
    kInputFailed = 3,
};

enum InputDeviceClass : int32_t {
    kInputClassMouse = 0,
    kInputClassKeyboard = 1,
    kInputClassJoystick = 2,
    kInputClassPad = 3,
    kInputClassWheel = 4,
};

// A device's identity, the same from one run to the next for the same hardware.
struct InputGuid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};
};
bool InputGuidEqual(const InputGuid& a, const InputGuid& b);
bool InputGuidIsZero(const InputGuid& guid);

constexpr int32_t kInputNameSize = 64;     // product and object names: 63 bytes of UTF-8
constexpr int32_t kInputMaxDevices = 32;   // devices a system lists at once
constexpr int32_t kInputMaxObjects = 320;  // a keyboard's 255 keys are the most objects of a device

struct InputInstance {
    InputGuid guid;
    InputDeviceClass deviceClass = kInputClassJoystick;
    char productName[kInputNameSize] = {};
};

enum InputObjectKind : int32_t {
    kInputObjectButton = 0,
    kInputObjectAxis = 1,
    kInputObjectPov = 2,
};

enum InputAxis : int32_t {
    kInputAxisX = 0,
    kInputAxisY = 1,
    kInputAxisZ = 2,
    kInputAxisRx = 3,
    kInputAxisRy = 4,
    kInputAxisRz = 5,
    kInputAxisSlider = 6,
    kInputAxisUnknown = 7,
};

struct InputObject {
    InputObjectKind kind = kInputObjectButton;
    InputAxis axis = kInputAxisUnknown;  // axes only
    int32_t number = 0;                  // button, POV or slider number; a key's scan code
    int32_t offset = 0;                  // where its value sits in the state block
    bool actuator = false;               // force feedback drives this axis
    char name[kInputNameSize] = {};      // the system's name, UTF-8
};

struct InputCaps {
    int32_t buttons = 0;  // keys for a keyboard
    int32_t axes = 0;
    int32_t povs = 0;
    bool forceFeedback = false;
    bool attached = false;
};

// Keyboard state: one byte per set-1 scan code (extended keys at 0x80 + code), bit 7 while down.
constexpr int32_t kInputKeyboardStateSize = 256;
constexpr int32_t kInputKeyCount = 256;
constexpr uint8_t kInputDown = 0x80;

// Mouse state: signed 32-bit x, y and wheel deltas since the last read (a wheel notch is 120, positive
// away from the user; y grows downwards), then one byte per button (0 left, 1 right, 2 middle).
constexpr int32_t kInputMouseX = 0;
constexpr int32_t kInputMouseY = 4;
constexpr int32_t kInputMouseWheel = 8;
constexpr int32_t kInputMouseButtons = 12;
constexpr int32_t kInputMouseButtonCount = 8;
constexpr int32_t kInputMouseStateSize = 20;
constexpr int32_t kInputWheelNotch = 120;

// Game-controller state: six axes and two sliders as signed 32-bit values in -1000..1000, four POVs
// in hundredths of a degree clockwise from up (-1 centred), then one byte per button.
constexpr int32_t kInputJoyAxes = 0;
constexpr int32_t kInputJoySliders = 24;
constexpr int32_t kInputJoyPovs = 32;
constexpr int32_t kInputJoyButtons = 48;
constexpr int32_t kInputJoyAxisCount = 8;  // X Y Z Rx Ry Rz and two sliders
constexpr int32_t kInputJoySliderCount = 2;
constexpr int32_t kInputJoyPovCount = 4;
constexpr int32_t kInputJoyButtonCount = 128;
constexpr int32_t kInputJoystickStateSize = kInputJoyButtons + kInputJoyButtonCount;
constexpr int32_t kInputMaxStateSize = kInputKeyboardStateSize;  // the largest state block
static_assert(kInputJoystickStateSize <= kInputMaxStateSize && kInputMouseStateSize <= kInputMaxStateSize);
constexpr int32_t kInputAxisRange = 1000;
constexpr int32_t kInputPovCentred = -1;

// Force feedback: magnitudes, coefficients and saturations in -10000..10000.
constexpr int32_t kInputEffectScale = 10000;

enum InputEffectKind : int32_t {
    kInputEffectConstant = 0,
    kInputEffectDamper = 1,
};

struct InputEffectParams {
    int32_t magnitude = 0;  // constant force
    int32_t positiveCoefficient = 0;  // damper
    int32_t negativeCoefficient = 0;
    int32_t positiveSaturation = 0;
    int32_t negativeSaturation = 0;
    int32_t deadBand = 0;
};

// One effect on one axis, infinite, gain full; it plays from the first start until released.
class InputEffect {
public:
    virtual ~InputEffect() = default;
    virtual void Release() = 0;  // the object is gone afterwards
    virtual bool IsPlaying() = 0;
    // Sets the parameters of the effect's kind; start also starts it.
    virtual InputResult SetParameters(const InputEffectParams& params, bool start) = 0;
};

class InputDevice {
public:
    virtual ~InputDevice() = default;
    virtual void Release() = 0;  // the object and its effects are gone afterwards
    virtual const InputInstance& GetInstance() = 0;
    virtual InputResult GetCaps(InputCaps* caps) = 0;
    // The device's objects in its own order; answers how many were written (at most capacity).
    virtual int32_t GetObjects(InputObject* out, int32_t capacity) = 0;
    // A device answers its state only while acquired.
    virtual InputResult Acquire() = 0;
    virtual InputResult Unacquire() = 0;
    // Brings the state up to date; a device that returned after an unplug is taken up again here.
    virtual InputResult Poll() = 0;
    // Writes the state block (size must be the block size of the device's class).
    virtual InputResult GetState(void* buffer, int32_t size) = 0;
    // The system's name of the object at a state offset, UTF-8; false when there is none.
    virtual bool GetObjectName(int32_t offset, char* buffer, int32_t size) = 0;
    // Null when the device has no force feedback of that kind on that axis.
    virtual InputEffect* CreateEffect(InputEffectKind kind, int32_t axisOffset) = 0;
};

class InputSystem {
public:
    virtual ~InputSystem() = default;
    virtual void Release() = 0;  // the object is gone afterwards; release its devices first
    // The devices present, the system keyboard and mouse first; answers the count (at most capacity).
    virtual int32_t GetDevices(InputInstance* out, int32_t capacity) = 0;
    // Opens the device with that identity; null when none is present (InputLastError tells why).
    virtual InputDevice* CreateDevice(const InputGuid& guid) = 0;
    // Changes whenever a device arrives or leaves.
    virtual uint32_t GetDeviceGeneration() = 0;
    // The characters the current layout types for each scan code: plain, with Shift and with AltGr
    // (0 where the key types none).
    virtual void GetLayout(uint8_t plain[kInputKeyCount], uint8_t shifted[kInputKeyCount],
                           uint8_t altGr[kInputKeyCount]) = 0;
};

// Makes the input system of a backend; null when it cannot start (InputLastError tells why).
InputSystem* InputCreateSystem(InputBackend backend);
const char* InputBackendName(InputBackend backend);
// The reason of the last failure of this layer, "" when none.
const char* InputLastError();

// The state block size of a device class.
int32_t InputStateSize(InputDeviceClass deviceClass);
// A state block with the values of a device at rest: nothing down, no motion, POVs centred.
void InputRestState(InputDeviceClass deviceClass, uint8_t* state);

// The 32-bit values of a state block, in the machine's order.
inline void InputPutInt32(uint8_t* state, int32_t offset, int32_t value) {
    memcpy(state + offset, &value, sizeof value);
}
inline int32_t InputGetInt32(const uint8_t* state, int32_t offset) {
    int32_t value;
    memcpy(&value, state + offset, sizeof value);
    return value;
}
