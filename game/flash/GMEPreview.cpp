/*
 * Picks the object the preview shows and works out its framing and turn. Each update follows the
 * editor's selection, makes a pending object current, frames it if asked and advances the angle.
 * The selection and its bounding sphere can arrive in different updates, so the object is framed
 * again once the sphere is known. Eye and TurnMatrix then give the drawing code the results.
 */
#include "flash/GMEPreview.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "flash/GM_GME.h"
#include "qvMath/qvMathMatrix.h"
#include "world/RenderList.h"

namespace {

constexpr float kFullTurn = 6.2831853f;

}  // namespace

void Preview::ReadBackground() {
    char text[kFlashTextSize] = {};
    // Tried at each update until a colour is read, then not again. A text such as "0 0 0" has five
    // characters and is still too short.
    if (backgroundRead || !movie || !qvFlashGetVariable(movie, "/:ViewportBG", text) ||
        strlen(text) < static_cast<size_t>(kPreviewMinColourText)) {
        return;
    }
    int r = 0, g = 0, b = 0;
    if (sscanf(text, "%d %d %d", &r, &g, &b) != 3) {
        return;
    }
    background[0] = static_cast<uint8_t>(r);
    background[1] = static_cast<uint8_t>(g);
    background[2] = static_cast<uint8_t>(b);
    background[3] = 255;
    backgroundRead = true;
}

void Preview::SetObject(const GMEPreviewObject* object) {
    if (movie) {
        qvFlashSetVariableString(movie, "/:PointType", object ? object->name : "");
    }
    pending = object;
    // A new object leaves the old one current until the next update; null drops it at once.
    current = object ? current : nullptr;
    reframe = object != nullptr;
}

void Preview::Frame() {
    // Needs a current object, which Update checks. A radius of 2 gives a distance of 5.2 and
    // lowers the view centre by 0.4.
    const float diameter = 2.0f * current->radius;
    distance = kPreviewFramingFactor * diameter;
    viewCentre = current->centre;
    viewCentre.y += kPreviewCentreShift * diameter;
    reframe = false;
}

void Preview::FollowEditor() {
    const GMEEditorState& editor = GM_GME::State();
    const int32_t count = static_cast<int32_t>(editor.placeables.size());
    const int32_t selected = editor.selectedPlaceable >= 0 && editor.selectedPlaceable < count ? editor.selectedPlaceable : -1;
    if (selected != chosenIndex) {
        chosenIndex = selected;
        chosenResolved = false;
        if (selected < 0) {
            SetObject(nullptr);
            return;
        }
        const GMEPlaceable& entry = editor.placeables[static_cast<size_t>(selected)];
        // The name is copied because chosen points at it beyond this call; it is cut to 31
        // characters.
        snprintf(chosenName, sizeof chosenName, "%s", entry.name);
        chosen = GMEPreviewObject{chosenName, {0.0f, 0.0f, 0.0f, 1.0f}, 0.0f, entry.modelKey};
        SetObject(&chosen);
    }
    // The world's common banks may come after the selection: the sphere is read once they hold the model.
    if (chosenIndex >= 0 && !chosenResolved) {
        if (const PlacementObject* model = FindModel(chosen.model)) {
            chosen.centre = model->centre;
            chosen.radius = model->radius;
            chosenResolved = true;
            // An earlier framing request is kept, and the new sphere asks for one if this object
            // is shown or waiting.
            reframe = reframe || current == &chosen || pending == &chosen;
        }
    }
}

void Preview::Update(float dt, float) {
    ReadBackground();
    FollowEditor();
    // Runs after FollowEditor, so a new selection is taken up and framed in the same update.
    if (pending) {
        current = pending;
        pending = nullptr;
    }
    if (reframe && current) {
        Frame();
    }
    // Wrapping at a full turn keeps the angle small, so a long preview does not lose float
    // precision.
    angle = std::fmod(angle + dt * kPreviewTurnRate, kFullTurn);
}

qvMathVec Preview::Eye() const { return qvMathVec{viewCentre.x, viewCentre.y, viewCentre.z + distance, 1.0f}; }

qvMathMatrix Preview::TurnMatrix() const {
    qvMathMatrix m;
    qvMathMatrixSetRotationY(m, angle);
    const qvMathVec centre = current ? current->centre : qvMathVec{0.0f, 0.0f, 0.0f, 1.0f};
    const qvMathVec turned = qvMathMat44TransformDir(centre, m);
    // The translation puts the centre back where the rotation moved it from: a centre at x = 1
    // turned half round lands at -1, and adding 2 restores it.
    m.row[3] = qvMathVec{centre.x - turned.x, centre.y - turned.y, centre.z - turned.z, 1.0f};
    return m;
}
