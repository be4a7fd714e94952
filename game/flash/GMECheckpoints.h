#pragma once
// The editor screens' helpers over the editor's placed checkpoints: look-ups, the half turn, the
// marker that shows a checkpoint's way, the orientation along the route, copies, and the screen
// rectangle in map-grid units.

#include <cstdint>

#include "flash/GM_GME.h"

constexpr float kCheckpointMarkerAhead = 5.0f;  // along the checkpoint's forward axis
constexpr float kCheckpointMarkerRise = 1.0f;
constexpr float kGridDivisions = 20.0f;         // the view is twenty grid units across and down
constexpr float kWideScreenFactor = 1.3333f;
constexpr float kWideScreenShift = 0.16667f;

GMEPlacedObject* FindCheckpoint(GMEEditorState& editor, int32_t number);  // null when absent
GMEPlacedObject* CurrentCheckpoint(GMEEditorState& editor);
GMEPlacedObject* PreviousCheckpoint(GMEEditorState& editor, const GMEPlacedObject& checkpoint);

void TurnCheckpointHalf(GMEPlacedObject& checkpoint);
void PlaceCheckpointMarker(const GMEPlacedObject& checkpoint, GMEPlacedObject& marker);
// Turns the checkpoint half a turn (with its marker) when it faces away from the way it is reached:
// from the previous checkpoint, or for checkpoint 1 along `firstDirection`. True when it turned.
bool OrientCheckpoint(GMEEditorState& editor, GMEPlacedObject& checkpoint, const qvMathVec& firstDirection);
GMEPlacedObject* CopyPlacedObject(GMEEditorState& editor, const GMEPlacedObject& object);

// A rectangle (x, y, width, height) in screen units into grid units of a view; answers the aspect.
float ScreenRectToGrid(const float (&rect)[4], float viewWidth, float viewHeight, bool wideScreen, float (&out)[4]);
