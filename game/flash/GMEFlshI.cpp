/*
 * Shows the editor's progress, scroll value and ghost position by stopping each clip on a matching
 * frame of its timeline.
 */
#include "flash/GMEFlshI.h"

#include <algorithm>
#include <cmath>

#include "flash/GM_GME.h"

namespace {

// The clip's timeline stands for 0..1: the fraction picks its frame, stopped.
void PlaceClip(qvFlashHandle movie, const char* path, float fraction) {
    qvFlashClipHandle clip;
    if (!qvFlashGetTarget(&clip, movie, path)) {
        return;
    }
    const int frames = qvFlashClipGetFrameProperty(clip, kFlashPropTotalFrames);
    const float f = std::clamp(fraction, 0.0f, 1.0f);
    // The last frame is frames - 1, so 101 frames at 0.25 stop on frame 25. An empty timeline
    // gives frame 0.
    qvFlashClipGotoFrame(clip, static_cast<int>(std::lround(f * static_cast<float>(std::max(frames - 1, 0)))), false);
}

}  // namespace

void GMEFlshI::Show(const GMEEditorState& editor) {
    if (!movie || !editor.progressShown) {
        return;
    }
    // The cursor clip runs backwards: progress 0.25 places it at 0.75.
    PlaceClip(movie, "/curseur", 1.0f - editor.progress);
    PlaceClip(movie, "/deroul", editor.scrollValue);
    if (editor.ghostActive && editor.ghostShown) {
        PlaceClip(movie, "/curseur_ghost", editor.ghostPosition);
    }
}

void GMEFlshI::Update(float dt, float t) { Show(GM_GME::State()); }
