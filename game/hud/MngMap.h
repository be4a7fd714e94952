#pragma once
// "MngMap": the island map of the map screens, the lobby's and the club's among them. Modes that run it
// publish it while it runs (MngMapInstance, null otherwise). Least form until the map screens are built:
// it keeps the map's state (shown or not, the page opened, the zoom of its camera, the selected challenge
// spot) and takes the map's commands; it draws no map yet.
// Main thread only.

#include <cstdint>

#include "frame/MngBase.h"

struct CSpot;

enum MapPage : int32_t { kMapPageNone = 0, kMapPageLobby = 1 };

constexpr int32_t kMapZoomNearest = 5;  // the map camera's views run from 1 (space) to 5 (the street)
constexpr int32_t kMapZoomFarthest = 1;

class MngMap : public MngBase {
public:
    ~MngMap() override;
    const char* GetName() override { return "MngMap"; }
    // Published on Enter, withdrawn on Leave (when it is the one published).
    void Enter() override;
    void Leave() override;

    // The map's commands: "maon" and "maof" switch the map on and off, "zoin" and "zoou" zoom in and out
    // while it is shown. True when the map took the command.
    bool OnCommand(const char* command);
    void OpenLobbyPage();
    void ZoomIn();
    void ZoomOut();
    void SetShown(bool on) { shown = on; }
    bool IsShown() const { return shown; }
    int32_t GetPage() const { return page; }
    int32_t GetZoom() const { return zoom; }
    // The challenge spot chosen on the map; null when none is.
    const CSpot* GetSelectedSpot() const { return selected; }
    void SetSelectedSpot(const CSpot* spot) { selected = spot; }

private:
    bool shown = false;
    int32_t page = kMapPageNone;
    int32_t zoom = kMapZoomNearest;
    const CSpot* selected = nullptr;
};

// The map of the running mode; null when no mode runs one.
MngMap*& MngMapInstance();
