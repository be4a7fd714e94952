#pragma once
// Form controls of the settings screens (time limits, distances, weather, level, check boxes, text
// fields, choices). A control holds one integer with its range and step, names the frame label its clip
// shows, the text it displays, and reads and writes its value big-endian in a network message.
// Controls are linked: a change of one tells its master and its dependents (a check box enabling a
// field, a minimum kept below a maximum, a model list following a brand). Screens chain their controls
// in a form list.

#include <cstddef>
#include <cstdint>

class qvStore;

constexpr int32_t kFlashControlMaxDependents = 6;
constexpr int32_t kFlashControlTextSize = 64;
constexpr int32_t kFlashControlLabelCount = 21;
constexpr uint64_t kFlashControlDefaultCaption = 9080967;  // also the text of an empty choice list
constexpr uint32_t kFlashControlDefaultWord = 514;
constexpr uint32_t kFlashLinkInverted = 2;                  // bit 1 of linkFlags
constexpr int32_t kFlashControlVersion = 535;               // the form version sent by the version control
constexpr int32_t kFlashChoiceListSize = 64;
constexpr uint32_t kFlashControlAllTypes = 0xFFFF;

// Indices into the frame label table.
enum FlashControlFormat : int32_t {
    kFormatText = 0, kFormatTime = 1, kFormatLevel = 2, kFormatWeather = 8, kFormatCheckBox = 13,
    kFormatChoice = 15, kFormatLevelFree = 16, kFormatVehicle = 17, kFormatDistance = 18, kFormatInputText = 19,
};

const char* FlashControlLabel(int32_t index);  // "text" outside the table

// Writes a number as text; "%d" until the localiser installs its thousands separator.
using FlashNumberFormat = void (*)(char* out, size_t size, int32_t number);
extern FlashNumberFormat g_flashGroupedNumberFormat;
// The distance unit of the localiser; "km" and "mi" until one is installed.
extern const char* (*g_flashDistanceUnitText)(bool miles);
// The challenge editor refreshes its placed objects when an editor number changes; none by default.
extern void (*g_flashEditorRefresh)();
// The last number a version control received; the owning screen compares it with its own.
extern int32_t g_flashReceivedFormVersion;

class FlashControl {
public:
    FlashControl() = default;
    virtual ~FlashControl() = default;
    FlashControl(const FlashControl&) = delete;
    FlashControl& operator=(const FlashControl&) = delete;

    virtual const char* GetText() { return nullptr; }
    virtual const char* Increase();
    virtual const char* Decrease();
    virtual const char* GetLabel() { return FlashControlLabel(formatType); }
    virtual int32_t GetDataSize() { return 4; }
    virtual void WriteData(qvStore& out);
    virtual void ReadData(qvStore& in);
    virtual void SetValue(int32_t v, bool notify);
    virtual void SetRangeAndValue(int32_t minimum, int32_t maximum, int32_t v);
    virtual void SetRange(int32_t minimum, int32_t maximum);
    virtual void Setup(int32_t minimum, int32_t maximum, int32_t v, int32_t newStep, bool clampOnRead);
    virtual int32_t GetValue() { return value; }
    virtual void OnMasterChanged();
    virtual void OnDependentChanged(FlashControl* dependent) {}
    virtual bool AddTo(struct FlashForm& form) { return true; }

    void NotifyMaster();
    void NotifyDependents();
    bool IsInverted() const { return (linkFlags & kFlashLinkInverted) != 0; }

    int32_t value = 0, min = 0, max = 0;
    bool clamp = true;
    int32_t step = 1;
    int32_t formatType = kFormatText;
    bool enabled = true;
    bool vehicleEnabled = true;
    int32_t editState = 0;
    FlashControl* master = nullptr;
    FlashControl* dependents[kFlashControlMaxDependents] = {};
    int32_t dependentCount = 0;
    uint32_t linkFlags = 0;
    int32_t groupId = 0;
    int32_t id = 0;
    uint64_t captionTextId = kFlashControlDefaultCaption;
    uint32_t word0 = 0, word1 = kFlashControlDefaultWord;  // word1: the tag stored beside the value
    // Where the challenge editor shows the control: its page (0 none), its bit in a page's show mask
    // and the challenge types it is shown for (bit 1 solo, bit 2 multi, bit 3 club).
    int32_t page = 0;
    uint32_t showMask = 0;
    uint32_t typeBits = kFlashControlAllTypes;
    FlashControl* next = nullptr;
    char text[kFlashControlTextSize] = {};
};

// The controls of one form, chained through next.
struct FlashForm {
    FlashControl* first = nullptr;
    FlashControl* last = nullptr;
    int32_t count = 0;
};
void AddToForm(FlashForm& form, FlashControl* control);
FlashControl* FindControl(const FlashForm& form, int32_t id);
void ClearForm(FlashForm& form);

// What a screen does when the player validates a control: check boxes and text fields flip and answer 1,
// other controls toggle editState between 1 and 2 and answer it.
int32_t ActivateControl(FlashControl& control);
// Refused without a dependent or when the master has six; true when the dependent was appended.
bool LinkControls(FlashControl* master, FlashControl* dependent, bool inverted);

class FlashControlTime : public FlashControl {
public:
    FlashControlTime();
    const char* GetText() override;
    void OnMasterChanged() override;
    void OnDependentChanged(FlashControl* dependent) override;
};

class FlashControlDistance : public FlashControl {
public:
    FlashControlDistance();  // the default follows the unit setting
    const char* GetText() override;
    void OnMasterChanged() override;
    void OnDependentChanged(FlashControl* dependent) override;
};

// Controls whose frame label follows their value.
class FlashControlByValue : public FlashControl {
public:
    FlashControlByValue(int32_t format, int32_t minimum, int32_t maximum, int32_t v);
    const char* GetLabel() override { return FlashControlLabel(formatType + value); }
};

class FlashControlWeather : public FlashControlByValue {
public:
    FlashControlWeather() : FlashControlByValue(kFormatWeather, 0, 4, 1) {}
};

class FlashControlCheckBox : public FlashControlByValue {
public:
    FlashControlCheckBox() : FlashControlByValue(kFormatCheckBox, 0, 1, 0) {}
};

class FlashControlLevel : public FlashControl {
public:
    FlashControlLevel();
    const char* GetLabel() override;
};

class FlashControlInputText : public FlashControlByValue {
public:
    FlashControlInputText() : FlashControlByValue(kFormatInputText, 0, 1, 0) {}
    int32_t GetDataSize() override { return kFlashControlTextSize; }
    void WriteData(qvStore& out) override;
    void ReadData(qvStore& in) override;
    char data[kFlashControlTextSize] = {};
};

class FlashControlNumber : public FlashControl {
public:
    FlashControlNumber();
    const char* GetText() override;
};

class FlashControlInt : public FlashControl {
public:
    FlashControlInt(int32_t minimum, int32_t maximum, int32_t v);
    const char* GetText() override;
    bool grouping = false;  // thousands separators
};

class FlashControlBool : public FlashControlInt {
public:
    FlashControlBool() : FlashControlInt(0, 1, 0) {}
};

class FlashControlEditorInt : public FlashControlInt {
public:
    using FlashControlInt::FlashControlInt;
    const char* Increase() override;
    const char* Decrease() override;
};

// 0 is none, n the n-th car of the player's garage that has a value; Increase stops at the garage's count.
constexpr int32_t kFlashCarNameSize = 128;
constexpr int32_t kFlashGarageCarMax = 640;  // the places a garage keeps
class FlashControlGarageCar : public FlashControl {
public:
    FlashControlGarageCar() {
        formatType = kFormatChoice;
        max = kFlashGarageCarMax;
    }
    const char* GetText() override;
    const char* Increase() override;
    char name[kFlashCarNameSize] = {};
};

class FlashControlVersion : public FlashControl {
public:
    void WriteData(qvStore& out) override;
    void ReadData(qvStore& in) override;
};

class FlashControlPosition : public FlashControl {
public:
    int32_t GetDataSize() override { return 16; }
    void WriteData(qvStore& out) override;
    void ReadData(qvStore& in) override;
    float position[4] = {-989898.0f, -989898.0f, -989898.0f, -1.0f};
};

// An index into a list of database text ids.
class FlashControlChoice : public FlashControl {
public:
    FlashControlChoice() { formatType = kFormatChoice; }
    const char* GetText() override;
    int32_t GetDataSize() override { return 8; }
    void WriteData(qvStore& out) override;
    void ReadData(qvStore& in) override;  // selects the received id; an unknown one keeps the choice
    // SetRangeAndValue, then copies the list of max + 1 ids (at most 64); true when a list was given.
    virtual bool SetList(int32_t minimum, int32_t maximum, int32_t v, const uint64_t* list);
    uint64_t SelectedId() const;
    uint64_t list[kFlashChoiceListSize] = {};
    int32_t listCount = 0;
    int32_t textTable = 0;  // the database table whose texts the ids name (the menus by default)
};

// An index into a database table's string list; -1 is none.
class FlashControlTableChoice : public FlashControl {
public:
    explicit FlashControlTableChoice(int32_t tableIndex);
    const char* GetText() override;
    int32_t GetDataSize() override { return 8; }
    void WriteData(qvStore& out) override;
    void ReadData(qvStore& in) override;  // an id selects its index, 0 selects none
    uint64_t SelectedId() const;
    int32_t table = 0;
};

// Six linked choices (brand, brand's model, model, scale, class filter, class) registered together.
constexpr int32_t kVehicleChoiceCount = 6;
constexpr uint32_t kVehicleChoiceCodes[kVehicleChoiceCount] = {0x56427261, 0x5642724D, 0x564D6F64,
                                                              0x56536361, 0x56536366, 0x56536374};
constexpr uint64_t kVehicleChoiceCaptions[kVehicleChoiceCount] = {5781797, 5781797, 5881797,
                                                                 5981797, 6191797, 6291797};
constexpr int32_t kVehicleListSize = 7;  // ids a vehicle choice offers
enum VehicleChoice : int32_t {
    kVehicleBrand = 0,       // the brands of the vehicle table
    kVehicleGarageBrand = 1, // the brands of the cars in the player's garage
    kVehicleModel = 2,       // the models of the garage brand's cars in the garage
    kVehicleScale = 3,       // the classes of the vehicle table
    kVehicleClassFilter = 4,
    kVehicleClassModel = 5,  // the models of the filtered class
};
class FlashControlVehicleGroup;
// A choice of the group: a change of the choice it follows refills its list.
class FlashControlVehicleChoice : public FlashControlChoice {
public:
    void OnMasterChanged() override;
    FlashControlVehicleGroup* group = nullptr;
    int32_t index = 0;
};
class FlashControlVehicleGroup : public FlashControl {
public:
    FlashControlVehicleGroup();
    bool AddTo(FlashForm& form) override;  // registers, links and fills the six choices
    // The list of one choice from the vehicle table and the player's garage; an empty list shows 9080967.
    void FillList(int32_t index);
    bool useCodes = false;                 // ids are the four-character codes instead of groupId + n
    FlashControlVehicleChoice choices[kVehicleChoiceCount];
};

// Bound values: an outside integer or block of 16 integers with the data operations of a control.
class BoundInt {
public:
    explicit BoundInt(int32_t* target) : bound(target) {}
    virtual ~BoundInt() = default;
    virtual void WriteData(qvStore& out);
    virtual void ReadData(qvStore& in);
    virtual int32_t GetDataSize() { return 4; }
    int32_t* bound;
};

constexpr int32_t kBoundBlockWords = 16;
class BoundBlock {
public:
    explicit BoundBlock(int32_t* target) : bound(target) {}
    virtual ~BoundBlock() = default;
    virtual void WriteData(qvStore& out);
    virtual void ReadData(qvStore& in);
    virtual int32_t GetDataSize() { return kBoundBlockWords * 4; }
    int32_t* bound;  // 16 integers
};
