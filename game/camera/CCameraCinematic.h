#pragma once
// The cinematic camera ("CINEMATIC"): a passive camera whose view its driver sets through the base
// operations; it only manages its clip planes and field of view. Scene cameras derive from it.

#include <cstdint>

#include "camera/CCameraBase.h"

class CCameraCinematic : public CCameraBase {
public:
    CCameraCinematic();
    // The renderer's default planes are loaded; they are published unless the driver keeps its own.
    void Activate() override;
    // The view stays as the driver set it.
    bool Update(bool, float, int32_t) override { return true; }
    void Deactivate() override { OwnerState = 0; }
    // The current field of view taken again as a value tuned for a 16:9 screen.
    virtual void ResetFov();

    int32_t OwnerState = 0;
    bool KeepPlanes = false;
};
