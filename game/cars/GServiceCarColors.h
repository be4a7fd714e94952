#pragma once
// "GServiceCarColors": the car colour and rim tables of the car display.
// Placeholder: every service operation is the base one until its subsystem is built.

#include "frame/GService.h"

class GServiceCarColors : public GService {
public:
    const char* GetName() override { return "GServiceCarColors"; }
};

inline GServiceCarColors& GetCarColorsService() {
    static GServiceCarColors service;
    return service;
}
