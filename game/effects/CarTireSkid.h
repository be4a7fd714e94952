#pragma once
// "CarTireSkid": the skid marks the cars' tyres leave. Not built yet: the manager holds its place in
// the outdoor modes' lists.

#include "frame/MngBase.h"

class CarTireSkid : public MngBase {
public:
    const char* GetName() override { return "CarTireSkid"; }
};
