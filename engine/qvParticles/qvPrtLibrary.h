#pragma once
// The particle library's descriptor, "qvParticles" 0.9.5: Init marks it initialised and turns its log on
// when no channel was given; Term clears both.

#include "qvSys/qvSysLibrary.h"

class qvPrtLibrary : public qvLibrary {
public:
    qvPrtLibrary();
    bool Init() override;
    void Term() override;
};

extern qvPrtLibrary g_qvParticles;
