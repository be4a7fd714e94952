#pragma once
// The lobby's switches that other modes read: the practice run (set only by the lobby's training
// command, cleared by the lobby and by the mission mode; while it is set the run has no opponents) and
// the ranked match (set by the lobby browser for a ranked race). Main thread only.

struct LobbySwitches {
    bool practiceRun = false;
    bool rankedMatch = false;
};

inline LobbySwitches& GetLobbySwitches() {
    static LobbySwitches switches;
    return switches;
}
