#pragma once
// "GSIntroPool": one large memory block game modes borrow as scratch memory.
// Placeholder: every service operation is the base one until its subsystem is built.

#include "frame/GService.h"

class GSIntroPool : public GService {
public:
    const char* GetName() override { return "GSIntroPool"; }
};

inline GSIntroPool& GetIntroPoolService() {
    static GSIntroPool service;
    return service;
}
