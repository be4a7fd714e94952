#pragma once
// "Service : Keyboard PC": characters typed into the window, handed to the text fields of the user
// interface. The window procedure pushes each character with the game time it arrived; the Flash
// text fields pop them; a character left unread for more than a second is dropped.

#include <cstdint>

#include "frame/GService.h"
#include "window/Window.h"

constexpr int32_t kKeyboardCapacity = 128;  // characters one frame can hold; more are dropped

struct KeyboardEvent {
    float time = 0.0f;    // the game time when the character arrived
    uint16_t character = 0;
};

class KeyboardPC : public GService {
public:
    const char* GetName() override { return "Service : Keyboard PC"; }
    // Takes the ring buffer from the default heap and installs the message callback; always true.
    bool Init(GApplication* app) override;
    void Start() override;                    // empties the buffer
    void Update(float dt, float t) override;  // drops stale characters
    void Term() override;

    // Empties the ring buffer (read and write positions reset).
    void Clear() { Reset(); }
    // Kept when there is room, dropped when the buffer is full.
    void Push(uint16_t character);
    // The oldest waiting character, 0 when none waits.
    uint16_t Pop();
    // The window procedure's filter: a character message is pushed and handled.
    static bool MessageCallback(WindowHandle window, uint32_t message, uint64_t wparam, int64_t lparam,
                                int64_t* result);

    int32_t capacity = 0;
    int32_t count = 0;
    int32_t readPosition = 0;   // the last slot taken
    int32_t writePosition = 0;  // the next free slot
    KeyboardEvent* events = nullptr;

private:
    void Reset();
};

KeyboardPC& GetKeyboardService();
