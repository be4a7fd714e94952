/*
 * Looks up checkpoints by number and keeps them and their markers pointing along the route.
 * OrientCheckpoint joins the helpers: it finds the previous checkpoint, compares the way from
 * there with the facing, and turns the checkpoint and its marker if needed. In the matrices used
 * here row 2 is the forward axis and row 3 the position.
 */
#include "flash/GMECheckpoints.h"

#include <cmath>

#include "qvMath/qvMathMatrix.h"

namespace {

constexpr float kPi = 3.1415927f;

// Into [-pi, pi).
float Wrapped(float angle) {
    // fmod keeps the sign of its dividend, so negative remainders are lifted by a full turn. For
    // 1.5 pi: 2.5 pi leaves 0.5 pi, and the answer is -0.5 pi.
    angle = std::fmod(angle + kPi, 2.0f * kPi);
    if (angle < 0.0f) {
        angle += 2.0f * kPi;
    }
    return angle - kPi;
}

}  // namespace

GMEPlacedObject* FindCheckpoint(GMEEditorState& editor, int32_t number) {
    // With duplicate numbers the first in list order is found. The editor keeps ownership of the
    // object.
    for (const auto& object : editor.objects) {
        if (object->type == kGMECheckpointCode && object->number == number) {
            return object.get();
        }
    }
    return nullptr;
}

GMEPlacedObject* CurrentCheckpoint(GMEEditorState& editor) { return FindCheckpoint(editor, editor.currentNumber); }

GMEPlacedObject* PreviousCheckpoint(GMEEditorState& editor, const GMEPlacedObject& checkpoint) {
    return FindCheckpoint(editor, checkpoint.number - 1);
}

void TurnCheckpointHalf(GMEPlacedObject& checkpoint) { qvMathMat44PreRotateY(checkpoint.matrix, kPi); }

void PlaceCheckpointMarker(const GMEPlacedObject& checkpoint, GMEPlacedObject& marker) {
    // Starting from the checkpoint's matrix each time keeps repeated calls from adding up. The
    // offset uses the checkpoint's forward axis, not the marker's, which has been turned round.
    marker.matrix = checkpoint.matrix;
    qvMathMat44PreRotateY(marker.matrix, kPi);
    const qvMathVec& forward = checkpoint.matrix.row[2];
    qvMathVec& position = marker.matrix.row[3];
    position.x += kCheckpointMarkerAhead * forward.x;
    position.y += kCheckpointMarkerAhead * forward.y + kCheckpointMarkerRise;
    position.z += kCheckpointMarkerAhead * forward.z;
}

bool OrientCheckpoint(GMEEditorState& editor, GMEPlacedObject& checkpoint, const qvMathVec& firstDirection) {
    qvMathVec way = firstDirection;
    if (checkpoint.number != 1) {
        const GMEPlacedObject* previous = PreviousCheckpoint(editor, checkpoint);
        if (!previous) {
            return false;
        }
        way.x = checkpoint.matrix.row[3].x - previous->matrix.row[3].x;
        way.z = checkpoint.matrix.row[3].z - previous->matrix.row[3].z;
    }
    const qvMathVec& forward = checkpoint.matrix.row[2];
    // Facing is measured along the negated forward axis. With the way and row 2 both along +z, the
    // difference is half a turn, so the checkpoint is turned. Height plays no part.
    const float facing = std::atan2(-forward.x, -forward.z);
    const float angle = Wrapped(std::atan2(way.x, way.z) - facing);
    if (std::fabs(angle) < 0.5f * kPi) {
        return false;
    }
    TurnCheckpointHalf(checkpoint);
    // The marker's place derives from the checkpoint's matrix, so it is redone after the turn.
    if (checkpoint.marker) {
        PlaceCheckpointMarker(checkpoint, *checkpoint.marker);
    }
    return true;
}

GMEPlacedObject* CopyPlacedObject(GMEEditorState& editor, const GMEPlacedObject& object) {
    GMEPlacedObject* copy = editor.Add(object.type, object.number);
    copy->matrix = object.matrix;
    return copy;
}

float ScreenRectToGrid(const float (&rect)[4], float viewWidth, float viewHeight, bool wideScreen, float (&out)[4]) {
    float aspect = rect[3] != 0.0f ? rect[2] / rect[3] : 0.0f;
    // A 640 by 480 view has cells of 32 by 24, so a rectangle at (320, 240) sized 64 by 48 becomes
    // (10, 10, 2, 2). On a wide screen y becomes about 13.17 and the height 2.67, while x and
    // width stay. Zero sizes give 0 instead of a division.
    const float cellX = viewWidth / kGridDivisions, cellY = viewHeight / kGridDivisions;
    out[0] = cellX != 0.0f ? rect[0] / cellX : 0.0f;
    out[1] = cellY != 0.0f ? rect[1] / cellY : 0.0f;
    out[2] = cellX != 0.0f ? rect[2] / cellX : 0.0f;
    out[3] = cellY != 0.0f ? rect[3] / cellY : 0.0f;
    if (wideScreen) {
        out[1] = out[1] * kWideScreenFactor - kWideScreenShift;
        out[3] *= kWideScreenFactor;
        aspect *= kWideScreenFactor;
    }
    return aspect;
}
