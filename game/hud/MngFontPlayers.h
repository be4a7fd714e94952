#pragma once
// "MngFontPlayers": the player name labels of the driving view, published while it lives. Its draw
// also runs the district display, whose names share the labels' text. The labels and their text batch
// are not built yet: the manager holds its place in FREE RIDE's list and runs the district display.

#include "frame/MngBase.h"

class MngFontPlayers : public MngBase {
public:
    MngFontPlayers();
    ~MngFontPlayers() override;
    const char* GetName() override { return "MngFontPlayers"; }
    // Runs the published district display with the frame's real time.
    void Draw() override;

    static MngFontPlayers* Current();
};
