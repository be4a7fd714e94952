#pragma once
// "MngLogoDisplay": the brand logos the modes show. Not built yet: the manager holds its place in the
// modes' lists.

#include "frame/MngBase.h"

class MngLogoDisplay : public MngBase {
public:
    const char* GetName() override { return "MngLogoDisplay"; }
};
