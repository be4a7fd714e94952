#pragma once
// A debug library of its own, on an arena of its own figure, whose drawing callback records every piece
// of text with its place and colour.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvDebug/qvDebug.h"

struct DrawnPiece {
    int32_t x;
    int32_t y;
    uint32_t colour;
    std::string text;
};

inline std::vector<DrawnPiece> g_drawn;

inline int RecordPiece(qvDebug&, int32_t* x, int32_t* y, uint32_t* colour, const char* text) {
    g_drawn.push_back({*x, *y, *colour, text});
    return 0;
}

class DebugFixture : public ::testing::Test {
protected:
    void SetUp() override {
        g_drawn.clear();
        arena.assign(qvDebugArenaSize(library.itemBufferSize), 0);
        library.arenaBase = arena.data();
        library.arenaSize = static_cast<uint32_t>(arena.size());
        ASSERT_EQ(library.Initialise(), 0);
        library.drawTextCallback = &RecordPiece;
    }
    void TearDown() override { library.Term(); }

    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const DrawnPiece& piece : g_drawn) {
            texts.push_back(piece.text);
        }
        return texts;
    }

    qvDebug library;
    std::vector<uint8_t> arena;
    qvDebugMenu* menuWord = &library.menu;
    qvDebugHandle handle = &menuWord;
};
