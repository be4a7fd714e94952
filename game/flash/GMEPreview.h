#pragma once
// "Preview": the challenge editor's 3-D preview of the selected placeable object, turning half a turn a
// second in front of the background colour the editor movie gives in "/:ViewportBG".

#include <cstdint>

#include "frame/MngBase.h"
#include "qvFlash/qvFlash.h"
#include "qvMath/qvMathTypes.h"

constexpr float kPreviewTurnRate = 3.1415927f;  // radians a second
constexpr float kPreviewFramingFactor = 1.3f;   // the eye stands this many diameters from the centre
constexpr float kPreviewCentreShift = 0.4f - 0.5f;  // of the diameter, along the vertical axis
constexpr int32_t kPreviewMinColourText = 6;    // "/:ViewportBG" is read once it holds more than 5 characters

// What the preview frames and names of a placeable object.
struct GMEPreviewObject {
    const char* name = "";
    qvMathVec centre{0.0f, 0.0f, 0.0f, 1.0f};  // of its bounding sphere
    float radius = 0.0f;
};

class Preview : public MngBase {
public:
    Preview();
    ~Preview() override;

    const char* GetName() override { return "Preview"; }
    void Update(float dt, float t) override;
    // Null clears "/:PointType"; an object names itself there and is framed again at the next update.
    void SetObject(const GMEPreviewObject* object);
    static Preview* Instance();

    qvFlashHandle movie = nullptr;
    uint8_t background[4] = {0, 0, 0, 255};
    bool backgroundRead = false;
    const GMEPreviewObject* current = nullptr;
    const GMEPreviewObject* pending = nullptr;
    bool reframe = false;
    float distance = 0.0f;
    qvMathVec viewCentre{0.0f, 0.0f, 0.0f, 1.0f};
    float angle = 0.0f;
    float viewParameters[2] = {0.2f, 1.0f};
    float colourFactors[4] = {1.0f, 1.0f, 1.0f, 1.0f};

private:
    void ReadBackground();
    void Frame();
};
