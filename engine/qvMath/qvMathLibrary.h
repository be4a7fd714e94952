#pragma once
// The math library's descriptor: its log channel carries the start-up line and the few refusals.

#include "qvSys/qvSysLibrary.h"

class qvMathLibrary : public qvLibrary {
public:
    qvMathLibrary();
    bool Init() override;
    void Term() override {}
};

extern qvMathLibrary g_qvMath;
