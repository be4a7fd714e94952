#pragma once
// The police manager's claim on the screen commands that open the map ("goma", "gogp", "goed") in
// FREE RIDE and TestCar. Until the police run it takes none; the commands offered are counted.

#include <cstdint>

class AiCopMng {
public:
    bool TakeCommand(const char* command) {
        ++offered;
        return false;
    }
    int32_t offered = 0;
};

inline AiCopMng& GetAiCopMng() {
    static AiCopMng manager;
    return manager;
}
