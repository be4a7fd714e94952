/*
 * Loads one car's line drawing from the blueprint bank and paints it into a movie clip. Load scans
 * the bank once: it takes the model, counts the textures and runs the script, which calls back
 * into OnAddCarBlueprint to set the name. InstallTextures then walks the bank again, attaches the
 * textures and picks the one with that name as drawTexture, which DrawHook paints while loaded is
 * set. Show may come before or after Load, but a Release, also the one from a failed Load, drops
 * the hook, so Show has to be called again after it.
 */
#include "flash/BluePrint.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "data/GSFile.h"
#include "flash/FlashLoader.h"
#include "flash/FlashRenderHost.h"
#include "flash/FlashTextures.h"
#include "flash/GServiceFlash.h"
#include "frame/GGameLibrary.h"
#include "qvFlash/qvFlash.h"
#include "qvRender/qvRenderHash.h"
#include "qvRender/qvRenderMaterial.h"
#include "qvRender/qvRenderResourceSet.h"
#include "qvScript/qvScript.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr int32_t kBlueprintPathSize = 260;

// The script table of one load: "ADDCARBLUEPRINT <index> <name>".
class BlueprintScript : public qvScriptCommandTable {
public:
    explicit BlueprintScript(BluePrint& owner) : widget(owner) {
        library = &g_gameLibrary;
        declaredCount = 1;
        if (Init() == 0) {
            AddCommand(kBlueprintCommand, qvScriptMethod<BlueprintScript, &BlueprintScript::Add>, 2, this);
        }
    }
    void Add(qvScriptArgs& args) {
        if (args.Count() >= 2 && args[1].numeric) {
            widget.OnAddCarBlueprint(args[1].intValue, args[2].text);
        }
    }

private:
    BluePrint& widget;
};

}  // namespace

BluePrint::~BluePrint() { Release(); }

void BluePrint::OnAddCarBlueprint(int32_t index, const char* drawing) {
    if (index != carIndex || !drawing) {
        return;
    }
    // snprintf returns the length it wanted to write, so 32 characters or more are caught here.
    // The name is emptied rather than cut, because a cut name could pick the wrong texture; Load
    // then gives up on the empty name.
    const int written = snprintf(name, sizeof name, "%s", drawing);
    if (written < 0 || static_cast<size_t>(written) >= sizeof name) {
        QV_LOG_WARN(g_gameLibrary, "BluePrint: the drawing name \"%s\" is longer than %zu characters", drawing,
                    sizeof name - 1);
        name[0] = '\0';
    }
}

void BluePrint::Load(int32_t blueprintIndex) {
    if (loaded || blueprintIndex <= 0) {
        return;
    }
    char path[kBlueprintPathSize];
    snprintf(path, sizeof path, kBlueprintBankFormat, GetFileService().GetDataRoot());
    if (!bank.Load(path) || (!bank.IsOpen() && bank.Open() != QV_BANK_OK)) {
        QV_LOG_WARN(g_gameLibrary, "BluePrint: no blueprint bank \"%s\"", path);
        Release();
        return;
    }
    // Index and name are set before the scan: the script compares its lines with carIndex while it
    // runs, and a name left from an earlier load would pass the test after the loop.
    carIndex = blueprintIndex;
    name[0] = '\0';
    textureCount = 0;
    qvBankEntry e;
    for (bank.bank.GetFirstEntry(e); e.GetIndex() != -1; bank.bank.GetNextEntry(e)) {
        // The first model that loads is kept. A refused one is reset, so a later model entry still
        // gets its try.
        if (e.kind == kBlueprintEntryKind && e.type == kBlueprintModelType && !model) {
            model = std::make_unique<qvRenderMaterialBank>();
            if (!qvRenderResource::Load2DM(*model, const_cast<uint8_t*>(e.GetData()), e.GetSize())) {
                QV_LOG_ERR(g_gameLibrary, "BluePrint: the model \"%s\" is refused", e.GetName());
                model.reset();
            } else {
                FlashResourceList().AddModel(model.get());
            }
        } else if (e.kind == kBlueprintEntryKind && e.type == kBlueprintTextureType) {
            // Textures are only counted here, since the arrays need their size first and the model
            // and the name may come later in the bank.
            ++textureCount;
        } else if (e.kind == kBlueprintScriptKind && e.type == kBlueprintScriptType) {
            BlueprintScript script(*this);
            qvScriptRun(&script, reinterpret_cast<const char*>(e.GetData()), e.GetSize(), nullptr);
        }
    }
    // The order matters: InstallTextures reads the name and dereferences the model.
    if (!name[0] || !model || !InstallTextures()) {
        Release();
        return;
    }
    loaded = true;
}

bool BluePrint::InstallTextures() {
    textures.reset(new qvRenderTexture[static_cast<size_t>(textureCount)]);
    textureHandles.reset(new uint32_t[static_cast<size_t>(textureCount)]());
    // The longest name has 31 characters; with ".2DB" and the terminator that makes 36 of the 40
    // bytes.
    char wanted[kBlueprintNameSize + 8];
    snprintf(wanted, sizeof wanted, "%s.2DB", name);
    int32_t t = 0;
    qvBankEntry e;
    for (bank.bank.GetFirstEntry(e); e.GetIndex() != -1 && t < textureCount; bank.bank.GetNextEntry(e)) {
        if (e.kind != kBlueprintEntryKind || e.type != kBlueprintTextureType) {
            continue;
        }
        if (!FlashAttachTexture(textures[t], e, textureHandles[t])) {
            QV_LOG_ERR(g_gameLibrary, "BluePrint: texture \"%s\" is refused", e.GetName());
            // A refused texture keeps its slot, so the slots stay in step with the counted
            // entries.
            ++t;
            continue;
        }
        // Each sub-material of the drawing takes the blueprint material type.
        const hashcode key = qvRenderHashName(e.GetName());
        uint8_t* material = qvRenderModel::Find(*model, key).body;
        FlashSetTextureMaterial(textureHandles[t], material);
        if (uint8_t* data = model->FindEntryByName(e.GetName())) {
            FlashMarkResourceEntry(data);
        }
        // The case of the letters doesn't count: the name "coupe" finds "COUPE.2DB".
        if (strcasecmp(e.GetName(), wanted) == 0) {
            drawTexture = textureHandles[t];
        }
        ++t;
    }
    if (!drawTexture) {
        QV_LOG_WARN(g_gameLibrary, "BluePrint: no texture \"%s\" in the bank", wanted);
    }
    return drawTexture != 0;
}

void BluePrint::Show(const char* hookName) {
    // A second call changes nothing, even with another clip name, until Release has dropped the
    // first hook.
    if (!hooked && hookName) {
        GetFlashService().RegisterDrawHook(hookName, &BluePrint::DrawHook, this);
        hooked = true;
    }
}

void BluePrint::Release() {
    // The hook goes first, so that no draw is asked for while the textures are being taken down.
    if (hooked) {
        GetFlashService().UnregisterDrawHook(&BluePrint::DrawHook);
        hooked = false;
    }
    // After a load that failed before InstallTextures, the count can be above zero with no array,
    // hence the test of textures.
    for (int32_t i = 0; textures && i < textureCount; ++i) {
        FlashDetachTexture(textures[i], textureHandles[i]);
    }
    textures.reset();
    textureHandles.reset();
    textureCount = 0;
    drawTexture = 0;
    if (model) {
        FlashDetachResource(*model);
        model.reset();
    }
    bank.Unload();
    loaded = false;
}

void BluePrint::DrawHook(qvFlashRenderContext* context, float depth, qvFlashBatch* batch, void* widget,
                         qvFlashHandle player, const FlashDrawHook& hook) {
    const BluePrint* self = static_cast<const BluePrint*>(widget);
    // A hook registered before Load has finished draws nothing.
    if (!self || !self->loaded || !batch || !player) {
        return;
    }
    FlashDrawPictureInClip(player, batch, hook.name, self->drawTexture);
}
