#pragma once
// The display model of a motorbike: the 25 named nodes of its body and rider-view banks.

#include <cstdint>

#include "cars/VehicleDisplayModel.h"

constexpr int32_t kBikeNodeCount = 25;

class BikeDisplayModel : public DetailedDisplayModel {
public:
    BikeDisplayModel() : DetailedDisplayModel(kVehicleModelBike) { nodeCount = kBikeNodeCount; }
};
