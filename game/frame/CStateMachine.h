#pragma once
// The base of every object that runs as a machine of numbered states: the game mechanics of a challenge
// and its components, the lobby's and the drive-in's embedded machines, the avatar seated in the
// player's car. It keeps the current, previous and requested states and the game-clock time at which
// the current state was entered, and hands three events to the derived class's one handler,
// StateProcess: OnInit when a state is entered, OnTerm when it is left, OnStep when the derived class
// steps it. States are the derived class's own integers; -1 is none.
// Main thread only.

#include <cstdint>

constexpr int32_t kStateNone = -1;

// Events of StateProcess (the third argument).
constexpr uint32_t kStateOnInit = 0xC0C0;  // sent by SetState to the state entered; argument 0
constexpr uint32_t kStateOnStep = 0xC0C1;  // sent by the derived class; the argument is the sender's
constexpr uint32_t kStateOnTerm = 0xC0C2;  // sent by SetState to the state left; argument 0

// The one command the base handles: re-enter the current state.
constexpr uint32_t kStateCommandReenter = 2;

class CStateMachine {
public:
    CStateMachine() = default;
    CStateMachine(const CStateMachine&) = delete;
    CStateMachine& operator=(const CStateMachine&) = delete;

    // Process(0, command, data).
    virtual void Update(uint32_t command, uintptr_t data);
    // Command 2 re-enters the current state and answers true; any other answers false and changes nothing.
    virtual bool Process(uintptr_t sender, uint32_t command, uintptr_t data);
    // The derived class's handler; the base handles nothing.
    virtual bool StateProcess(int32_t state, uintptr_t argument, uint32_t event);
    // Records the request, sends OnTerm to the state left (none when idle), takes the new state with the
    // game clock as its entry time, then sends OnInit to it (none for -1). Always true; the handlers'
    // answers are not used. A handler that calls SetState nests: the outer call has already written
    // every field.
    virtual bool SetState(int32_t next);

    int32_t GetState() const { return currentState; }
    int32_t GetPreviousState() const { return previousState; }
    int32_t GetRequestedState() const { return requestedState; }
    float GetEntryTime() const { return entryTime; }
    // The game clock less the entry time.
    float GetTimeInState() const;

protected:
    // Owners delete the machines they hold only through their own derived classes; those that delete
    // through a base pointer (components, mechanics) declare a virtual destructor.
    ~CStateMachine() = default;

    int32_t currentState = kStateNone;
    int32_t previousState = kStateNone;
    int32_t requestedState = kStateNone;
    float entryTime = 0.0f;  // seconds of the game clock
};
