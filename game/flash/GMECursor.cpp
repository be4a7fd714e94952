/*
 * Turns the pointer position into four edge flags and raises or drops the editor's scroll request
 * when the first edge is entered or the last one left. Each flag feeds back into its own next
 * test, which gives the edges their hysteresis.
 */
#include "flash/GMECursor.h"

#include "flash/GM_GME.h"
#include "qvFlash/qvFlash.h"

namespace {

// Below the near band when not yet set, below the far band once set.
bool NearLow(float v, float margin, bool set) { return v < margin + (set ? kCursorLeaveBand : kCursorEnterBand); }
// Without a margin the edge is entered above 0.95 and held while the pointer stays above 0.9.
bool NearHigh(float v, float margin, bool set) {
    return v > 1.0f - (set ? kCursorLeaveBand : kCursorEnterBand) - margin;
}

}  // namespace

void Cursor::Follow(float pointerX, float pointerY, GMEEditorState& editor) {
    x = pointerX;
    y = pointerY;
    // Screen y grows downwards, so it is flipped: a pointer at 0.97 gives 0.03, near the bottom.
    const float up = 1.0f - pointerY;
    edges[kCursorLeft] = NearLow(x, margins[kCursorLeft], edges[kCursorLeft]);
    edges[kCursorRight] = NearHigh(x, margins[kCursorRight], edges[kCursorRight]);
    edges[kCursorBottom] = NearLow(up, margins[kCursorBottom], edges[kCursorBottom]);
    edges[kCursorTop] = NearHigh(up, margins[kCursorTop], edges[kCursorTop]);
    const bool any = edges[0] || edges[1] || edges[2] || edges[3];
    // The request is raised on entering alone, and scrollAllowed is read at that moment; sliding
    // from one edge to another does not raise it again.
    if (any && !scrolling) {
        scrolling = true;
        if (editor.scrollAllowed) {
            editor.scrollRequest = true;
        }
    } else if (!any && scrolling) {
        scrolling = false;
        editor.scrollRequest = false;
    }
    if (editor.toolKind == kGMEToolPlacesTwo) {
        for (GMEPlacedObject* object : editor.toolObjects) {
            if (object) {
                object->matrix = editor.cursorMatrix;
            }
        }
    }
}

void Cursor::Update(float dt, float t) {
    const qvFlashMouseState& mouse = qvFlashGetMouseState();
    Follow(mouse.x, mouse.y, GM_GME::State());
}
