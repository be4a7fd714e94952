// qvAnimController: the value elements of each kind's keys.

#include <cctype>
#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "qvAnim/qvAnimController.h"
#include "qvXMB/CXmlDom.h"

namespace {

const char* const kRowNames[4] = {"Row0", "Row1", "Row2", "Row3"};
constexpr int kIdText = 64;  // "0x" and 16 digits, or 20 decimal digits, with room to spare

// An element's text, empty when the element has none; false when the element is missing.
bool ReadElementText(XmlNode* key, const char* name, char* buffer, int size) {
    XmlNode* element;
    if (!CXmlDom::FindChild(key, name, &element)) {
        return false;
    }
    if (!CXmlDom::GetText(element, buffer, size)) {
        buffer[0] = '\0';
    }
    return true;
}

// A 64-bit id: hexadecimal after "0x", decimal otherwise.
bool ReadId(XmlNode* key, uint64_t& id) {
    char text[kIdText];
    if (!ReadElementText(key, "ID64", text, sizeof text)) {
        return false;
    }
    const char* digits = text;
    // strtoull would skip white space itself, but the prefix test below needs the first digit. The
    // cast keeps negative char values away from isspace.
    while (isspace(static_cast<unsigned char>(*digits))) {
        ++digits;
    }
    const bool hex = digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
    char* end = nullptr;
    // "0x1F" parses "1F" in base 16 and "31" parses in base 10, both giving 31.
    const uint64_t value = strtoull(hex ? digits + 2 : digits, &end, hex ? 16 : 10);
    // end stays at the start of the parsed text when there are no digits, so an empty text and a
    // bare "0x" both fail and leave id untouched.
    if (end == digits || (hex && end == digits + 2)) {
        return false;
    }
    id = value;
    return true;
}

bool WriteRow(XmlNode* offset, int row, const qvMathMatrix& m) {
    const float v[4] = {m[row].x, m[row].y, m[row].z, m[row].w};
    return CXmlDom::SetVector4(offset, v, kRowNames[row]);
}

// The matrix gets the row only once all four numbers were read, so a failed row keeps its old
// content.
bool ReadRow(XmlNode* offset, int row, qvMathMatrix& m) {
    float v[4];
    if (!CXmlDom::GetVector4(offset, v, XML_VECTOR_UPPER, kRowNames[row])) {
        return false;
    }
    m[row] = qvMathVec(v[0], v[1], v[2], v[3]);
    return true;
}

}  // namespace

bool qvAnimFloatController::WriteValue(int index, XmlNode* key) const { return CXmlDom::SetFloat(key, GetValue(index), "Float"); }

// GrowValues comes first because GetValue(index) refers to the slot it provides; the && keeps that
// slot from being touched when growing fails.
bool qvAnimFloatController::ReadValue(XmlNode* key, int index) {
    return GrowValues(index) && CXmlDom::GetFloat(key, GetValue(index), "Float");
}

bool qvAnimIntController::WriteValue(int index, XmlNode* key) const { return CXmlDom::SetInt(key, GetValue(index), "Int"); }

bool qvAnimIntController::ReadValue(XmlNode* key, int index) {
    return GrowValues(index) && CXmlDom::GetInt(key, GetValue(index), "Int");
}

bool qvAnimVector3Controller::WriteValue(int index, XmlNode* key) const {
    const qvVec3& value = GetValue(index);
    const float v[3] = {value.x, value.y, value.z};
    return CXmlDom::SetVector3(key, v, "Vector3");
}

// Reads into a local array first, so a missing or bad element leaves the slot as GrowValues left
// it.
bool qvAnimVector3Controller::ReadValue(XmlNode* key, int index) {
    float v[3];
    if (!GrowValues(index) || !CXmlDom::GetVector3(key, v, XML_VECTOR_UPPER, "Vector3")) {
        return false;
    }
    GetValue(index) = qvVec3{v[0], v[1], v[2]};
    return true;
}

// Components go out in x, y, z, w order, and ReadValue passes them to the constructor in the same
// order.
bool qvAnimQuatController::WriteValue(int index, XmlNode* key) const {
    const qvMathQuat& q = GetValue(index);
    const float v[4] = {q.x, q.y, q.z, q.w};
    return CXmlDom::SetVector4(key, v, "Quaternion");
}

bool qvAnimQuatController::ReadValue(XmlNode* key, int index) {
    float v[4];
    if (!GrowValues(index) || !CXmlDom::GetVector4(key, v, XML_VECTOR_UPPER, "Quaternion")) {
        return false;
    }
    GetValue(index) = qvMathQuat(v[0], v[1], v[2], v[3]);
    return true;
}

// A new record starts with empty text and with zero length and duration.
void qvAnimMsgController::InitValue(void* record) const { memset(record, 0, sizeof(qvAnimMsgValue)); }

bool qvAnimMsgController::WriteValue(int index, XmlNode* key) const {
    const qvAnimMsgValue& msg = GetValue(index);
    // The stored text may fill its array without a terminator, so a copy is cut at the last byte
    // before it is passed on as a string.
    char text[kAnimMsgText];
    memcpy(text, msg.text, sizeof text);
    text[kAnimMsgText - 1] = '\0';
    return CXmlDom::SetText(key, "Msg", text) && CXmlDom::SetFloat(key, msg.duration, "Duration");
}

bool qvAnimMsgController::ReadValue(XmlNode* key, int index) {
    if (!GrowValues(index)) {
        return false;
    }
    qvAnimMsgValue& msg = GetValue(index);
    if (ReadElementText(key, "Msg", msg.text, sizeof msg.text)) {
        // The length counts the terminator: "go" gives 3. Without a Msg element the text and
        // length stay as they were.
        msg.length = static_cast<int32_t>(strlen(msg.text)) + 1;
    }
    return CXmlDom::GetFloat(key, msg.duration, "Duration");
}

bool qvAnimFxController::WriteValue(int index, XmlNode* key) const {
    const qvAnimFxValue& fx = GetValue(index);
    if (!CXmlDom::SetUInt64(key, fx.id, true, "ID64") || !CXmlDom::SetFloat(key, fx.withAge, "WithAge")) {
        return false;
    }
    // An unset length, an empty bone name and an unused offset are left out of the key, and
    // ReadValue accepts their absence.
    if (fx.length != kAnimUnsetLength && !CXmlDom::SetFloat(key, fx.length, "Length")) {
        return false;
    }
    char bone[kAnimBoneName];
    memcpy(bone, fx.bone, sizeof bone);
    bone[kAnimBoneName - 1] = '\0';
    if (bone[0] != '\0' && !CXmlDom::SetText(key, "BoneID", bone)) {
        return false;
    }
    if (!fx.noOffset) {
        XmlNode* offset;
        if (!CXmlDom::AppendElement(key, "Offset", &offset)) {
            return false;
        }
        for (int row = 0; row < 4; ++row) {
            if (!WriteRow(offset, row, fx.offset)) {
                return false;
            }
        }
    }
    char follow[kAnimFollowText];
    memcpy(follow, fx.follow, sizeof follow);
    follow[kAnimFollowText - 1] = '\0';
    return CXmlDom::SetText(key, "Follow", follow) && CXmlDom::SetBool(key, fx.followOnce != 0, "FollowOnce");
}

bool qvAnimFxController::ReadValue(XmlNode* key, int index) {
    if (!GrowValues(index)) {
        return false;
    }
    qvAnimFxValue& fx = GetValue(index);
    // The reset must come first because an absent optional element such as BoneID writes nothing,
    // which would leave an earlier value in the slot.
    qvAnimFxValueReset(fx);
    if (!ReadId(key, fx.id) || !CXmlDom::GetFloat(key, fx.withAge, "WithAge")) {
        return false;
    }
    CXmlDom::GetFloat(key, fx.length, "Length");
    ReadElementText(key, "BoneID", fx.bone, sizeof fx.bone);
    // Follow must exist but may be empty, unlike BoneID, whose result is ignored.
    if (!ReadElementText(key, "Follow", fx.follow, sizeof fx.follow)) {
        return false;
    }
    // The presence of Offset decides noOffset. Once the element exists, all four rows must read,
    // or the whole key fails.
    XmlNode* offset;
    if (CXmlDom::FindChild(key, "Offset", &offset)) {
        for (int row = 0; row < 4; ++row) {
            if (!ReadRow(offset, row, fx.offset)) {
                return false;
            }
        }
        fx.noOffset = 0;
    } else {
        fx.noOffset = 1;
    }
    // The record holds the flag as a number, so a bool is read and turned into 1 or 0.
    bool followOnce = false;
    if (!CXmlDom::GetBool(key, followOnce, "FollowOnce")) {
        return false;
    }
    fx.followOnce = followOnce ? 1 : 0;
    return true;
}
