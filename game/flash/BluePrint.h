#pragma once
// The blueprint widget: a line drawing of a car, taken from the blueprint bank and painted into a
// named clip of a movie through a draw hook. The bank holds a 2-D model (the materials), the drawings'
// textures and a script whose "ADDCARBLUEPRINT <index> <name>" lines name the drawing of each car.

#include <cstdint>
#include <memory>

#include "data/GSBankFile.h"
#include "qvFlash/qvFlash.h"
#include "qvRender/qvRenderResource.h"

struct qvFlashRenderContext;
class qvFlashBatch;
struct FlashDrawHook;

constexpr const char* kBlueprintBankFormat = "%sFrontEnd/AllRes/blueprints.bnk";
constexpr int32_t kBlueprintNameSize = 32;
constexpr int32_t kBlueprintEntryKind = 1;
constexpr int32_t kBlueprintModelType = 2;
constexpr int32_t kBlueprintTextureType = 3;
constexpr int32_t kBlueprintScriptKind = 3;
constexpr int32_t kBlueprintScriptType = 6;
constexpr int32_t kBlueprintMaterialType = 42;  // the first word of each sub-material of the drawing
constexpr const char* kBlueprintCommand = "ADDCARBLUEPRINT";
constexpr const char* kBlueprintHookName = "car_infos/lure_bp";
constexpr const char* kBlueprintDataHookName = "data/lure_bp";

class BluePrint {
public:
    BluePrint() = default;
    ~BluePrint();
    BluePrint(const BluePrint&) = delete;
    BluePrint& operator=(const BluePrint&) = delete;

    // Nothing when loaded or without a car (index 0 or less). The bank's script names the drawing of
    // the car's blueprint index; without a name nothing is kept and nothing is shown.
    void Load(int32_t blueprintIndex);
    // Registers the draw hook under the clip name with this widget as its context.
    void Show(const char* hookName);
    void Release();

    bool IsLoaded() const { return loaded; }
    const char* GetName() const { return name; }
    uint32_t GetTexture() const { return drawTexture; }

    // Draws the drawing as a textured quad over the clip's screen rectangle.
    static void DrawHook(qvFlashRenderContext* context, float depth, qvFlashBatch* batch, void* widget,
                         qvFlashHandle player, const FlashDrawHook& hook);

    // What the bank's script sets: the drawing named for the wanted index.
    void OnAddCarBlueprint(int32_t index, const char* drawing);

private:
    bool InstallTextures();

    int32_t carIndex = 0;
    char name[kBlueprintNameSize] = {};
    GSBankFile bank;
    std::unique_ptr<qvRenderMaterialBank> model;
    int32_t textureCount = 0;
    std::unique_ptr<qvRenderTexture[]> textures;
    std::unique_ptr<uint32_t[]> textureHandles;
    uint32_t drawTexture = 0;
    bool hooked = false;
    bool loaded = false;
};
