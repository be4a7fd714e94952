#pragma once
// "Preview": the challenge editor's 3-D preview of the selected placeable object, turning half a turn a
// second in front of the background colour the editor movie gives in "/:ViewportBG". It draws the
// object's model through a render view of its own, "GMEPreview", over a rectangle of the screen.

#include <cstdint>
#include <memory>

#include "frame/MngBase.h"
#include "qvFlash/qvFlash.h"
#include "qvMath/qvMathTypes.h"
#include "qvRender/qvRenderLight.h"
#include "qvRender/qvRenderObjectList.h"
#include "qvRender/qvRenderScene.h"
#include "qvRender/qvRenderer.h"

class qvRenderInstance;
class SectorObjects;
struct PlacementObject;

constexpr float kPreviewTurnRate = 3.1415927f;  // radians a second
constexpr float kPreviewFramingFactor = 1.3f;   // the eye stands this many diameters from the centre
constexpr float kPreviewCentreShift = 0.4f - 0.5f;  // of the diameter, along the vertical axis
constexpr int32_t kPreviewMinColourText = 6;    // "/:ViewportBG" is read once it holds more than 5 characters
constexpr const char* kPreviewViewName = "GMEPreview";
constexpr float kPreviewNear = 0.2f;            // the first view parameter: the near plane
constexpr float kPreviewFieldOfView = 1.0f;     // the second: the vertical field of view, radians
constexpr uint32_t kPreviewClearFlags = 0x3;    // the view's colour and depth are cleared
// The view's rectangle on the screen (left, top, width, height as fractions of it) until the editor's
// movie gives one: the upper right corner.
constexpr float kPreviewDefaultRect[4] = {0.72f, 0.06f, 0.24f, 0.32f};

// What the preview frames and names of a placeable object: its bounding sphere and its model (the key
// in the world's common object banks; 0: nothing to draw).
struct GMEPreviewObject {
    const char* name = "";
    qvMathVec centre{0.0f, 0.0f, 0.0f, 1.0f};  // of its bounding sphere
    float radius = 0.0f;
    uint64_t model = 0;
};

// A light of a preview lighting record.
class GMEPreviewLight : public qvRenderSceneObject {
public:
    static constexpr int32_t kObjectType = 3;  // outside the render-object stacks, like the world's lights
    int32_t GetType() const override { return kObjectType; }
    qvRenderLight light;
};

// One of the two global lighting records the preview draws with: a key light and an ambient one in a
// light group, filled while the preview's view exists.
struct GMEPreviewLighting {
    qvRenderGroup group;
    GMEPreviewLight key;
    GMEPreviewLight ambient;
};
GMEPreviewLighting& GetGMEPreviewLighting(int32_t which);  // 0 or 1
// While set, the preview draws with the second lighting record.
extern bool g_gmePreviewSecondLighting;

class Preview : public MngBase {
public:
    Preview();
    ~Preview() override;

    const char* GetName() override { return "Preview"; }
    void Update(float dt, float t) override;
    void Draw() override;
    void Leave() override;
    void Exit() override;
    // Null clears "/:PointType"; an object names itself there and is framed again at the next update.
    void SetObject(const GMEPreviewObject* object);
    static Preview* Instance();

    // The eye and look direction of the framed object, in the object's space.
    qvMathVec Eye() const;
    // The model's matrix at the current angle: turned about the vertical axis through its centre.
    qvMathMatrix TurnMatrix() const;
    bool ViewIsSetUp() const { return viewSetUp; }
    const qvRenderInstance* DrawnInstance() const { return instance; }

    qvFlashHandle movie = nullptr;
    uint8_t background[4] = {0, 0, 0, 255};
    bool backgroundRead = false;
    const GMEPreviewObject* current = nullptr;
    const GMEPreviewObject* pending = nullptr;
    bool reframe = false;
    float distance = 0.0f;
    qvMathVec viewCentre{0.0f, 0.0f, 0.0f, 1.0f};
    qvMathMatrix cameraMatrix{{qvMathVecAxisX, qvMathVecAxisY, qvMathVecAxisZ, qvMathVecAxisW}};
    float angle = 0.0f;
    float viewParameters[2] = {kPreviewNear, kPreviewFieldOfView};
    float colourFactors[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float rect[4] = {kPreviewDefaultRect[0], kPreviewDefaultRect[1], kPreviewDefaultRect[2], kPreviewDefaultRect[3]};

private:
    void ReadBackground();
    void Frame();
    // The editor's selected placeable object becomes the one shown when the selection changes; its
    // bounding sphere comes from its model once the world's common banks hold it.
    void FollowEditor();
    const PlacementObject* FindModel(uint64_t key);
    bool SetUpView();
    void ReleaseView();
    void ReleaseInstance();
    void PlaceCamera();
    void UseLighting(int32_t which);

    GMEPreviewObject chosen;        // the editor's selected object, as shown
    char chosenName[32] = {};
    int32_t chosenIndex = -1;
    bool chosenResolved = false;    // its sphere was read from its model
    std::unique_ptr<SectorObjects> models;
    const PlacementObject* instanceModel = nullptr;
    qvRenderInstance* instance = nullptr;
    qvRenderScene scene;
    qvRenderCamera camera;
    qvRenderViewportClear viewport;
    bool viewSetUp = false;
    bool viewRefused = false;
    int32_t lighting = -1;          // the record the view carries
};
