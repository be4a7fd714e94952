#pragma once
// The player car's reflection targets: "CUBEMAP" (512 x 512) that the environment map renders into,
// "CUBEMAPB" (8 x 8) its reduction and "ENV" (512 x 512) its colour-adjusted copy, all in the shared
// targets' format of the HDR mode. When the HDR mode changes they are made again in the new format and
// the dependants (the reflecting models, through the environment map) are told with context 1: the
// first dependant passes the rebuild on to the sinks of the environment map, while one is installed.

#include "effects/RenderTargetTexture.h"
#include "effects/TypedResource.h"

constexpr int32_t kCubeMapListenerContext = 1;
constexpr int32_t kCubeMapTargets = 3;
constexpr uint32_t kCubeMapSize = 512;
constexpr uint32_t kCubeMapReducedSize = 8;
constexpr char kCubeMapName[] = "CUBEMAP";
constexpr char kCubeMapReducedName[] = "CUBEMAPB";
constexpr char kCubeMapEnvName[] = "ENV";

enum CubeMapTarget : int32_t { kCubeMapMain = 0, kCubeMapReduced = 1, kCubeMapEnv = 2 };

// Passes the cube maps' rebuild on to the installed environment map, which tells its sinks (the
// reflecting models bind the new targets); nothing without one. Always lets the list go on.
class CEnvMapRebuildForwarder : public CRenderSettingsListener {
public:
    bool OnRenderSettingsChanged(int32_t context) override;
};

class CCubeMapResource : public CTypedResource, public CRenderSettingsListener {
public:
    // Joins the render service's video-mode hooks for its whole life; its dependants start with the
    // environment map's forwarder.
    CCubeMapResource();
    ~CCubeMapResource() override;

    // The three targets in order; false at the first that cannot be made.
    bool Load() override;
    void Unload() override;
    // Nothing while the HDR mode is the one before the change; otherwise the targets are made again and
    // the dependants run (false when the targets cannot be made again).
    bool OnRenderSettingsChanged(int32_t context) override;

    const CRenderTargetTexture& Target(CubeMapTarget which) const { return targets[which]; }
    CResourceListenerList dependants{kCubeMapListenerContext};

private:
    CRenderTargetTexture targets[kCubeMapTargets];
    CEnvMapRebuildForwarder envMapForwarder;
};
