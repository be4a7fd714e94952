/*
 * Runs state changes by calling the derived class's StateProcess before and after the state fields
 * and the entry time are updated.
 */
#include "frame/CStateMachine.h"

#include "frame/GSTimer.h"

void CStateMachine::Update(uint32_t command, uintptr_t data) { Process(0, command, data); }

bool CStateMachine::Process(uintptr_t, uint32_t command, uintptr_t) {
    if (command != kStateCommandReenter) {
        return false;
    }
    SetState(currentState);
    return true;
}

bool CStateMachine::StateProcess(int32_t, uintptr_t, uint32_t) { return false; }

bool CStateMachine::SetState(int32_t next) {
    requestedState = next;
    // OnTerm goes out before the fields change, so its handler still reads the old state as
    // current and finds the new one in requestedState.
    if (currentState != kStateNone) {
        StateProcess(currentState, 0, kStateOnTerm);
    }
    previousState = currentState;
    currentState = next;
    entryTime = GetTimer().scaledTotalTime;
    if (next != kStateNone) {
        StateProcess(next, 0, kStateOnInit);
    }
    return true;
}

float CStateMachine::GetTimeInState() const { return GetTimer().scaledTotalTime - entryTime; }
