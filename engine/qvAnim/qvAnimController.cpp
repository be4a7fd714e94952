// qvAnimController: making and deleting controllers, the key arrays and the shared XML form.

#include "qvAnim/qvAnimController.h"

#include <cstring>
#include <new>

#include "qvAnim/qvAnimLibrary.h"
#include "qvSys/qvSysLog.h"
#include "qvXMB/CXmlDom.h"

// Controllers keep a pointer to these texts rather than a copy, and WriteXml stores them as the
// "type" attribute.
const char kAnimTypeFloat[] = "ctrl.float";
const char kAnimTypeInt[] = "ctrl.int";
const char kAnimTypeVector3[] = "ctrl.vector3";
const char kAnimTypeQuat[] = "ctrl.quat";
const char kAnimTypeMsg[] = "ctrl.msg";
const char kAnimTypeFx[] = "ctrl.fx";

namespace {

const char kErrBadKey[] = "A key has been badly processed (key collection) ! Aborting the controler parsing. !";
const char kWarnNoKeys[] = "Rotation declared but without keys in it... !";
const char kErrKeys[] = "Errors collecting controler keys !";

// Builds the object in place in an allocator block, so it must go back through
// qvAnimController::Delete; a plain delete would hand the block to the wrong heap.
template <typename Kind>
Kind* Create() {
    void* block = qvAnimGetAllocator().Alloc(sizeof(Kind));
    QV_GUARD_RET(qvAnimGetLibrary(), block != nullptr, nullptr, "qvAnimController: no block for a %zu-byte controller",
                 sizeof(Kind));
    return new (block) Kind();
}

}  // namespace

void qvAnimFxValueReset(qvAnimFxValue& value) {
    value = qvAnimFxValue{};
    value.kind = 1;
    value.withAge = kAnimUnsetLength;
    for (int i = 0; i < 4; ++i) {
        // Puts ones on the diagonal of the zeroed matrix, so the offset is an identity even while
        // noOffset says to ignore it.
        value.offset[i][i] = 1.0f;
    }
    value.noOffset = 1;
    value.length = kAnimUnsetLength;
}

qvAnimFloatController* qvAnimController::CreateFloat() { return Create<qvAnimFloatController>(); }
qvAnimIntController* qvAnimController::CreateInt() { return Create<qvAnimIntController>(); }
qvAnimVector3Controller* qvAnimController::CreateVector3() { return Create<qvAnimVector3Controller>(); }
qvAnimQuatController* qvAnimController::CreateQuat() { return Create<qvAnimQuatController>(); }
qvAnimMsgController* qvAnimController::CreateMsg() { return Create<qvAnimMsgController>(); }
qvAnimFxController* qvAnimController::CreateFx() { return Create<qvAnimFxController>(); }

void qvAnimController::Delete(qvAnimController* controller) {
    if (!controller) {
        return;
    }
    // The arrays are released while the object is still alive; its own block goes last, after the
    // destructor.
    controller->ClearKeys();
    controller->~qvAnimController();
    qvAnimGetAllocator().Free(controller);
}

void qvAnimController::ClearKeys() {
    qvDynArrayClear(times, qvAnimGetAllocator());
    qvDynArrayClear(values, qvAnimGetAllocator());
}

// With 3 records and index 5, space for 6 is reserved, records 3 to 5 get their defaults and the
// count becomes 6. On failure the count is unchanged.
bool qvAnimController::GrowValues(int index) {
    if (index < values.count) {
        return true;
    }
    if (!qvDynArrayReserve(valueSize, values, index + 1, qvAnimGetAllocator())) {
        return false;
    }
    for (int i = values.count; i <= index; ++i) {
        InitValue(static_cast<uint8_t*>(values.data) + valueSize * static_cast<size_t>(i));
    }
    values.count = index + 1;
    return true;
}

// Does not check the order; callers must append ascending times, which qvAnimFindKey relies on.
bool qvAnimController::AppendTime(float time) {
    if (!qvDynArrayReserve(sizeof(float), times, times.count + 1, qvAnimGetAllocator())) {
        return false;
    }
    static_cast<float*>(times.data)[times.count++] = time;
    return true;
}

// A failure part way returns false but leaves the nodes already added in the document.
bool qvAnimController::WriteXml(XmlNode* node, const char* name) {
    XmlNode* element = node;
    if (name && !CXmlDom::AppendElement(node, name, &element)) {
        return false;
    }
    if (!CXmlDom::SetAttribute(element, "type", typeName) || !CXmlDom::SetAttributeInt(element, "nb_keys", times.count)) {
        return false;
    }
    for (int i = 0; i < times.count; ++i) {
        XmlNode* key;
        if (!CXmlDom::AppendElement(element, "Key", &key) || !CXmlDom::SetFloat(key, GetTimes()[i], "Time") ||
            !WriteValue(i, key)) {
            return false;
        }
    }
    return true;
}

// Counts the "Key" children itself and reads neither "nb_keys" nor "type". Other children are
// skipped, and an element without keys only warns and still succeeds.
bool qvAnimController::ReadXml(XmlNode* element) {
    ClearKeys();
    if (!CXmlDom::GetNodeName(element, elementName, sizeof elementName)) {
        elementName[0] = '\0';
    }
    bool failed = false;
    for (XmlNode* key = XmlNodeFirstChild(element); key; key = XmlNodeNextSibling(key)) {
        if (!CXmlDom::IsElementNode(key) || strcmp(XmlNodeGetName(key), "Key") != 0) {
            continue;
        }
        float time = 0.0f;
        // Taken before AppendTime raises the count, so the value lands in the same slot as its
        // time.
        const int index = times.count;
        if (!CXmlDom::GetFloat(key, time, "Time") || !AppendTime(time) || !ReadValue(key, index)) {
            QV_LOG_ERR(qvAnimGetLibrary(), "%s", kErrBadKey);
            failed = true;
            break;
        }
    }
    if (failed) {
        QV_LOG_ERR(qvAnimGetLibrary(), "%s", kErrKeys);
        // Drops the keys read so far, since the last time may have no matching value.
        ClearKeys();
        return false;
    }
    if (times.count == 0) {
        QV_LOG_WARN(qvAnimGetLibrary(), "%s", kWarnNoKeys);
    }
    return true;
}

int qvAnimFindKey(const float* times, int count, float t) {
    if (!times || count < 2) {
        return 0;
    }
    int low = 0;
    // Stops at count - 2 so that the key after the answer exists.
    int high = count - 2;
    while (low < high) {
        // Rounding up guarantees progress: with low 1 and high 2, rounding down would pick 1 again
        // and loop forever. For times 0, 1, 2, 3 and t = 1.5, middle 1 raises low to 1, then
        // middle 2 lowers high to 1, and the answer is 1.
        const int middle = (low + high + 1) / 2;
        if (times[middle] <= t) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    return low;
}
