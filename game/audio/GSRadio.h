#pragma once
// "NoName": the car radio's stations.
// Placeholder: every service operation is the base one until its subsystem is built.

#include "frame/GService.h"

class GSRadio : public GService {
public:
    const char* GetName() override { return "NoName"; }
};

inline GSRadio& GetRadioService() {
    static GSRadio service;
    return service;
}
