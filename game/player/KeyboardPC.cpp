/*
 * Keeps typed UTF-16 units in a ring buffer between the window's message filter and the code that
 * pops them. The filter is a static function that gets no object, so it reaches the buffer through
 * the one shared service. Init comes before use: while capacity is 0, Push drops its input, count
 * stays 0 and Pop returns 0, and Term goes back to that state.
 */
#include "player/KeyboardPC.h"

#include <algorithm>
#include <new>

#include "frame/GSTimer.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvSys/qvSys.h"

namespace {
constexpr float kKeyboardMaxAge = 1.0f;  // seconds a typed character waits for a text field
}

KeyboardPC& GetKeyboardService() {
    static KeyboardPC service;
    return service;
}

void KeyboardPC::Reset() {
    count = 0;
    // Pop steps forward before it reads, so the read position starts one slot behind: from 127 the
    // first Pop lands on slot 0, where the first Push wrote.
    readPosition = kKeyboardCapacity - 1;
    writePosition = 0;
}

bool KeyboardPC::Init(GApplication* app) {
    capacity = kKeyboardCapacity;
    Reset();
    qvMemFree(events);  // a second Init without Term takes a fresh buffer
    void* block = qvMemAlloc(sizeof(KeyboardEvent) * kKeyboardCapacity);
    events = block ? new (block) KeyboardEvent[kKeyboardCapacity] : nullptr;
    if (!events) {
        capacity = 0;  // nothing can be kept without the buffer
    }
    g_qvSys.messageFilter = &KeyboardPC::MessageCallback;
    GService::Init(app);
    return true;
}

void KeyboardPC::Start() { Reset(); }

void KeyboardPC::Term() {
    // Another filter may have been installed since Init; that one is left in place.
    if (g_qvSys.messageFilter == &KeyboardPC::MessageCallback) {
        g_qvSys.messageFilter = nullptr;
    }
    qvMemFree(events);
    events = nullptr;
    capacity = 0;
    count = 0;
    GService::Term();
}

void KeyboardPC::Push(uint16_t character) {
    if (count >= capacity) {
        return;
    }
    events[writePosition] = {GetTimer().scaledTotalTime, character};
    ++count;
    writePosition = (writePosition + 1) % capacity;
}

uint16_t KeyboardPC::Pop() {
    if (count <= 0) {
        return 0;
    }
    readPosition = (readPosition + 1) % capacity;
    --count;
    return events[readPosition].character;
}

void KeyboardPC::Update(float dt, float t) {
    const float now = GetTimer().scaledTotalTime;
    const float low = std::max(now - kKeyboardMaxAge, 0.0f);
    while (count > 0) {
        const float time = events[(readPosition + 1) % capacity].time;
        // Characters lie in arrival order, so the first one inside the window ends the scan. A
        // time later than now, as after a timer restart, counts as stale too.
        if (time >= low && time <= now) {
            return;
        }
        Pop();
    }
}

bool KeyboardPC::MessageCallback(WindowHandle window, uint32_t message, uint64_t wparam, int64_t lparam,
                                 int64_t* result) {
    if (message != kWindowMsgChar) {
        return false;
    }
    // The window layer gives code points; the buffer holds UTF-16 units, as the text fields expect.
    KeyboardPC& keyboard = GetKeyboardService();
    constexpr uint64_t kFirstSupplementary = 0x10000;
    constexpr uint64_t kLastCodePoint = 0x10FFFF;
    if (wparam >= kFirstSupplementary && wparam <= kLastCodePoint) {
        // U+1F600 gives offset 0xF600: the high unit is 0xD800 + 0x3D = 0xD83D, the low one 0xDC00
        // + 0x200 = 0xDE00.
        const uint64_t offset = wparam - kFirstSupplementary;
        keyboard.Push(static_cast<uint16_t>(0xD800 + (offset >> 10)));
        keyboard.Push(static_cast<uint16_t>(0xDC00 + (offset & 0x3FF)));
    } else if (wparam < kFirstSupplementary) {
        keyboard.Push(static_cast<uint16_t>(wparam));
    }
    if (result) {
        *result = 0;
    }
    return true;
}
