#pragma once
// "Cursor": scrolls the editor's map while the mouse pointer rests near a screen edge. An edge is
// entered 0.05 from it and left 0.1 from it, so a pointer between the two keeps what it had.

#include <cstdint>

#include "frame/MngBase.h"

struct GMEEditorState;

constexpr float kCursorEnterBand = 0.05f;
constexpr float kCursorLeaveBand = 0.1f;

enum GMECursorEdge : int32_t { kCursorLeft = 0, kCursorRight = 1, kCursorTop = 2, kCursorBottom = 3 };

class Cursor : public MngBase {
public:
    const char* GetName() override { return "Cursor"; }
    void Update(float dt, float t) override;
    // One frame with the pointer at (x, y), 0..1 of the screen from the top left.
    void Follow(float pointerX, float pointerY, GMEEditorState& editor);

    float x = 0.5f, y = 0.5f;
    bool edges[4] = {};
    float margins[4] = {};  // left, right, top, bottom
    bool scrolling = false;
};
