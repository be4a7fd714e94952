#include "flash/GMEPreview.h"

#include <cstdio>
#include <cstring>

namespace {

Preview* g_preview = nullptr;

}  // namespace

Preview::Preview() { g_preview = this; }

Preview::~Preview() {
    if (g_preview == this) {
        g_preview = nullptr;
    }
}

Preview* Preview::Instance() { return g_preview; }

void Preview::ReadBackground() {
    char text[kFlashTextSize] = {};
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
    current = object ? current : nullptr;
    reframe = object != nullptr;
}

void Preview::Frame() {
    const float diameter = 2.0f * current->radius;
    distance = kPreviewFramingFactor * diameter;
    viewCentre = current->centre;
    viewCentre.y += kPreviewCentreShift * diameter;
    reframe = false;
}

void Preview::Update(float dt, float t) {
    ReadBackground();
    if (pending) {
        current = pending;
        pending = nullptr;
    }
    if (reframe && current) {
        Frame();
    }
    angle += dt * kPreviewTurnRate;
}
