#pragma once
// "Service : CarDisplay": draws the cars' display models with their shared shader constants.
// Placeholder: the constant blocks and their template come with the car display; today filling
// them only marks them dirty so the next draw would upload them.

#include "frame/GService.h"

class GServiceCarDisplay : public GService {
public:
    const char* GetName() override { return "Service : CarDisplay"; }

    // Fills the shader-constant blocks from their template and marks them dirty.
    void InitMaterialConstants() { materialConstantsDirty = true; }

    bool materialConstantsDirty = false;
};

inline GServiceCarDisplay& GetCarDisplayService() {
    static GServiceCarDisplay service;
    return service;
}
