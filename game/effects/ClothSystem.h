#pragma once
// "Service : ClothSystem": small cloth pieces simulated and drawn in the world.
// Placeholder: every service operation is the base one until its subsystem is built.

#include "frame/GService.h"

class ClothSystem : public GService {
public:
    const char* GetName() override { return "Service : ClothSystem"; }
};

inline ClothSystem& GetClothSystemService() {
    static ClothSystem service;
    return service;
}
