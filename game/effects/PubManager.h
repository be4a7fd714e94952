#pragma once
// The advertising manager of "Service : Pub" and its panel set: the billboards of the world that can
// carry an advertisement. The placement of advertisements on panels and their textures belong to the
// world effects; the manager here keeps the lifecycle the service drives: its parts made, the panel
// set loaded and bound, running, the camera it measures visibility from, terminated.

#include <cstdint>

class qvRenderCamera;
class PubManager;

// The billboards the manager fills: none until the world effects register panels.
class PubPanelSet {
public:
    virtual ~PubPanelSet() = default;
    // Loads the panel descriptions; true when the set is usable (an empty set is).
    virtual bool Load();
    // Brings the panels up to date with what the manager shows.
    virtual void Update(PubManager& manager);

    bool loaded = false;
    int32_t panelCount = 0;
    int32_t updates = 0;
};

class PubManager {
public:
    virtual ~PubManager() = default;
    virtual void InitParts();
    virtual void Bind(PubPanelSet& panels);
    virtual void Start(PubPanelSet& panels);
    virtual void Restart(PubPanelSet& panels);
    virtual void Update(float dt);
    virtual void SetCamera(const qvRenderCamera* camera);
    virtual void Term();

    bool partsReady = false;
    PubPanelSet* panels = nullptr;
    bool running = false;
    const qvRenderCamera* camera = nullptr;
    float time = 0.0f;
};
