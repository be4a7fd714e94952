#pragma once
// The base of the modes that show a challenge's scene (the lobby, the drive-in): a machine of the mode's
// own numbered states (none of its own), the spot record of the place, the mode's flag byte, and the three
// track-preview views a lobby shows a challenge through (the route view, a second view and the checkpoint
// view), of which one at most runs.

#include <cstdint>

#include "frame/CStateMachine.h"
#include "frame/GameMode.h"

struct CSpot;

// A view of the track preview: started when it is shown, stepped every frame while shown, stopped when it
// goes.
class TrackPreviewView {
public:
    virtual void Start() = 0;
    virtual void Step(float dt) = 0;
    virtual void Stop() = 0;

protected:
    ~TrackPreviewView() = default;
};

enum LobbyTrackView : int32_t {
    kTrackViewNone = -1,
    kTrackViewRoute = 0,
    kTrackViewSecond = 1,
    kTrackViewCheckpoint = 2,
};
constexpr int32_t kTrackViewCount = 3;

class GMLobbyBase;

// The mode's state holder: the events of its states go to the mode's StateProcess.
class LobbyStateHolder : public CStateMachine {
public:
    explicit LobbyStateHolder(GMLobbyBase* mode) : owner(mode) {}
    bool StateProcess(int32_t state, uintptr_t argument, uint32_t event) override;
    // The step event to the current state.
    void Step() { StateProcess(GetState(), 0, kStateOnStep); }

private:
    GMLobbyBase* owner;
};

class GMLobbyBase : public GameMode {
public:
    // A state's event (kStateOnInit, kStateOnStep, kStateOnTerm); the base has no states.
    virtual bool StateProcess(int32_t state, uintptr_t argument, uint32_t event) { return false; }

    // The mode's flag byte.
    virtual uint8_t GetFlag() const { return flag; }
    virtual void SetFlag(uint8_t value) { flag = value; }

    // The view shown: the one running is stopped, then `view` (none: kTrackViewNone) is started.
    void ShowTrackView(int32_t view);
    // The view running is stopped and none is shown.
    void StopTrackView() { ShowTrackView(kTrackViewNone); }
    // One step of the view running.
    void StepTrackView(float dt);
    int32_t GetTrackView() const { return currentView; }

    LobbyStateHolder states{this};
    const CSpot* spot = nullptr;                        // the place's spot record
    TrackPreviewView* views[kTrackViewCount] = {};      // the derived mode's, by LobbyTrackView

protected:
    ~GMLobbyBase() override = default;

private:
    int32_t currentView = kTrackViewNone;
    uint8_t flag = 0;
};
