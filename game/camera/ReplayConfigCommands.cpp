// Replay camera commands of the replay script: replay recording and the automatic replay cameras.
// Every command stores its values into the replay records; the physics service and the replay
// cameras read them when they run.

#include "camera/ReplayConfigCommands.h"

#include "camera/ReplayCameraSettings.h"
#include "frame/GConfigCommand.h"
#include "physics/ReplayRecordConfig.h"

namespace {

// The commands below reach the shared settings through this one accessor, so a value a script
// writes shows the next time a reader looks at g_replayCameraSettings.
ReplayCameraSettings& Camera() { return g_replayCameraSettings; }

// Script values begin at argument 2 for the handlers here, so five values end at argument 6:
// buffer size, three strides, then the world value. The count given in the command table has to
// match the highest index read.
void RecordConfig(void*, qvScriptArgs& args) {
    ReplayRecordConfig& record = g_replayRecordConfig;
    record.bufferSize = args[2].intValue;
    for (int i = 0; i < 3; ++i) {
        record.strides[i] = args[3 + i].intValue;
    }
    record.worldValue = args[6].intValue;
}

void Frequency(void*, qvScriptArgs& args) {
    // Both records get the same pair, because the recorder and the cameras each read their own
    // copy. Writing just one would leave recording and camera use disagreeing about the frequency.
    Camera().frequency[0] = g_replayRecordConfig.frequency[0] = args[2].intValue;
    Camera().frequency[1] = g_replayRecordConfig.frequency[1] = args[3].intValue;
}

// Arguments 2 to 4 as a point (W = 1) or as a direction (W = 0).
template <int W>
void StoreVector(void* field, qvScriptArgs& args) {
    // A point with w = 1 is moved by a matrix's translation row; a direction with w = 0 is only
    // turned. The helicopter aim is stored as a direction, the car offsets as points.
    const float w = static_cast<float>(W);
    *static_cast<qvMathVec*>(field) = {args[2].floatValue, args[3].floatValue, args[4].floatValue, w};
}

// The first field takes argument 3, the second argument 2.
void StoreSwappedPair(void* field, qvScriptArgs& args) {
    // Script values 20 35 end up as pair[0] = 35 and pair[1] = 20.
    float* pair = static_cast<float*>(field);
    pair[0] = args[3].floatValue;
    pair[1] = args[2].floatValue;
}

void FovZoom(void*, qvScriptArgs& args) {
    float* fov = Camera().fovZoom;
    // The order differs from the script's: values 1 2 3 4 are stored as 4, 3, 1, 2. The mapping is
    // by hand, so StoreFloats cannot replace it.
    fov[0] = args[5].floatValue;
    fov[1] = args[4].floatValue;
    fov[2] = args[2].floatValue;
    fov[3] = args[3].floatValue;
}

// The script writes miles per hour.
void HelicoSpeeds(void*, qvScriptArgs& args) {
    for (int i = 0; i < 4; ++i) {
        // For example 100 in the script becomes about 44.69 metres per second.
        Camera().helicoSpeeds[i] = args[2 + i].floatValue * kReplayMphToMetresPerSecond;
    }
    Camera().helicoSpeed5 = args[6].floatValue * kReplayMphToMetresPerSecond;
}

}  // namespace

void RegisterReplayCommands(GConfigCommandTable& table) {
    ReplayCameraSettings& camera = Camera();
    // The table keeps addresses of fields in the global settings, which live as long as the
    // program. Handlers without an address write to the records directly. The spring entries pass
    // the address of x and fill three floats, which relies on x, y and z lying next to each other.
    GAddConfigCommands(
        table,
        {
            {"RPL_CONFIG", RecordConfig, 5},
            {"RPL_FREQUENCY", Frequency, 2},
            {"RPL_SWAPLENGTH", StoreFloat<2>, 1, &camera.swapLength},
            {"RPL_WIDTH", StoreFloat<2>, 1, &camera.width},
            {"RPL_SPEEDRATIO", StoreFloat<2>, 1, &camera.speedRatio},
            {"RPL_FOVCAR", StoreFloat<2>, 1, &camera.fovCar},
            {"RPL_SPRINGTIMESCALE", StoreFloat<2>, 1, &camera.springTimeScale},
            {"RPL_HELICO_HEIGHT", StoreFloat<2>, 1, &camera.helicoHeight},
            {"RPL_HELICO_FOV", StoreFloat<2>, 1, &camera.helicoFov},
            {"RPL_SWAPTIME", StoreFloats<2, 2>, 2, camera.swapTime},
            {"RPL_HEIGHTS", StoreFloats<2, 3>, 3, camera.heights},
            {"RPL_CARWHEELOFFSET", StoreFloats<2, 4>, 4, camera.carWheelOffset},
            {"RPL_CAROFFSETPOS", StoreVector<1>, 3, &camera.carOffsetPosition},
            {"RPL_CAROFFSETTRG", StoreVector<1>, 3, &camera.carOffsetTarget},
            {"RPL_FOVNORMAL", StoreSwappedPair, 2, camera.fovNormal},
            {"RPL_FOVLARGE", StoreSwappedPair, 2, camera.fovLarge},
            {"RPL_FOVZOOM", FovZoom, 4},
            {"RPL_DOFCAMZOOM", StoreFloats<2, 2>, 2, camera.dofZoom},
            {"RPL_DOFCAMLARGE", StoreFloats<2, 2>, 2, camera.dofLarge},
            {"RPL_DOFCAMNORMAL", StoreFloats<2, 2>, 2, camera.dofNormal},
            {"RPL_DOFCAMFIXED", StoreFloats<2, 2>, 2, camera.dofFixed},
            {"RPL_SPRINGMINPOS", StoreFloats<2, 3>, 3, &camera.springMinPosition.x},
            {"RPL_SPRINGMAXPOS", StoreFloats<2, 3>, 3, &camera.springMaxPosition.x},
            {"RPL_SPRINGRATE", StoreFloats<2, 3>, 3, &camera.springRate.x},
            {"RPL_SPRINGDAMPING", StoreFloats<2, 3>, 3, &camera.springDamping.x},
            {"RPL_SPRINGFORCESCALE", StoreFloats<2, 3>, 3, &camera.springForceScale.x},
            {"RPL_SPRINGFORCEDEADZONE", StoreFloats<2, 3>, 3, &camera.springForceDeadZone.x},
            {"RPL_SPRINGFORCECLAMPING", StoreFloats<2, 3>, 3, &camera.springForceClamping.x},
            {"RPL_HELICO_SPEEDS", HelicoSpeeds, 5},
            {"RPL_HELICO_AIM", StoreVector<0>, 3, &camera.helicoAim},
        });
}
