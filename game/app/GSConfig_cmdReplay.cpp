// Replay camera commands of the replay script: replay recording and the automatic replay cameras.
// Every command stores its values into the replay records; the physics service and the replay
// cameras read them when they run.

#include "app/GSConfigCommands.h"
#include "app/GSConfig_cmdFieldLocal.h"
#include "camera/ReplayCameraSettings.h"
#include "physics/ReplayRecordConfig.h"

namespace {

// The handlers and the field addresses in the table below both go through here, so every camera
// command writes to the one global record.
ReplayCameraSettings& Camera() { return g_replayCameraSettings; }

// Argument 2 is the buffer size, 3 to 5 are the three strides and 6 is the world value. The values
// are stored exactly as the script gives them.
void RecordConfig(void*, qvScriptArgs& args) {
    ReplayRecordConfig& record = g_replayRecordConfig;
    record.bufferSize = args[2].intValue;
    for (int i = 0; i < 3; ++i) {
        record.strides[i] = args[3 + i].intValue;
    }
    record.worldValue = args[6].intValue;
}

// Both numbers are kept as integers in script order, unlike the field of view pairs, which are
// turned round.
void Frequency(void*, qvScriptArgs& args) {
    Camera().frequency[0] = args[2].intValue;
    Camera().frequency[1] = args[3].intValue;
}

// Arguments 2 to 4 as a point (w = 1) or as a direction (w = 0).
template <float W>
void StoreVector(void* field, qvScriptArgs& args) {
    *static_cast<qvMathVec*>(field) = {args[2].floatValue, args[3].floatValue, args[4].floatValue, W};
}

// The first field takes argument 3, the second argument 2.
void StoreSwappedPair(void* field, qvScriptArgs& args) {
    // The pointer arrives untyped, so a table row using this handler must pass an array of at
    // least two floats. "40 60" in the script becomes {60, 40}.
    float* pair = static_cast<float*>(field);
    pair[0] = args[3].floatValue;
    pair[1] = args[2].floatValue;
}

// The four values are stored in an order of their own, which neither StoreFloats nor
// StoreSwappedPair gives. Script values 10 20 30 40 end up as {40, 30, 10, 20}.
void FovZoom(void*, qvScriptArgs& args) {
    float* fov = Camera().fovZoom;
    fov[0] = args[5].floatValue;
    fov[1] = args[4].floatValue;
    fov[2] = args[2].floatValue;
    fov[3] = args[3].floatValue;
}

// The script writes miles per hour.
void HelicoSpeeds(void*, qvScriptArgs& args) {
    // Converting here, once, means that readers of the record get metres per second and must not
    // convert again: 100 miles per hour is stored as about 44.7. Arguments 2 to 5 fill the array;
    // the fifth speed has its own field.
    for (int i = 0; i < 4; ++i) {
        Camera().helicoSpeeds[i] = args[2 + i].floatValue * kReplayMphToMetresPerSecond;
    }
    Camera().helicoSpeed5 = args[6].floatValue * kReplayMphToMetresPerSecond;
}

}  // namespace

// A row holds the command name, its handler, the target handed to that handler as its untyped
// first parameter, and the number of values read from argument 2 on. RPL_CONFIG reads arguments 2
// to 6 and so has 5. Handlers with a null target find their record themselves. The compiler can't
// check a target against its handler, so the two must be changed together: StoreVector needs a
// whole qvMathVec, StoreFloats<2, 3> room for three floats.
void RegisterReplayCommands(GSConfigCommandTable& table) {
    ReplayCameraSettings& camera = Camera();
    AddFieldCommands(
        table,
        {
            {"RPL_CONFIG", RecordConfig, nullptr, 5},
            {"RPL_FREQUENCY", Frequency, nullptr, 2},
            {"RPL_SWAPLENGTH", StoreFloat<2>, &camera.swapLength, 1},
            {"RPL_WIDTH", StoreFloat<2>, &camera.width, 1},
            {"RPL_SPEEDRATIO", StoreFloat<2>, &camera.speedRatio, 1},
            {"RPL_FOVCAR", StoreFloat<2>, &camera.fovCar, 1},
            {"RPL_SPRINGTIMESCALE", StoreFloat<2>, &camera.springTimeScale, 1},
            {"RPL_HELICO_HEIGHT", StoreFloat<2>, &camera.helicoHeight, 1},
            {"RPL_HELICO_FOV", StoreFloat<2>, &camera.helicoFov, 1},
            {"RPL_SWAPTIME", StoreFloats<2, 2>, camera.swapTime, 2},
            {"RPL_HEIGHTS", StoreFloats<2, 3>, camera.heights, 3},
            {"RPL_CARWHEELOFFSET", StoreFloats<2, 4>, camera.carWheelOffset, 4},
            {"RPL_CAROFFSETPOS", StoreVector<1.0f>, &camera.carOffsetPosition, 3},
            {"RPL_CAROFFSETTRG", StoreVector<1.0f>, &camera.carOffsetTarget, 3},
            {"RPL_FOVNORMAL", StoreSwappedPair, camera.fovNormal, 2},
            {"RPL_FOVLARGE", StoreSwappedPair, camera.fovLarge, 2},
            {"RPL_FOVZOOM", FovZoom, nullptr, 4},
            {"RPL_DOFCAMZOOM", StoreFloats<2, 2>, camera.dofZoom, 2},
            {"RPL_DOFCAMLARGE", StoreFloats<2, 2>, camera.dofLarge, 2},
            {"RPL_DOFCAMNORMAL", StoreFloats<2, 2>, camera.dofNormal, 2},
            {"RPL_DOFCAMFIXED", StoreFloats<2, 2>, camera.dofFixed, 2},
            {"RPL_SPRINGMINPOS", StoreFloats<2, 3>, &camera.springMinPosition.x, 3},
            {"RPL_SPRINGMAXPOS", StoreFloats<2, 3>, &camera.springMaxPosition.x, 3},
            {"RPL_SPRINGRATE", StoreFloats<2, 3>, &camera.springRate.x, 3},
            {"RPL_SPRINGDAMPING", StoreFloats<2, 3>, &camera.springDamping.x, 3},
            {"RPL_SPRINGFORCESCALE", StoreFloats<2, 3>, &camera.springForceScale.x, 3},
            {"RPL_SPRINGFORCEDEADZONE", StoreFloats<2, 3>, &camera.springForceDeadZone.x, 3},
            {"RPL_SPRINGFORCECLAMPING", StoreFloats<2, 3>, &camera.springForceClamping.x, 3},
            {"RPL_HELICO_SPEEDS", HelicoSpeeds, nullptr, 5},
            {"RPL_HELICO_AIM", StoreVector<0.0f>, &camera.helicoAim, 3},
        });
}
