#pragma once
// "Service : Keyboard PC": characters typed into the window, handed to the text fields of the user interface.
// Placeholder: every service operation is the base one until its subsystem is built.

#include "frame/GService.h"

class KeyboardPC : public GService {
public:
    const char* GetName() override { return "Service : Keyboard PC"; }
};

inline KeyboardPC& GetKeyboardService() {
    static KeyboardPC service;
    return service;
}
