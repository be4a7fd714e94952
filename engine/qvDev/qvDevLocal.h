#pragma once
// Private to qvDev: the three device kinds, device creation and the key-name table.

#include "qvDev/qvDev.h"

constexpr int32_t kDevReacquireTries = 2;  // a device that stays unacquired after this answers false
constexpr int32_t kDevControllerControls = kInputJoyButtonCount + 4 * kInputJoyPovCount + 2 * kInputJoyAxisCount +
                                           kInputJoyAxisCount;  // the most a game controller can have

// The name of a key by its set-1 scan code: "Unamed" for 0, "unamed" for codes without a name.
const char* qvDevKeyName(int32_t scanCode);
// Copies text into a control's or device's name when it is shorter than kDevNameSize.
void qvDevSetName(char* name, const char* text);
// Rounds a record size up to the arena's alignment.
constexpr size_t qvDevAligned(size_t size) { return (size + kDevArenaAlignment - 1) & ~(kDevArenaAlignment - 1); }

class qvDevKeyboard : public qvDevDevice {
public:
    int32_t FindKeyForCharacter(char c) override;
    void AddObject(const InputObject& object) override;
    void SetDefaults() override;
    void Decode() override;

    uint8_t layout[3][kInputKeyCount] = {};  // plain, shifted, AltGr
};

class qvDevMouse : public qvDevDevice {
public:
    bool Read() override;
    void AddObject(const InputObject& object) override;
    void SetDefaults() override;
    float AnalogScale() const override { return kDevMouseScale; }
};

class qvDevGameController : public qvDevDevice {
public:
    void AddObject(const InputObject& object) override;
    void SetDefaults() override;
    float AnalogScale() const override { return kDevControllerScale; }
    InputEffect* CreateEffect(InputEffectKind kind, int32_t axisOffset) override;
    void ReleaseEffect(InputEffect* effect) override;
    void ReleaseEffects();

    int32_t actuatorCounter = 0;  // actuators placed while the objects are enumerated
    InputEffect* effects[kDevEffectSlots] = {};
};

// The size of a device record of a kind with its state block and controls.
size_t qvDevRecordSize(int32_t kind);
size_t qvDevDeviceBytes(InputDeviceClass deviceClass, int32_t controls);
// The controls a device of the input layer makes: buttons + 4 x POVs + 2 x axes + actuators, and the
// keyboard's two special controls.
int32_t qvDevControlsOf(InputDevice* device, const InputCaps& caps);

// Opens the device with that identity on the record and builds its controls from the block; false
// (nothing held, the record left empty) when it cannot be opened or described.
bool qvDevCreate(qvDevDevice& device, qvDev& library, const InputGuid& guid);
// Gives the device back to the input layer (effects first).
void qvDevRelease(qvDevDevice& device);
