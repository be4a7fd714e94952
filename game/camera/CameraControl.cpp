/*
 * Holds the one CameraControl that callers share, built on first use.
 */
#include "camera/CameraControl.h"

CameraControl& GetCameraControl() {
    static CameraControl control;
    return control;
}
