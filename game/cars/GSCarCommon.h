#pragma once
// "GSCarCommon": data shared by every car: banks, wheels, common sounds.
// Placeholder: every service operation is the base one until its subsystem is built.

#include "frame/GService.h"

class GSCarCommon : public GService {
public:
    const char* GetName() override { return "GSCarCommon"; }
};

inline GSCarCommon& GetCarCommonService() {
    static GSCarCommon service;
    return service;
}
