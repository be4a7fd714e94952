#pragma once
// Key controllers: typed tracks of keys, each a time and a value, in six kinds named by the type text
// written into the animation files. Times ascend; the value array holds one record per key. Both
// arrays grow through the animation allocator. Controllers are made by the Create functions and
// given back with Delete, never with new and delete.
//
// XML form: an element with the attributes "type" and "nb_keys" and one "Key" child per key, holding
// "Time" and the kind's value elements.

#include <cstddef>
#include <cstdint>

#include "qvMath/qvMathTypes.h"
#include "qvMemMaster/qvDynArray.h"
#include "xmldoc/XmlDoc.h"

constexpr int kAnimElementName = 128;  // the name of the element a controller was read from
constexpr int kAnimMsgText = 256;      // a message with its zero
constexpr int kAnimBoneName = 64;      // an effect's bone with its zero
constexpr int kAnimFollowText = 4;     // an effect's follow text with its zero
constexpr float kAnimUnsetLength = -1.0f;  // an effect length or age that was never given

extern const char kAnimTypeFloat[];   // "ctrl.float"
extern const char kAnimTypeInt[];     // "ctrl.int"
extern const char kAnimTypeVector3[]; // "ctrl.vector3"
extern const char kAnimTypeQuat[];    // "ctrl.quat"
extern const char kAnimTypeMsg[];     // "ctrl.msg"
extern const char kAnimTypeFx[];      // "ctrl.fx"

// A timed message; new records are zeroed.
struct qvAnimMsgValue {
    char text[kAnimMsgText];
    int32_t length;  // with the terminator; 0 when no text was read
    uint8_t zero;
    float duration;
};

// A timed effect attached to a bone.
struct qvAnimFxValue {
    int32_t kind;
    float withAge;
    uint64_t id;
    char bone[kAnimBoneName];
    qvMathMatrix offset;
    char follow[kAnimFollowText];
    uint8_t noOffset;    // 1: the offset matrix is not used and not written
    uint8_t followOnce;
    float length;
};

// The defaults of a new effect record: kind 1, no age, id 0, no bone, identity offset, no offset.
void qvAnimFxValueReset(qvAnimFxValue& value);

class qvAnimQuatController;
class qvAnimVector3Controller;
class qvAnimFloatController;
class qvAnimIntController;
class qvAnimMsgController;
class qvAnimFxController;

class qvAnimController {
public:
    // Each returns null (logged) when the allocator has no block.
    static qvAnimFloatController* CreateFloat();
    static qvAnimIntController* CreateInt();
    static qvAnimVector3Controller* CreateVector3();
    static qvAnimQuatController* CreateQuat();
    static qvAnimMsgController* CreateMsg();
    static qvAnimFxController* CreateFx();
    // Clears the keys and gives the block back to the allocator that made it; accepts null.
    static void Delete(qvAnimController* controller);

    virtual void ClearKeys();
    // Writes the controller onto `node`, or onto a new child of that name when `name` is given.
    virtual bool WriteXml(XmlNode* node, const char* name);
    // Replaces the keys by those of the element.
    virtual bool ReadXml(XmlNode* element);
    virtual bool WriteValue(int index, XmlNode* key) const = 0;
    // Grows the value array to hold the index when needed, then reads that key's value.
    virtual bool ReadValue(XmlNode* key, int index) = 0;

    const char* GetTypeName() const { return typeName; }
    const char* GetElementName() const { return elementName; }
    int GetKeyCount() const { return times.count; }
    const float* GetTimes() const { return static_cast<const float*>(times.data); }

    uint8_t flag = 0;
    char elementName[kAnimElementName] = {};
    const char* typeName;
    qvDynArray times;   // float
    qvDynArray values;  // the kind's value records

protected:
    qvAnimController(const char* type, size_t valueSize) : typeName(type), valueSize(valueSize) {}
    virtual ~qvAnimController() = default;
    virtual void InitValue(void* record) const = 0;
    // Makes key `index` exist in the value array, new records initialised; false when out of memory.
    bool GrowValues(int index);
    bool AppendTime(float time);

    size_t valueSize;
};

// The value array typed; AddKey appends a key after the last.
template <typename Value>
class qvAnimKeyController : public qvAnimController {
public:
    Value& GetValue(int index) { return static_cast<Value*>(values.data)[index]; }
    const Value& GetValue(int index) const { return static_cast<const Value*>(values.data)[index]; }
    bool AddKey(float time, const Value& value) {
        const int index = times.count;
        if (!AppendTime(time) || !GrowValues(index)) {
            times.count = index;
            return false;
        }
        GetValue(index) = value;
        return true;
    }

protected:
    explicit qvAnimKeyController(const char* type) : qvAnimController(type, sizeof(Value)) {}
};

class qvAnimFloatController : public qvAnimKeyController<float> {
public:
    qvAnimFloatController() : qvAnimKeyController(kAnimTypeFloat) {}
    bool WriteValue(int index, XmlNode* key) const override;
    bool ReadValue(XmlNode* key, int index) override;

protected:
    void InitValue(void* record) const override { *static_cast<float*>(record) = 0.0f; }
};

class qvAnimIntController : public qvAnimKeyController<int32_t> {
public:
    qvAnimIntController() : qvAnimKeyController(kAnimTypeInt) {}
    bool WriteValue(int index, XmlNode* key) const override;
    bool ReadValue(XmlNode* key, int index) override;

protected:
    void InitValue(void* record) const override { *static_cast<int32_t*>(record) = 0; }
};

class qvAnimVector3Controller : public qvAnimKeyController<qvVec3> {
public:
    qvAnimVector3Controller() : qvAnimKeyController(kAnimTypeVector3) {}
    bool WriteValue(int index, XmlNode* key) const override;
    bool ReadValue(XmlNode* key, int index) override;

protected:
    void InitValue(void* record) const override { *static_cast<qvVec3*>(record) = qvVec3{}; }
};

class qvAnimQuatController : public qvAnimKeyController<qvMathQuat> {
public:
    qvAnimQuatController() : qvAnimKeyController(kAnimTypeQuat) {}
    bool WriteValue(int index, XmlNode* key) const override;
    bool ReadValue(XmlNode* key, int index) override;

    // The rotation at time t: the first key before it, the last key from its time on, a slerp between.
    // A track without keys answers the identity.
    qvMathQuat EvaluateQuat(float t) const;
    // Drops the keys that a slerp between the kept ones reproduces within `tolerance` (a squared
    // quaternion distance); answers the key count after the reduction.
    int ReduceQuatKeys(float tolerance);

protected:
    void InitValue(void* record) const override { *static_cast<qvMathQuat*>(record) = qvMathQuat{}; }
};

class qvAnimMsgController : public qvAnimKeyController<qvAnimMsgValue> {
public:
    qvAnimMsgController() : qvAnimKeyController(kAnimTypeMsg) {}
    bool WriteValue(int index, XmlNode* key) const override;
    bool ReadValue(XmlNode* key, int index) override;

protected:
    void InitValue(void* record) const override;
};

class qvAnimFxController : public qvAnimKeyController<qvAnimFxValue> {
public:
    qvAnimFxController() : qvAnimKeyController(kAnimTypeFx) {}
    bool WriteValue(int index, XmlNode* key) const override;
    bool ReadValue(XmlNode* key, int index) override;

protected:
    void InitValue(void* record) const override { qvAnimFxValueReset(*static_cast<qvAnimFxValue*>(record)); }
};

// Squared distance of two rotations, b taken on a's side (q and -q are one rotation).
float qvAnimQuatDistanceSq(const qvMathQuat& a, const qvMathQuat& b);
// The interval i (0 .. count - 2) with times[i] <= t < times[i + 1], clamped at both ends; 0 for
// fewer than two keys.
int qvAnimFindKey(const float* times, int count, float t);
