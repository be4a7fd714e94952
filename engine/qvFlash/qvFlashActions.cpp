// The action interpreter: the value stack shared by a player's clips, every action code the movies
// use, and the FSCommand route by which a movie talks to the game.

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "qvFlash/qvFlashLocal.h"
#include "qvMath/qvCRand.h"
#include "qvSys/qvSysLog.h"

namespace {

// Smallest divisor that Divide uses, so a divisor of 0 still gives a quotient: 1 / 0 becomes 1 /
// 1e-7, about 10 million.
constexpr float kMinDivisor = 1e-7f;
// These texts have static storage because they are pushed with qvFlashPushTextRef, which keeps the
// pointer, and SetVariable may then link a variable to them.
constexpr char kTrue[] = "1";
constexpr char kFalse[] = "0";
constexpr char kEmpty[] = "";
constexpr char kCommandPrefix[] = "FSCommand:";
// The sizeof counts the terminator, so 1 is taken off: 10 characters are compared and skipped.
constexpr size_t kCommandPrefixLength = sizeof kCommandPrefix - 1;
constexpr const char* kTraceTag = "FlashTrace";
constexpr const char* kTraceFunction = "flash::Actions::ActTrace";
constexpr int kTraceLine = 971;
constexpr unsigned kDebugBit = 1u << QV_LOG_DEBUG;
constexpr float kMillisecondsPerSecond = 1000.0f;

// The value 0x80 divides the codes: from there up, an action carries a 16-bit length and a
// payload, while below it the code stands alone. PayloadLength and Advance rely on this. Code 0 is
// not listed because it ends an action list.
enum : uint16_t {
    kActNextFrame = 0x04, kActPreviousFrame = 0x05, kActPlay = 0x06, kActStop = 0x07, kActAdd = 0x0A,
    kActSubtract = 0x0B, kActMultiply = 0x0C, kActDivide = 0x0D, kActEquals = 0x0E, kActLess = 0x0F,
    kActAnd = 0x10, kActOr = 0x11, kActNot = 0x12, kActStringEquals = 0x13, kActStringLength = 0x14,
    kActStringExtract = 0x15, kActPop = 0x17, kActToInteger = 0x18, kActGetVariable = 0x1C,
    kActSetVariable = 0x1D, kActSetTarget2 = 0x20, kActStringAdd = 0x21, kActGetProperty = 0x22,
    kActSetProperty = 0x23, kActCloneSprite = 0x24, kActRemoveSprite = 0x25, kActTrace = 0x26,
    kActStringLess = 0x29, kActRandom = 0x30, kActCharToAscii = 0x32, kActAsciiToChar = 0x33,
    kActGetTime = 0x34, kActGotoFrame = 0x81, kActGetURL = 0x83, kActSetTarget = 0x8B, kActGoToLabel = 0x8C,
    kActWaitForFrame2 = 0x8D, kActPush = 0x96, kActJump = 0x99, kActGetURL2 = 0x9A, kActIf = 0x9D,
    kActCall = 0x9E, kActGotoFrame2 = 0x9F,
};

using Text = char[kFlashTextSize];

// Each code is stored in 16 bits, also those below 0x80, so the stream can be read two bytes at a
// time.
uint16_t Code(const uint8_t* action) { return qvFlashLoad16(action); }
uint16_t PayloadLength(const uint8_t* action) { return Code(action) >= 0x80 ? qvFlashLoad16(action + 2) : 0; }
// Skips the 16-bit code and the 16-bit length. This holds for codes from 0x80 up; for a lower code
// the pointer would already lie in the following actions.
const uint8_t* Payload(const uint8_t* action) { return action + 4; }

// A text of the payload, or null when it is not terminated inside it.
const char* PayloadText(const uint8_t* action, uint32_t from = 0) {
    const uint32_t length = PayloadLength(action);
    // The range test comes first because the subtraction is unsigned and would wrap for a start
    // beyond the payload. It also turns away an empty payload.
    if (from >= length || !memchr(Payload(action) + from, 0, length - from)) {
        return nullptr;
    }
    return reinterpret_cast<const char*>(Payload(action) + from);
}

// Level 1 traces what the actions do; level 2 adds a line for each action code as
// qvFlashExecuteStream reaches it.
bool Tracing(const qvFlashPlayer& p, int level = 1) { return p.settings.traceLevel >= level; }

// Steps over one action and keeps two measures of the place. The pointer follows the memory
// layout: 4 bytes of head, the payload and a pad byte when its length is odd. The position, in
// which jump offsets are given, counts 1 byte for a code, 2 for a length and no pad. A Push with 5
// payload bytes moves the pointer by 10 and the position by 8.
void Advance(qvFlashActionContext& ctx) {
    const uint16_t code = Code(ctx.current);
    if (code >= 0x80) {
        const uint32_t length = PayloadLength(ctx.current);
        ctx.current += 4 + length + (length & 1u);
        ctx.position += 3 + static_cast<int32_t>(length);
    } else {
        ctx.current += 2;
        ctx.position += 1;
    }
    ++ctx.index;
}

// Finds a position by walking from the start of the list, since the pads make it impossible to
// turn a position into a pointer directly. It stops at the first action at or after the position,
// so a negative one gives the first action and one past the end gives the closing code 0, which
// ends the run.
void GotoPosition(qvFlashPlayer& p, qvFlashActionContext& ctx, int32_t position) {
    if (Tracing(p)) {
        qvFlashTrace(p, "GotoPC %d", position);
    }
    // Tells the loop in qvFlashExecuteStream that the place is already set; otherwise it would
    // step over the action just found.
    ctx.step = 0;
    ctx.current = ctx.start;
    ctx.index = 0;
    ctx.position = 0;
    while (Code(ctx.current) != 0 && ctx.position < position) {
        Advance(ctx);
    }
}

// With no values left, the top pointer does not name a value, so callers get null and must test
// for it.
qvFlashValue* Top(qvFlashValueStack& s) { return s.count > 0 ? s.top : nullptr; }

const char* Truth(bool value) { return value ? kTrue : kFalse; }

// Converting a float outside the int32_t range is undefined in C++, so such values give 0. The
// test is written as a negation so that NaN, which fails every comparison, gives 0 too. Examples:
// -2.7 gives -2, 3e9 gives 0.
int32_t ToInt(float v) {
    if (!(v > -2147483648.0f && v < 2147483648.0f)) {
        return 0;
    }
    return static_cast<int32_t>(v);
}

// Splits "path:frame" (or "frame") and resolves the path from the current target.
qvFlashClip* ResolveFrameTarget(qvFlashPlayer& p, const char* text, const char** frame) {
    // The first colon divides the text: "menu:12" gives the frame "12", and "12" alone means the
    // current target. The frame pointer points into the given text, so that text must outlive it.
    // The result is null when the path finds no clip.
    const char* colon = strchr(text, ':');
    *frame = colon ? colon + 1 : text;
    return colon ? qvFlashFindTarget(p.target, text) : p.target;
}

// Accepts digits and dots and nothing else, so "12" and "1.5" are numbers while "-3" is looked up
// as a label. An empty text counts as a number.
bool IsNumericFrame(const char* text) {
    for (; *text; ++text) {
        if (!((*text >= '0' && *text <= '9') || *text == '.')) {
            return false;
        }
    }
    return true;
}

// Hands the part after the prefix to the game's callback: "FSCommand:quit" arrives as "quit". A
// null or any other URL is ignored, which lets Dispatch pass on the result of PayloadText
// untested.
void FSCommandRoute(qvFlashPlayer& p, const char* url) {
    if (!url || strncmp(url, kCommandPrefix, kCommandPrefixLength) != 0) {
        return;
    }
    const char* command = url + kCommandPrefixLength;
    if (Tracing(p)) {
        qvFlashTrace(p, "FSCommand %s", command);
    }
    // Read once before the callback, so that the unlock and the later lock stay paired even if the
    // callback changes the setting.
    const bool lock = p.settings.lockUpdate != 0;
    if (lock) {
        qvFlashUnlock();
    }
    if (p.command) {
        p.command(command, p.commandUser);
    }
    if (lock) {
        qvFlashLock();
    }
    // Set again because other players may have run during the callback, while the lock was
    // released, and left these globals pointing at themselves.
    g_qvFlashCurrentPlayer = g_qvFlashCurrentPlayerMirror = &p;
}

// Paths are resolved from the target the list started with, not from the present one, so
// successive changes of target do not build on each other. An empty path returns to that first
// target.
void SetTarget(qvFlashPlayer& p, qvFlashActionContext& ctx, const char* path) {
    if (Tracing(p)) {
        qvFlashTrace(p, "SetTarget %s", path);
    }
    p.target = ctx.savedTarget;
    if (!path || !*path) {
        return;
    }
    if (qvFlashClip* found = qvFlashFindTarget(ctx.savedTarget, path)) {
        p.target = found;
        return;
    }
    // Until the next change of target, the actions are skipped.
    Advance(ctx);
    // The current action was stepped over first because it is itself a change of target and would
    // end this scan at once.
    for (uint16_t code = Code(ctx.current); code != 0 && code != kActSetTarget && code != kActSetTarget2;
         code = Code(ctx.current)) {
        Advance(ctx);
    }
    // The scan stopped on an action that has yet to run, so the loop must not step over it.
    ctx.step = 0;
}

// Puts the action lists of another frame into the queue of the clip found, instead of running them
// here. The clip itself does not move.
void Call(qvFlashPlayer& p, const char* text) {
    const char* frameText = nullptr;
    qvFlashClip* clip = ResolveFrameTarget(p, text, &frameText);
    if (!clip) {
        return;
    }
    // A number is cut to a whole one and then raised by 1, so "4" means frame 5. A label gives its
    // frame directly.
    const int32_t frame = IsNumericFrame(frameText) ? ToInt(std::trunc(qvFlashTextToNumber(frameText))) + 1
                                                    : qvFlashFindLabel(*clip, frameText);
    // Both are put back at the end, so that playback goes on from where it was.
    const int32_t savedCursor = clip->cursor;
    const int32_t savedFrame = clip->currentFrame;
    clip->currentFrame = frame;
    const int32_t end = p.records[clip->definition].spriteEnd;
    for (int32_t r = qvFlashFrameRecord(p, clip->definition, frame); r >= 0 && r != end; r = p.records[r].next) {
        const int kind = p.records[r].cls->GetKind();
        if (kind == kKindDoAction && !clip->gotoPending) {
            qvFlashQueueActions(*clip, r);
        } else if (kind == kKindDefineSprite) {
            // Jumps to the end of a nested sprite definition, so that the actions inside it are
            // not queued for this clip. The loop then goes on with the record after it.
            r = p.records[r].spriteEnd;
        } else if (kind == kKindEnd) {
            break;
        }
        // A negative sprite end must stop here, because the loop's own step would use it as an
        // index into the records.
        if (r < 0) {
            break;
        }
    }
    clip->cursor = savedCursor;
    clip->currentFrame = savedFrame;
}

// Replaces a path on the stack by the value it names. A path that names a clip without a variable
// gives the clip itself.
void GetVariable(qvFlashPlayer& p) {
    Text path;
    // Popped text lies in stack memory that is already given back, so it is copied before a push
    // can write over it.
    qvFlashCopyName(path, qvFlashPopText(p));
    const char* name = nullptr;
    qvFlashClip* clip = qvFlashSplitVariablePath(p.target, path, &name);
    qvFlashValueStack& s = p.stack;
    if (clip && !name) {
        if (Tracing(p)) {
            qvFlashTrace(p, "GetVar %s -> value: ptr %X", path, static_cast<unsigned>(clip->instanceId));
        }
        qvFlashPushClip(s, clip);
        return;
    }
    // The same name may exist in several clips, so the clip's instance id is part of the search.
    qvFlashVariable* v = clip ? qvFlashVarFind(p.variables, name, clip->instanceId) : nullptr;
    if (!v) {
        if (Tracing(p)) {
            qvFlashTrace(p, "GetVar %s -> (variable does not exists)", path);
        }
        // A missing variable still pushes a value, so the actions that follow find as many values
        // as they expect.
        qvFlashPushTextRef(s, kEmpty);
        return;
    }
    switch (v->type) {
    case kVarNumber:
        if (Tracing(p)) qvFlashTrace(p, "GetVar %s -> value: %0.4f", path, static_cast<double>(v->number));
        qvFlashPushNumber(s, v->number);
        break;
    case kVarTextCopy:
        if (Tracing(p)) qvFlashTrace(p, "GetVar %s -> value: '%s'", path, v->text);
        // The stack gets its own copy, so a later change to the variable does not reach a value
        // that is already pushed.
        qvFlashPushTextCopy(s, v->text);
        break;
    default:
        if (Tracing(p)) {
            qvFlashTrace(p, v->type == kVarTextRef ? "GetVar %s -> value: <linked string>"
                                                   : "GetVar %s -> value: <writable linked string>",
                         path);
        }
        qvFlashPushTextRef(s, v->ref);
        break;
    }
}

// Takes the value from the top and the path from below it, and stores the value by its kind:
// numbers as numbers, referenced texts as links, the rest as copied text. A clip becomes the empty
// text, because that is what qvFlashPopText gives for it.
void SetVariable(qvFlashPlayer& p) {
    qvFlashValueStack& s = p.stack;
    const qvFlashValue* top = Top(s);
    // The kind must be read before the pop, which takes the value away and returns no kind.
    const int32_t type = top ? top->type : kValueTextCopy;  // an empty stack gives the empty text
    // The pointer stays good after the pop, since a referenced text does not lie in the stack's
    // own memory.
    const char* reference = type == kValueTextRef ? top->text : nullptr;
    float number = 0.0f;
    Text text = {};
    if (type == kValueNumber) {
        number = qvFlashPopNumber(s);
    } else if (reference) {
        qvFlashPop(s);
    } else {
        qvFlashCopyName(text, qvFlashPopText(p));
    }
    Text path;
    qvFlashCopyName(path, qvFlashPopText(p));
    if (type == kValueNumber) {
        if (Tracing(p)) qvFlashTrace(p, "SetVariable %s = %.4f", path, static_cast<double>(number));
        qvFlashSetByPath(p.target, path, qvFlashSetKind::Number, number, nullptr);
    } else if (reference) {
        if (Tracing(p)) qvFlashTrace(p, "LinkVariable %s = <static string>", path);
        qvFlashSetByPath(p.target, path, qvFlashSetKind::Ref, 0.0f, reference);
    } else {
        if (Tracing(p)) qvFlashTrace(p, "SetVariable %s = %s", path, text);
        qvFlashSetByPath(p.target, path, qvFlashSetKind::Copy, 0.0f, text);
    }
}

// Accepts a clip or a path. The clip must be tested for first, because qvFlashPopText would turn
// it into an empty text and lose it.
qvFlashClip* PopPropertyTarget(qvFlashPlayer& p) {
    const qvFlashValue* top = Top(p.stack);
    if (top && top->type == kValueClip) {
        qvFlashClip* clip = top->clip;
        qvFlashPop(p.stack);
        return clip;
    }
    Text path;
    qvFlashCopyName(path, qvFlashPopText(p));
    return qvFlashFindTarget(p.target, path);
}

// Indexed by the property number, so the order must agree with the kFlashProp constants used in
// the tests and switches below.
const char* const kPropertyNames[] = {"_x", "_y", "_xscale", "_yscale", "_currentframe", "_totalframes", "_alpha",
                                      "_visible", "_width", "_height", "_rotation", "_target", "_framesloaded",
                                      "_name", "_droptarget", "_url", "_highquality", "_focusrect",
                                      "_soundbuftime"};
// Must equal the number of names above, as GetProperty uses it to guard the table.
constexpr int kActionPropertyCount = 19;

// Properties that GetProperty pushes as text. The three flags are among them, along with the names
// and paths.
bool IsTextProperty(int index) {
    return index == kFlashPropVisible || index == kFlashPropHighQuality || index == kFlashPropFocusRect ||
           index == kFlashPropName || index == kFlashPropTarget || index == kFlashPropDropTarget ||
           index == kFlashPropUrl;
}

bool IsFrameProperty(int index) {
    return index == kFlashPropCurrentFrame || index == kFlashPropTotalFrames || index == kFlashPropFramesLoaded;
}

void GetProperty(qvFlashPlayer& p) {
    // Adding 0.5 and cutting rounds a positive index to the nearest whole number: 3.6 gives 4 and
    // 3.4 gives 3. The index lies above the target on the stack.
    const int index = ToInt(std::trunc(qvFlashPopNumber(p.stack) + 0.5f));
    qvFlashClip* clip = PopPropertyTarget(p);
    if (!clip) {
        return;
    }
    const bool known = index >= 0 && index < kActionPropertyCount;
    // This test must come before the table of names is read. An index outside it gives the text
    // "0".
    if (!known) {
        if (Tracing(p)) qvFlashTrace(p, "GetProperty **unknown** = 0");
        qvFlashPushTextRef(p.stack, kFalse);
        return;
    }
    const char* name = kPropertyNames[index];
    if (IsTextProperty(index)) {
        Text text;
        qvFlashClipGetTextOf(*clip, index, text);
        if (Tracing(p)) {
            const bool quoted = index == kFlashPropName || index == kFlashPropTarget ||
                                index == kFlashPropDropTarget || index == kFlashPropUrl;
            qvFlashTrace(p, quoted ? "GetProperty %s = '%s'" : "GetProperty %s = %s", name, text);
        }
        qvFlashPushTextCopy(p.stack, text);
    } else if (IsFrameProperty(index)) {
        const int value = qvFlashClipGetFramePropertyOf(*clip, index);
        if (Tracing(p)) qvFlashTrace(p, "GetProperty %s = %d", name, value);
        qvFlashPushNumber(p.stack, static_cast<float>(value));
    } else {
        const float value = qvFlashClipGetPropertyOf(*clip, index);
        if (Tracing(p)) qvFlashTrace(p, "GetProperty %s = %0.2f", name, static_cast<double>(value));
        qvFlashPushNumber(p.stack, value);
    }
}

// The stack holds the value on top, then the index, then the target. All three are popped before
// the clip is tested, so a target that is not found leaves no operands behind.
void SetProperty(qvFlashPlayer& p) {
    Text value;
    qvFlashCopyName(value, qvFlashPopText(p));
    const int index = ToInt(std::trunc(qvFlashPopNumber(p.stack) + 0.5f));
    qvFlashClip* clip = PopPropertyTarget(p);
    if (!clip) {
        return;
    }
    // The name table needs no range test here, since it is read just in cases whose index is a
    // listed property. Properties without a case are ignored.
    switch (index) {
    case kFlashPropVisible: case kFlashPropHighQuality: case kFlashPropFocusRect:
        if (Tracing(p)) qvFlashTrace(p, "SetProperty %s = %s", kPropertyNames[index], value);
        // The first character decides: "1" and "1.0" set the flag, while "0", "true" and an empty
        // text clear it.
        qvFlashClipSetFlagOf(*clip, index, value[0] == '1');
        break;
    case kFlashPropName:
        if (Tracing(p)) qvFlashTrace(p, "SetProperty _name = '%s'", value);
        break;
    case kFlashPropSoundBufTime:
    case kFlashPropX: case kFlashPropY: case kFlashPropXScale: case kFlashPropYScale: case kFlashPropAlpha:
    case kFlashPropRotation: {
        const float number = qvFlashTextToNumber(value);
        if (Tracing(p)) qvFlashTrace(p, "SetProperty %s = %0.2f", kPropertyNames[index], static_cast<double>(number));
        qvFlashClipSetPropertyOf(*clip, index, number);
        break;
    }
    default:
        break;
    }
}

void RemoveSprite(qvFlashPlayer& p) {
    Text path;
    qvFlashCopyName(path, qvFlashPopText(p));
    const char* colon = strchr(path, ':');
    const char* name = colon ? colon + 1 : path;
    qvFlashClip* parent = colon ? qvFlashFindTarget(p.target, path) : p.target;
    if (!parent) {
        return;
    }
    qvFlashClip* child = qvFlashFindChild(*parent, name, strlen(name));
    // The list removes by depth, and the depth is kept in the child's entry, so a child without an
    // entry is left alone.
    if (child && child->entry) {
        qvFlashRemoveEntry(parent->list, child->entry->depth);
    }
}

// The text is popped before the channel is tested, so the stack ends up the same whether or not
// logging is on.
void Trace(qvFlashPlayer& p) {
    Text text;
    qvFlashCopyName(text, qvFlashPopText(p));
    qvLogChannel* channel = qvFlashGetLibrary().logChannel;
    if (!channel || !(channel->levelMask & kDebugBit)) {
        return;
    }
    const bool wantsBreak = channel->Log(QV_LOG_DEBUG, kTraceTag, kTraceFunction, kTraceLine, text);
    // Breaking is tied to an attached debugger, since without one a break would normally end the
    // program.
    if (wantsBreak && qvSysIsDebuggerAttached()) {
        qvSysBreak();
    }
}

// The payload is a row of values, each a type byte and its data: type 0 is a terminated text, any
// other type a 4-byte float. The 9 bytes of 0, "hi", 0, 1 and a float push "hi" and then the
// number on top of it.
void Push(qvFlashPlayer& p, const uint8_t* action) {
    const uint8_t* q = Payload(action);
    const uint8_t* end = q + PayloadLength(action);
    // A value needs its type byte and at least one more, so a single last byte is ignored. A value
    // cut off by the end of the payload stops the push, and the earlier ones stay.
    while (end - q > 1) {
        const uint8_t type = *q++;
        if (type == 0) {
            const void* terminator = memchr(q, 0, static_cast<size_t>(end - q));
            if (!terminator) {
                return;
            }
            const char* text = reinterpret_cast<const char*>(q);
            if (Tracing(p)) qvFlashTrace(p, "Push string '%s'", text);
            qvFlashPushTextCopy(p.stack, text);
            q = static_cast<const uint8_t*>(terminator) + 1;
        } else {
            if (end - q < 4) {
                return;
            }
            const float value = qvFlashLoadFloat(q);
            if (Tracing(p)) qvFlashTrace(p, "Push float %0.4f", static_cast<double>(value));
            qvFlashPushNumber(p.stack, value);
            q += 4;
        }
    }
}

// The top of the stack is the right operand: after pushing 6 and then 2, Subtract gives 4 and
// Divide gives 3.
void Arithmetic(qvFlashPlayer& p, uint16_t code) {
    float a = qvFlashPopNumber(p.stack);
    const float b = qvFlashPopNumber(p.stack);
    float r = 0.0f;
    const char* format = "";
    switch (code) {
    case kActAdd: r = b + a; format = "Add %0.2f + %0.2f = %0.2f"; break;
    case kActSubtract: r = b - a; format = "Substract %0.2f - %0.2f = %0.2f"; break;
    case kActMultiply: r = b * a; format = "Multiply %0.2f * %0.2f = %0.2f"; break;
    default:
        if (!(a > kMinDivisor)) {
            a = kMinDivisor;
        }
        r = b / a;
        format = "Divide %0.2f / %0.2f = %0.2f";
        break;
    }
    if (Tracing(p)) qvFlashTrace(p, format, static_cast<double>(b), static_cast<double>(a), static_cast<double>(r));
    qvFlashPushNumber(p.stack, r);
}

// Results are pushed as the texts "1" and "0", not as numbers; qvFlashPopNumber converts them when
// an action such as If needs a number.
void Logic(qvFlashPlayer& p, uint16_t code) {
    if (code == kActNot) {
        const float a = qvFlashPopNumber(p.stack);
        if (Tracing(p)) {
            char text[kFlashTextSize];
            qvFlashNumberToText(a, text);
            qvFlashTrace(p, "NOT %s = %s", text, Truth(a == 0.0f));
        }
        qvFlashPushTextRef(p.stack, Truth(a == 0.0f));
        return;
    }
    const float a = qvFlashPopNumber(p.stack);
    const float b = qvFlashPopNumber(p.stack);
    bool r = false;
    switch (code) {
    case kActEquals:
        r = b == a;
        if (Tracing(p)) qvFlashTrace(p, "Equality test %0.2f == %0.2f ? %s", b, a, r ? "true" : "false");
        break;
    case kActLess:
        // The value pushed first is on the left: pushing 2 and then 5 gives 2 < 5, which is true.
        r = b < a;
        if (Tracing(p)) qvFlashTrace(p, "Inequality test %0.2f < %0.2f ? %s", b, a, r ? "true" : "false");
        break;
    default: {
        const bool both = code == kActAnd;
        r = both ? (a != 0.0f && b != 0.0f) : (a != 0.0f || b != 0.0f);
        if (Tracing(p)) {
            char ta[kFlashTextSize], tb[kFlashTextSize];
            qvFlashNumberToText(a, ta);
            qvFlashNumberToText(b, tb);
            qvFlashTrace(p, both ? "AND %s && %s = %s" : "OR %s || %s = %s", tb, ta, Truth(r));
        }
        break;
    }
    }
    qvFlashPushTextRef(p.stack, Truth(r));
}

void Strings(qvFlashPlayer& p, uint16_t code) {
    Text a, b, out = {};
    switch (code) {
    case kActStringEquals: {
        qvFlashCopyName(a, qvFlashPopText(p));
        qvFlashCopyName(b, qvFlashPopText(p));
        const bool r = strcmp(b, a) == 0;
        if (Tracing(p)) qvFlashTrace(p, r ? "StrEq %s == %s ? true" : "StrEq %s == %s ? false", b, a);
        qvFlashPushTextRef(p.stack, Truth(r));
        break;
    }
    case kActStringLength: {
        // Used without a copy, because the text is no longer needed once the length is pushed.
        const char* text = qvFlashPopText(p);
        const size_t length = strlen(text);
        if (Tracing(p)) qvFlashTrace(p, "String Length of '%s' = %d", text, static_cast<int>(length));
        qvFlashPushNumber(p.stack, static_cast<float>(length));
        break;
    }
    case kActStringAdd:
        qvFlashCopyName(a, qvFlashPopText(p));
        qvFlashCopyName(b, qvFlashPopText(p));
        {
            // Room for two texts of up to kFlashTextSize - 1 characters each and one terminator,
            // so joining cannot overrun before the result goes into a Text.
            char joined[2 * kFlashTextSize];
            memcpy(joined, b, strlen(b));
            memcpy(joined + strlen(b), a, strlen(a) + 1);
            qvFlashCopyName(out, joined);
        }
        if (Tracing(p)) qvFlashTrace(p, "StrAdd '%s' + '%s' = '%s'", b, a, out);
        qvFlashPushTextCopy(p.stack, out);
        break;
    case kActStringLess: {
        qvFlashCopyName(a, qvFlashPopText(p));
        qvFlashCopyName(b, qvFlashPopText(p));
        const bool r = strcmp(a, b) < 0;
        if (Tracing(p)) qvFlashTrace(p, "StrLess '%s' < '%s' = %s", a, b, Truth(r));
        qvFlashPushTextRef(p.stack, Truth(r));
        break;
    }
    default: {  // StringExtract
        const int32_t count = ToInt(qvFlashPopNumber(p.stack));
        const int32_t index = ToInt(qvFlashPopNumber(p.stack));
        const char* text = qvFlashPopText(p);
        const int32_t length = static_cast<int32_t>(strlen(text));
        // Movies count characters from 1, and an index of 0 or less is taken as 1. For "hello"
        // with index 2 and count 3, the start is 1 and the result "ell". A start past the end or a
        // count of 0 or less leaves the empty text.
        const int32_t from = index <= 1 ? 0 : index - 1;
        if (count > 0 && from < length) {
            const int32_t take = std::min({count, length - from, static_cast<int32_t>(kFlashTextSize - 1)});
            memcpy(out, text + from, static_cast<size_t>(take));
            out[take] = '\0';
        }
        // Must come before the push, which may write over the stack memory that the popped text
        // still points to.
        if (Tracing(p)) qvFlashTrace(p, "StrExtr '%s' (%d chars from pos %d) = '%s'", text, count, index, out);
        qvFlashPushTextCopy(p.stack, out);
        break;
    }
    }
}

// An offset counts from the action after the branch, so the context steps on before the offset is
// added. A Jump at position 10 takes up 5, so an offset of -15 leads to position 0.
void Branch(qvFlashPlayer& p, qvFlashActionContext& ctx, int16_t offset) {
    const int32_t own = ctx.position;
    if (Tracing(p)) qvFlashTrace(p, "Jump to %d", own + offset);
    Advance(ctx);
    GotoPosition(p, ctx, ctx.position + offset);
}

void GotoFrame2(qvFlashPlayer& p, const uint8_t* action) {
    // The first payload byte chooses between playing and stopping; an empty payload means stop.
    const bool play = PayloadLength(action) >= 1 && Payload(action)[0] != 0;
    Text text;
    qvFlashCopyName(text, qvFlashPopText(p));
    if (Tracing(p)) qvFlashTrace(p, play ? "GotoFrame2 %s (and play)" : "GotoFrame2 %s (and stop)", text);
    qvFlashGotoFrame2(p, text, play);
}

// Runs the action at the context's place without moving on. The caller's loop does that, unless
// the action has cleared the step, as jumps do.
void Dispatch(qvFlashPlayer& p, qvFlashActionContext& ctx) {
    const uint8_t* action = ctx.current;
    const uint16_t code = Code(action);
    // The player must have a target here. The reference is taken once, so a change of target takes
    // effect from the next action.
    qvFlashClip& t = *p.target;
    qvFlashValueStack& s = p.stack;
    switch (code) {
    case kActNextFrame:
        if (Tracing(p)) qvFlashTrace(p, "NextFrame");
        qvFlashClipGoto(t, t.currentFrame + 1);
        break;
    case kActPreviousFrame:
        if (Tracing(p)) qvFlashTrace(p, "PreviousFrame");
        // Frames count from 1, so on frame 1 the action does nothing.
        if (t.currentFrame - 1 > 0) {
            qvFlashClipGoto(t, t.currentFrame - 1);
        }
        break;
    case kActPlay: qvFlashPlayClip(p, t); break;
    case kActStop: qvFlashStopClip(p, t); break;
    case kActAdd: case kActSubtract: case kActMultiply: case kActDivide: Arithmetic(p, code); break;
    case kActEquals: case kActLess: case kActAnd: case kActOr: case kActNot: Logic(p, code); break;
    case kActStringEquals: case kActStringLength: case kActStringExtract: case kActStringAdd:
    case kActStringLess: Strings(p, code); break;
    case kActPop: qvFlashPop(s); break;
    case kActToInteger: qvFlashPushNumber(s, std::trunc(qvFlashPopNumber(s))); break;
    case kActGetVariable: GetVariable(p); break;
    case kActSetVariable: SetVariable(p); break;
    case kActSetTarget2: {
        Text path;
        qvFlashCopyName(path, qvFlashPopText(p));
        if (Tracing(p)) qvFlashTrace(p, "TellTarget(%s)", path);
        SetTarget(p, ctx, path);
        break;
    }
    case kActGetProperty: GetProperty(p); break;
    case kActSetProperty: SetProperty(p); break;
    case kActCloneSprite: qvFlashPop(s); qvFlashPop(s); qvFlashPop(s); break;
    case kActRemoveSprite: RemoveSprite(p); break;
    case kActTrace: Trace(p); break;
    case kActRandom: {
        const float range = qvFlashPopNumber(s);
        qvFlashPushNumber(s, std::trunc(static_cast<float>(qvCRand()) / static_cast<float>(kCRandMax) * range));
        break;
    }
    // The cast makes the byte signed on every platform: 'A' gives 65, the byte 0xE9 gives -23 and
    // an empty text gives 0.
    case kActCharToAscii: qvFlashPushNumber(s, static_cast<float>(static_cast<int8_t>(qvFlashPopText(p)[0]))); break;
    case kActAsciiToChar: {
        const char text[2] = {static_cast<char>(ToInt(qvFlashPopNumber(s))), '\0'};
        // The text is a local array, so it has to be pushed as a copy; a reference would outlive
        // it.
        qvFlashPushTextCopy(s, text);
        break;
    }
    case kActGetTime: qvFlashPushNumber(s, qvFlashClock() * kMillisecondsPerSecond); break;
    case kActGotoFrame:
        if (PayloadLength(action) >= 2) {
            // The payload counts frames from 0 and clips count from 1, so an index of 0 goes to
            // frame 1.
            const int32_t index = qvFlashLoad16(Payload(action));
            if (Tracing(p)) qvFlashTrace(p, "GotoFrame %d (and stop)", index + 1);
            qvFlashClipGoto(t, index + 1);
            t.playState = kStopped;
        }
        break;
    case kActGetURL: FSCommandRoute(p, PayloadText(action)); break;
    case kActSetTarget:
        if (const char* path = PayloadText(action)) {
            SetTarget(p, ctx, path);
        }
        break;
    case kActGoToLabel:
        if (const char* label = PayloadText(action)) {
            qvFlashGotoLabelOf(p, t, label);
        }
        break;
    case kActWaitForFrame2:
        qvFlashPop(s);
        if (PayloadLength(action) >= 2) {
            const int16_t offset = static_cast<int16_t>(qvFlashLoad16(Payload(action)));
            if (offset > 0) {  // every frame is loaded: an offset that does not move on is passed
                GotoPosition(p, ctx, ctx.position + offset);
            }
        }
        break;
    case kActPush: Push(p, action); break;
    case kActJump:
        if (PayloadLength(action) >= 2) {
            Branch(p, ctx, static_cast<int16_t>(qvFlashLoad16(Payload(action))));
        }
        break;
    case kActGetURL2: {
        // The value above the URL is dropped, since FSCommandRoute works from the URL alone.
        qvFlashPop(s);
        Text url;
        qvFlashCopyName(url, qvFlashPopText(p));
        FSCommandRoute(p, url);
        break;
    }
    case kActIf:
        if (Tracing(p)) qvFlashTrace(p, "If");
        // The order of the tests matters: the condition is popped before the payload is checked,
        // so it leaves the stack even when the payload is too short to branch. An empty stack
        // counts as false.
        if (s.count > 0 && qvFlashPopNumber(s) != 0.0f && PayloadLength(action) >= 2) {
            Branch(p, ctx, static_cast<int16_t>(qvFlashLoad16(Payload(action))));
        }
        break;
    case kActCall: {
        Text text;
        qvFlashCopyName(text, qvFlashPopText(p));
        Call(p, text);
        break;
    }
    case kActGotoFrame2: GotoFrame2(p, action); break;
    // Other codes do nothing, and the loop steps over them by their length.
    default: break;
    }
}

}  // namespace

// Longer messages are cut to the buffer. The finished text goes on as an argument of "%s", so
// percent signs that came from a movie are not read as formats.
void qvFlashTrace(qvFlashPlayer&, const char* format, ...) {
    char text[kLogFormatBuffer];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    qvLogInfo(qvFlashGetLibrary(), "%s", text);
}

void qvFlashPushNumber(qvFlashValueStack& s, float value) {
    // Values grow downward and the bytes of copied texts grow upward, so the stack is full when
    // the two would meet. The push is then dropped and the count stays as it was.
    if (reinterpret_cast<uint8_t*>(s.top - 1) < s.textTop || s.top == nullptr) {
        return;
    }
    --s.top;
    s.top->type = kValueNumber;
    s.top->number = value;
    ++s.count;
}

void qvFlashPushTextCopy(qvFlashValueStack& s, const char* text) {
    if (!s.top) {
        return;
    }
    // Counts the terminator, so "abc" takes 4 bytes; longer texts are cut to kFlashTextSize - 1
    // characters.
    const size_t length = strnlen(text, kFlashTextSize - 1) + 1;
    if (s.textTop + length + 1 > reinterpret_cast<uint8_t*>(s.top - 1)) {
        return;
    }
    char* copy = reinterpret_cast<char*>(s.textTop);
    // The source may be a text just popped from this stack, whose bytes overlap the place written
    // here, so memcpy would not do.
    memmove(copy, text, length - 1);
    copy[length - 1] = '\0';
    s.textTop += length;
    --s.top;
    s.top->type = kValueTextCopy;
    s.top->text = copy;
    ++s.count;
}

// Keeps the pointer and uses no text bytes. The text must outlive the value on the stack and any
// variable that SetVariable links to it.
void qvFlashPushTextRef(qvFlashValueStack& s, const char* text) {
    if (!s.top || s.textTop + 1 > reinterpret_cast<uint8_t*>(s.top - 1)) {
        return;
    }
    --s.top;
    s.top->type = kValueTextRef;
    s.top->text = text;
    ++s.count;
}

void qvFlashPushClip(qvFlashValueStack& s, qvFlashClip* clip) {
    if (!s.top || reinterpret_cast<uint8_t*>(s.top - 1) < s.textTop) {
        return;
    }
    --s.top;
    s.top->type = kValueClip;
    s.top->clip = clip;
    ++s.count;
}

void qvFlashPop(qvFlashValueStack& s) {
    if (s.count <= 0) {
        return;
    }
    if (s.top->type == kValueTextCopy) {
        // Values leave in the reverse order of their pushes, so the start of this text is where
        // the free text bytes begin again. The bytes stay as they are until the next text is
        // copied in, and qvFlashPopNumber and qvFlashPopText count on that.
        s.textTop = reinterpret_cast<uint8_t*>(const_cast<char*>(s.top->text));
    }
    ++s.top;
    --s.count;
}

float qvFlashPopNumber(qvFlashValueStack& s) {
    if (s.count <= 0) {
        return 0.0f;
    }
    // Copied out first, as the pop moves the top. A text is converted after the pop, while its
    // bytes are still in place.
    const qvFlashValue v = *s.top;
    qvFlashPop(s);
    if (v.type == kValueNumber) {
        return v.number;
    }
    return v.type == kValueClip ? 0.0f : qvFlashTextToNumber(v.text);
}

// The result is on loan: a popped text holds until the next push of a copied text, and a converted
// number until its buffer comes round again. Callers that need it longer copy it. An empty stack
// or a clip gives the empty text.
const char* qvFlashPopText(qvFlashPlayer& p) {
    qvFlashValueStack& s = p.stack;
    if (s.count <= 0) {
        return kEmpty;
    }
    const qvFlashValue v = *s.top;
    qvFlashPop(s);
    if (v.type == kValueNumber) {
        // The buffers are used in turn, so several converted numbers can be in use at once; the
        // oldest is written over after kFlashNumberTexts conversions.
        char(&text)[kFlashTextSize] = p.numberTexts[p.nextNumberText];
        p.nextNumberText = (p.nextNumberText + 1) % kFlashNumberTexts;
        qvFlashNumberToText(v.number, text);
        return text;
    }
    return v.type == kValueClip ? kEmpty : v.text;
}

void qvFlashQueueActions(qvFlashClip& clip, int32_t record) {
    qvFlashPlayer& p = *clip.player;
    if (clip.actions.queueCount >= p.settings.numClipActions) {
        // The flag belongs to the player, so a movie that overflows again and again does not fill
        // the log.
        if (!p.queueOverflowLogged) {
            p.queueOverflowLogged = true;
            QV_LOG_WARN(qvFlashGetLibrary(), "qvFlashQueueActions: movie \"%s\" queued more than numClipActions (%d) "
                        "action lists in one frame; the extra lists are dropped", p.name, p.settings.numClipActions);
        }
        return;
    }
    clip.actions.queue[clip.actions.queueCount++] = record;
}

void qvFlashRunActions(qvFlashClip& clip) {
    const int32_t count = clip.actions.queueCount;
    // The live count is tested as well, so the loop ends early if an action shortens the queue.
    for (int32_t i = 0; i < count && i < clip.actions.queueCount; ++i) {
        qvFlashExecute(clip, clip.actions.queue[i]);
    }
    clip.actions.queueCount = 0;
}

void qvFlashExecute(qvFlashClip& clip, int32_t record) {
    qvFlashPlayer& p = *clip.player;
    const qvFlashRecord& r = p.records[record];
    // The record's size includes its header, so the end is measured from the record's start and
    // the actions begin after the header.
    qvFlashExecuteStream(clip, p.image + r.offset + kFlashRecordHeader, p.image + r.offset + r.size);
}

// Runs a list up to its code 0. Its place is kept in the clip's own context, where each pass
// dispatches the current action and then moves on if the step is still 1. Actions that set the
// place themselves clear the step.
void qvFlashExecuteStream(qvFlashClip& clip, const uint8_t* start, const uint8_t* end) {
    qvFlashPlayer& p = *clip.player;
    qvFlashActionContext& ctx = clip.actions;
    ctx.start = ctx.current = start;
    ctx.end = end;
    ctx.index = 0;
    ctx.position = 0;
    ctx.step = 1;
    ctx.savedTarget = p.target;
    if (Code(ctx.current) == 0) {
        return;
    }
    if (Tracing(p)) {
        qvFlashTrace(p, "Execute Actions of Sprite %X (char ID %d, instance ID %d, frame %d)",
                     static_cast<unsigned>(clip.instanceId), static_cast<int>(qvFlashLoad32(qvFlashRecordData(p, clip.definition) + 8)),
                     clip.instanceId, clip.currentFrame);
    }
    // A backward jump can make a list run forever, so the number of actions is limited. With a
    // budget of 3, three actions run and the fourth pass ends the list; the target is still put
    // back afterwards.
    int32_t budget = kFlashActionBudget;
    while (Code(ctx.current) != 0) {
        if (budget-- == 0) {
            QV_LOG_WARN(qvFlashGetLibrary(), "qvFlashExecute: an action list of movie \"%s\" ran %d actions and was ended",
                        p.name, kFlashActionBudget);
            break;
        }
        if (Tracing(p, 2)) {
            qvFlashTrace(p, " curAction is: %X (%d)", Code(ctx.current), Code(ctx.current));
        }
        Dispatch(p, ctx);
        if (ctx.step == 1) {
            Advance(ctx);
        }
        // Set back after every action, so that a jump affects just the pass in which it ran.
        ctx.step = 1;
    }
    // A change of target inside the list must not reach the lists that run after it.
    p.target = ctx.savedTarget;
    if (Tracing(p)) {
        qvFlashTrace(p, "End Execute Actions");
    }
}

void qvFlashStopClip(qvFlashPlayer& p, qvFlashClip& clip) {
    if (Tracing(p)) qvFlashTrace(p, "Stop");
    clip.playState = kStopped;
}

void qvFlashPlayClip(qvFlashPlayer& p, qvFlashClip& clip) {
    if (Tracing(p)) qvFlashTrace(p, "Play");
    clip.playState = kPlaying;
}

void qvFlashGotoFrameIndex(qvFlashPlayer& p, qvFlashClip& clip, int32_t frameIndex) {
    if (Tracing(p)) qvFlashTrace(p, "GotoFrame %d (and stop)", frameIndex + 1);
    // The index counts from 0 and the clip's frames from 1.
    qvFlashClipGoto(clip, frameIndex + 1);
}

void qvFlashGotoLabelOf(qvFlashPlayer& p, qvFlashClip& clip, const char* label) {
    if (Tracing(p)) qvFlashTrace(p, "GotoAndStop(%s)", label);
    const int32_t frame = qvFlashFindLabel(clip, label);
    // A result that is not above 0 means there is no such label. The clip then keeps its frame but
    // is stopped all the same.
    if (frame > 0) {
        qvFlashClipGoto(clip, frame);
    }
    clip.playState = kStopped;
}

// "path:frame" or "frame": a number (rounded half away from 0) or a label of the target.
void qvFlashGotoFrame2(qvFlashPlayer& p, const char* text, bool play) {
    const char* frameText = nullptr;
    qvFlashClip* clip = ResolveFrameTarget(p, text, &frameText);
    if (!clip) {
        return;
    }
    int32_t frame;
    if (IsNumericFrame(frameText)) {
        frame = ToInt(std::round(qvFlashTextToNumber(frameText)));
    } else {
        frame = qvFlashFindLabel(*clip, frameText);
    }
    // The text "0" or an unknown label leaves the frame as it is, while the play state below is
    // still set.
    if (frame > 0) {
        qvFlashClipGoto(*clip, frame);
    }
    clip->playState = play ? kPlaying : kStopped;
}
