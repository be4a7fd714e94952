// Reference counts, properties, the log sink and the conversions every backend file shares.

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "rigidbody/RigidBodyLocal.h"

namespace {
// While this is null, RbLog returns before it formats anything.
RbLogSink g_logSink = nullptr;
constexpr int kLogLineSize = 512;
}  // namespace

void RbSetLogSink(RbLogSink sink) { g_logSink = sink; }

void RbLog(int level, const char* format, ...) {
    if (!g_logSink) {
        return;
    }
    char text[kLogLineSize];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The text lives on this stack frame, cut to 511 characters and a terminator, so a sink that
    // keeps it must copy it.
    g_logSink(level, text);
}

void RbObject::RemoveReference() {
    if (--references > 0) {
        return;
    }
    // Read before the destructor runs, because the member can't be used once the object is gone.
    RbArena* home = arena;
    if (!home) {
        delete this;
        return;
    }
    // An arena object gets only its destructor call, not a delete; Unpin comes last, when nothing
    // of the object is in use any more.
    this->~RbObject();
    home->Unpin();
}

// Does no range check: callers pass an index from 0 to propertyCount - 1. Index kHeldProperties is
// element 0 of the vector.
RbObject::Property& RbObject::PropertyAt(int32_t index) {
    return index < kHeldProperties ? heldProperties[index] : moreProperties[static_cast<size_t>(index - kHeldProperties)];
}

const RbObject::Property& RbObject::PropertyAt(int32_t index) const {
    return index < kHeldProperties ? heldProperties[index] : moreProperties[static_cast<size_t>(index - kHeldProperties)];
}

int32_t RbObject::FindProperty(uint32_t key) const {
    for (int32_t i = 0; i < propertyCount; ++i) {
        if (PropertyAt(i).key == key) {
            return i;
        }
    }
    return -1;
}

bool RbObject::HasProperty(uint32_t key) const { return FindProperty(key) >= 0; }

// A missing key also gives 0, so only HasProperty tells it from a stored 0.
uint64_t RbObject::GetProperty(uint32_t key) const {
    const int32_t index = FindProperty(key);
    return index >= 0 ? PropertyAt(index).value : 0;
}

// Overwriting a known key in place keeps keys unique, which FindProperty relies on when it stops
// at the first match.
void RbObject::SetProperty(uint32_t key, uint64_t value) {
    const int32_t index = FindProperty(key);
    if (index >= 0) {
        PropertyAt(index).value = value;
        return;
    }
    if (propertyCount < kHeldProperties) {
        heldProperties[propertyCount] = Property{key, value};
    } else {
        moreProperties.push_back(Property{key, value});
    }
    ++propertyCount;
}

void RbObject::RemoveProperty(uint32_t key) {
    const int32_t index = FindProperty(key);
    if (index < 0) {
        return;
    }
    // Closing the gap keeps the order but lowers every later index by one: removing index 1 of
    // three moves index 2 to 1.
    for (int32_t i = index; i + 1 < propertyCount; ++i) {
        PropertyAt(i) = PropertyAt(i + 1);
    }
    --propertyCount;
    // Tested after the decrement: a count still at or above kHeldProperties means the last entry
    // was in the vector. Going from kHeldProperties + 1 to kHeldProperties pops one; going below
    // it finds the vector already empty.
    if (propertyCount >= kHeldProperties) {
        moreProperties.pop_back();
    }
}

void RbObject::GetPropertyAt(int32_t index, uint32_t& key, uint64_t& value) const {
    if (index < 0 || index >= propertyCount) {
        key = 0;
        value = 0;
        return;
    }
    key = PropertyAt(index).key;
    value = PropertyAt(index).value;
}

// Rows of the game's matrices are the axes; Bullet's basis holds them as columns.
btTransform RbMatrixToBt(const RbMatrix& m) {
    btMatrix3x3 basis(m.m[0][0], m.m[1][0], m.m[2][0], m.m[0][1], m.m[1][1], m.m[2][1], m.m[0][2], m.m[1][2],
                      m.m[2][2]);
    return btTransform(basis, btVector3(m.m[3][0], m.m[3][1], m.m[3][2]));
}

RbMatrix RbMatrixFromBt(const btTransform& t) {
    RbMatrix m;
    const btMatrix3x3& b = t.getBasis();
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // Swapping the indices undoes the transpose in RbMatrixToBt, which ignores the fourth
            // column; here that column is filled with 0, 0, 0, 1.
            m.m[r][c] = b[c][r];
        }
        m.m[r][3] = 0.0f;
    }
    m.m[3][0] = t.getOrigin().x();
    m.m[3][1] = t.getOrigin().y();
    m.m[3][2] = t.getOrigin().z();
    m.m[3][3] = 1.0f;
    return m;
}

bool RbFinite(float value) { return std::isfinite(value); }
