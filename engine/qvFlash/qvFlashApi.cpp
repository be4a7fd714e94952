// The game's door into a movie: every call takes the "Flash" mutex, makes the handle's player current,
// works from the root clip (or the handle's clip) and puts everything back.

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "qvFlash/qvFlashLocal.h"

namespace {

// Holds the mutex and the player's current state for one API call.
class ApiScope {
public:
    // With a null player the scope only holds the mutex and changes neither the current player nor
    // a target. The clip-handle calls use it that way, because their player is not known to be
    // loaded until Valid has run under the lock.
    explicit ApiScope(qvFlashPlayer* p) : player(p) {
        qvFlashLock();
        previous = g_qvFlashCurrentPlayer;
        if (player) {
            g_qvFlashCurrentPlayer = g_qvFlashCurrentPlayerMirror = player;
            savedTarget = player->target;
            player->target = &player->root;
        }
    }
    ~ApiScope() {
        if (player) {
            player->target = savedTarget;
        }
        // Everything is put back before qvFlashUnlock, so the next thread to get the mutex finds
        // the earlier state. Restoring previous, not null, lets a call made while another player
        // is current return to that player.
        g_qvFlashCurrentPlayer = g_qvFlashCurrentPlayerMirror = previous;
        qvFlashUnlock();
    }
    ApiScope(const ApiScope&) = delete;
    ApiScope& operator=(const ApiScope&) = delete;

private:
    qvFlashPlayer* player;
    qvFlashPlayer* previous = nullptr;
    qvFlashClip* savedTarget = nullptr;
};

// The handle points at a player pointer and either can be null; a player without an image counts
// as not loaded. Callers see one null for all three cases.
qvFlashPlayer* Loaded(qvFlashHandle handle) {
    qvFlashPlayer* p = handle ? *handle : nullptr;
    return p && p->image ? p : nullptr;
}

// A missing player becomes a null root. The target calls below pass that straight to
// qvFlashFindTarget and depend on a null answer, since they dereference p once a clip is found.
qvFlashClip* Root(qvFlashPlayer* p) { return p ? &p->root : nullptr; }

// A clip handle is good while its player is loaded and its clip is the instance it was taken from.
qvFlashClip* Valid(const qvFlashClipHandle& h) {
    if (!h.clip || !h.player) {
        return nullptr;
    }
    // Only pointers are compared until h.player turns up in the loaded list. h.clip is not read
    // before that, because a handle can outlive its player; instanceId then tells the instance
    // from a later one at the same address.
    for (qvFlashPlayer* p = g_qvFlashLoadedPlayers; p; p = p->nextPlayer) {
        if (p == h.player) {
            return h.clip->attached && h.clip->instanceId == h.instanceId && h.clip->player == p ? h.clip : nullptr;
        }
    }
    return nullptr;
}

void SetVariable(qvFlashHandle handle, const char* path, qvFlashSetKind kind, float number, const char* text) {
    qvFlashPlayer* p = Loaded(handle);
    ApiScope scope(p);
    if (p) {
        qvFlashSetByPath(Root(p), path, kind, number, text);
    }
}

}  // namespace

bool qvFlashGetVariable(qvFlashHandle handle, const char* path, char (&text)[kFlashTextSize]) {
    qvFlashPlayer* p = Loaded(handle);
    ApiScope scope(p);
    // The lookup finishes before scope is destroyed, so it runs under the mutex. Without a loaded
    // player text is left as the caller passed it.
    return p && qvFlashGetTextByPath(Root(p), path, text, nullptr);
}

bool qvFlashGetVariableFloat(qvFlashHandle handle, const char* path, float* value) {
    qvFlashPlayer* p = Loaded(handle);
    ApiScope scope(p);
    float local = 0.0f;
    const bool found = p && qvFlashGetNumberByPath(Root(p), path, &local);
    // A failed lookup writes 0 as well as answering false, so no old number stays in *value. The
    // pointer may be null.
    if (value) {
        *value = found ? local : 0.0f;
    }
    return found;
}

int qvFlashGetVariableInt(qvFlashHandle handle, const char* path) {
    char text[kFlashTextSize] = {};
    if (!qvFlashGetVariable(handle, path, text)) {
        return 0;
    }
    // Parsing stops at the first character that does not belong to a decimal integer: "12.7" gives
    // 12 and "abc" gives 0. A result of 0 therefore does not tell a missing variable from a zero.
    return static_cast<int>(strtol(text, nullptr, 10));
}

void qvFlashSetVariableString(qvFlashHandle handle, const char* path, const char* text) {
    SetVariable(handle, path, qvFlashSetKind::Copy, 0.0f, text);
}

void qvFlashSetVariableStringRef(qvFlashHandle handle, const char* path, const char* text) {
    SetVariable(handle, path, qvFlashSetKind::Ref, 0.0f, text);
}

void qvFlashSetVariableWritableRef(qvFlashHandle handle, const char* path, char* text) {
    SetVariable(handle, path, qvFlashSetKind::WritableRef, 0.0f, text);
}

void qvFlashSetVariableFloat(qvFlashHandle handle, const char* path, float value) {
    SetVariable(handle, path, qvFlashSetKind::Number, value, nullptr);
}

void qvFlashSetVariableInt(qvFlashHandle handle, const char* path, int value) {
    char text[kFlashTextSize];
    // As text the number keeps all its digits; as a float 16777217 would become 16777216. The
    // buffer ends with this call, so a reference kind must not be used for it.
    snprintf(text, sizeof text, "%d", value);
    SetVariable(handle, path, qvFlashSetKind::Copy, 0.0f, text);
}

void qvFlashSetVariableUInt(qvFlashHandle handle, const char* path, unsigned value) {
    char text[kFlashTextSize];
    snprintf(text, sizeof text, "%u", value);
    SetVariable(handle, path, qvFlashSetKind::Copy, 0.0f, text);
}

void qvFlashSetVariableFormat(qvFlashHandle handle, const char* path, const char* format, ...) {
    char text[kFlashTextSize] = {};
    va_list args;
    va_start(args, format);
    // Longer output is cut to kFlashTextSize - 1 characters and the terminator.
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    SetVariable(handle, path, qvFlashSetKind::Copy, 0.0f, text);
}

void qvFlashStop(qvFlashHandle handle, const char* target) {
    qvFlashPlayer* p = Loaded(handle);
    ApiScope scope(p);
    if (qvFlashClip* clip = qvFlashFindTarget(Root(p), target)) {
        qvFlashStopClip(*p, *clip);
    }
}

void qvFlashPlay(qvFlashHandle handle, const char* target) {
    qvFlashPlayer* p = Loaded(handle);
    ApiScope scope(p);
    if (qvFlashClip* clip = qvFlashFindTarget(Root(p), target)) {
        qvFlashPlayClip(*p, *clip);
    }
}

void qvFlashGotoFrame(qvFlashHandle handle, uint16_t frameIndex, const char* target, bool play) {
    qvFlashPlayer* p = Loaded(handle);
    ApiScope scope(p);
    if (qvFlashClip* clip = qvFlashFindTarget(Root(p), target)) {
        qvFlashGotoFrameIndex(*p, *clip, frameIndex);
        // Set after the jump, so play has the last word over whatever state the jump leaves.
        clip->playState = play ? kPlaying : kStopped;
    }
}

void qvFlashGotoLabel(qvFlashHandle handle, const char* label, const char* target, bool play) {
    qvFlashPlayer* p = Loaded(handle);
    ApiScope scope(p);
    if (qvFlashClip* clip = qvFlashFindTarget(Root(p), target)) {
        // A null label is looked up as an empty one. The outcome of the jump is not examined, so
        // the play state below changes even if the label is unknown.
        qvFlashGotoLabelOf(*p, *clip, label ? label : "");
        clip->playState = play ? kPlaying : kStopped;
    }
}

bool qvFlashTargetExists(qvFlashHandle handle, const char* target) {
    qvFlashPlayer* p = Loaded(handle);
    ApiScope scope(p);
    return qvFlashFindTarget(Root(p), target) != nullptr;
}

bool qvFlashGetTarget(qvFlashClipHandle* out, qvFlashHandle handle, const char* target) {
    qvFlashPlayer* p = Loaded(handle);
    ApiScope scope(p);
    qvFlashClip* clip = qvFlashFindTarget(Root(p), target);
    // The handle records the instanceId of this moment, which Valid compares on later calls. On
    // failure an empty handle replaces the old contents, and out may be null when only the answer
    // matters.
    if (out) {
        *out = clip ? qvFlashClipHandle{clip, p, clip->instanceId} : qvFlashClipHandle{};
    }
    return clip != nullptr;
}

float qvFlashClipGetProperty(const qvFlashClipHandle& h, int index) {
    ApiScope scope(nullptr);
    qvFlashClip* clip = Valid(h);
    if (!clip) {
        return 0.0f;
    }
    // ApiScope(nullptr) left the current player alone, so it is set here, once Valid has found
    // clip->player in the loaded list.
    qvFlashCurrentScope current(clip->player);
    switch (index) {
    case kFlashPropX: case kFlashPropY: case kFlashPropXScale: case kFlashPropYScale: case kFlashPropAlpha:
    case kFlashPropWidth: case kFlashPropHeight: case kFlashPropRotation: case kFlashPropScreenX:
    case kFlashPropScreenY: case kFlashPropRed: case kFlashPropGreen: case kFlashPropBlue:
        return qvFlashClipGetPropertyOf(*clip, index);
    default: return 0.0f;
    }
}

int qvFlashClipGetFrameProperty(const qvFlashClipHandle& h, int index) {
    ApiScope scope(nullptr);
    qvFlashClip* clip = Valid(h);
    return clip ? qvFlashClipGetFramePropertyOf(*clip, index) : 0;
}

void qvFlashClipGetRect(const qvFlashClipHandle& h, int index, qvFlashRect* rect) {
    ApiScope scope(nullptr);
    qvFlashClip* clip = Valid(h);
    // An outdated handle leaves rect untouched, so the caller has to give it a starting value.
    if (clip && rect) {
        qvFlashClipGetRectOf(*clip, index, *rect);
    }
}

bool qvFlashClipGetFlag(const qvFlashClipHandle& h, int index) {
    ApiScope scope(nullptr);
    qvFlashClip* clip = Valid(h);
    if (!clip) {
        return false;
    }
    char text[kFlashTextSize];
    qvFlashClipGetTextOf(*clip, index, text);
    // Only the first character counts: "1" is true, while "0" and "true" are both false.
    return text[0] == '1';
}

void qvFlashClipSetFlag(const qvFlashClipHandle& h, int index, bool flag) {
    ApiScope scope(nullptr);
    if (qvFlashClip* clip = Valid(h)) {
        qvFlashClipSetFlagOf(*clip, index, flag);
    }
}

void qvFlashClipSetProperty(const qvFlashClipHandle& h, int index, float value) {
    ApiScope scope(nullptr);
    if (qvFlashClip* clip = Valid(h)) {
        qvFlashClipSetPropertyOf(*clip, index, value);
    }
}

void qvFlashClipSetVariableInt(const qvFlashClipHandle& h, const char* path, int value) {
    ApiScope scope(nullptr);
    if (qvFlashClip* clip = Valid(h)) {
        char text[kFlashTextSize];
        snprintf(text, sizeof text, "%d", value);
        // The path is resolved from the handle's clip, where qvFlashSetVariableInt starts at the
        // root.
        qvFlashSetByPath(clip, path, qvFlashSetKind::Copy, 0.0f, text);
    }
}

void qvFlashClipGotoFrame(const qvFlashClipHandle& h, int frameIndex, bool play) {
    ApiScope scope(nullptr);
    if (qvFlashClip* clip = Valid(h)) {
        // The index counts from 0 and qvFlashClipGoto is given one more: 0 becomes 1 and 4 becomes
        // 5. A negative index skips the jump, but the play state is still applied.
        if (frameIndex + 1 > 0) {
            qvFlashClipGoto(*clip, frameIndex + 1);
        }
        clip->playState = play ? kPlaying : kStopped;
    }
}

int qvFlashClipGotoLabel(const qvFlashClipHandle& h, const char* label, bool play) {
    ApiScope scope(nullptr);
    qvFlashClip* clip = Valid(h);
    if (!clip) {
        return 0;
    }
    const int32_t frame = qvFlashFindLabel(*clip, label);
    // The label's frame goes to qvFlashClipGoto as it is, without the added one of
    // qvFlashClipGotoFrame. With no match the clip keeps its frame, yet its play state still
    // changes.
    if (frame > 0) {
        qvFlashClipGoto(*clip, frame);
    }
    clip->playState = play ? kPlaying : kStopped;
    return frame;
}

uint32_t qvFlashClipGetBitmapTexture(const qvFlashClipHandle& h) {
    ApiScope scope(nullptr);
    qvFlashClip* clip = Valid(h);
    uint32_t id = 0;
    // A negative index covers both an outdated handle and a clip without a bitmap, so the next
    // line dereferences clip only when it is valid.
    const int32_t bitmap = clip ? qvFlashFirstBitmap(*clip, id) : -1;
    return bitmap >= 0 ? qvFlashLoad32(qvFlashRecordData(*clip->player, bitmap) + kOffBitmapTexture) : 0u;
}

bool qvFlashClipGetBitmapCharacter(const qvFlashClipHandle& h, uint32_t* characterId) {
    ApiScope scope(nullptr);
    qvFlashClip* clip = Valid(h);
    uint32_t id = 0;
    if (!clip || qvFlashFirstBitmap(*clip, id) < 0) {
        return false;
    }
    if (characterId) {
        *characterId = id;
    }
    return true;
}
