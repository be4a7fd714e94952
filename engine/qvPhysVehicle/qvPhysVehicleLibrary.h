#pragma once
// The vehicle model's descriptor and log channel.

#include "qvSys/qvSysLibrary.h"

class qvPhysVehicleLibrary : public qvLibrary {
public:
    qvPhysVehicleLibrary();
    bool Init() override { return true; }
    void Term() override {}
};

extern qvPhysVehicleLibrary g_qvPhysVehicle;
