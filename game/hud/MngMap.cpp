/*
 * Holds the state of the island map and lets a mode's commands change it. Enter publishes the
 * instance through MngMapInstance; Leave and the destructor withdraw it. OnCommand turns the text
 * into a code and refuses the zoom commands while the map is hidden, so "maon" has to come first.
 */
#include "hud/MngMap.h"

#include "flash/GServiceFlash.h"

MngMap*& MngMapInstance() {
    static MngMap* instance = nullptr;
    return instance;
}

MngMap::~MngMap() {
    // Withdraws only itself: a map published later by another instance stays published.
    if (MngMapInstance() == this) {
        MngMapInstance() = nullptr;
    }
}

void MngMap::Enter() { MngMapInstance() = this; }

void MngMap::Leave() {
    if (MngMapInstance() == this) {
        MngMapInstance() = nullptr;
    }
    shown = false;
}

// The lobby's page opens on the map switched off, at the street's zoom, with nothing chosen yet.
void MngMap::OpenLobbyPage() {
    page = kMapPageLobby;
    shown = false;
    zoom = kMapZoomNearest;
    selected = nullptr;
}

void MngMap::ZoomIn() {
    // The zoom stops at 5, yet OnCommand still reports a "zoin" at that limit as taken.
    if (zoom < kMapZoomNearest) {
        ++zoom;
    }
}

void MngMap::ZoomOut() {
    if (zoom > kMapZoomFarthest) {
        --zoom;
    }
}

bool MngMap::OnCommand(const char* command) {
    if (!command) {
        return false;
    }
    switch (FlashCode(command)) {
    case FlashCode4("maon"): shown = true; return true;
    case FlashCode4("maof"): shown = false; return true;
    case FlashCode4("zoin"):
        if (!shown) {
            return false;
        }
        ZoomIn();
        return true;
    case FlashCode4("zoou"):
        if (!shown) {
            return false;
        }
        ZoomOut();
        return true;
    default: return false;
    }
}
