#pragma once
// The physics layer's descriptor; its channel also carries the rigid-body layer's failures.

#include "qvSys/qvSysLibrary.h"

class qvPhysLibrary : public qvLibrary {
public:
    qvPhysLibrary();
    bool Init() override { return true; }
    void Term() override {}
};

extern qvPhysLibrary g_qvPhys;
