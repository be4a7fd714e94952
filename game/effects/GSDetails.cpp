#include "effects/GSDetails.h"

#include <cmath>
#include <cstdio>

#include "data/GSFile.h"
#include "frame/GGameLibrary.h"
#include "qvDebug/qvDebug.h"
#include "qvMath/qvCRand.h"
#include "qvSys/qvSysLog.h"

namespace {

float Unit() { return static_cast<float>(qvCRand()) / static_cast<float>(kCRandMax); }

constexpr int32_t kReportTitleColour = 2;
constexpr int32_t kReportCountColour = 6;
constexpr uint32_t kBytesPerKB = 1024;

constexpr float kSideSpread = 1.5707964f;  // to a side: a quarter turn from the view
constexpr float kAheadSpread = 0.7853982f;  // ahead: within an eighth of a turn of the view

}  // namespace

bool DetailGroup::LoadBank(const char* bankName) {
    UnloadBank();
    char path[512];
    std::snprintf(path, sizeof path, "%sDetails/%s", GetFileService().GetDataRoot(), bankName);
    if (!bank.Load(path) || !bank.IsOpen()) {
        QV_LOG_ERR(g_gameLibrary, "DetailGroup(%s): the bank \"%s\" did not load", name, path);
        bank.Unload();
        return false;
    }
    return InstallBank();
}

bool DetailGroup::LoadBankImage(uint8_t* image, uint32_t size) {
    UnloadBank();
    bank.data = image;
    bank.size = size;
    bank.notOwned = 1;
    const int code = bank.Open();
    if (code != QV_BANK_OK) {
        QV_LOG_ERR(g_gameLibrary, "DetailGroup(%s): the bank image is refused (%d)", name, code);
        bank.Unload();
        return false;
    }
    return InstallBank();
}

bool DetailGroup::InstallBank() {
    registered = qvRenderGetLibrary().initialised;
    uint32_t size = 0;
    for (const uint8_t* d = bank.FindFirst(kDetailBankKind, kDetailTextureType, &size); d != nullptr;
         d = bank.FindNext(kDetailBankKind, kDetailTextureType, &size)) {
        if (textureImages >= kDetailMaxTextures) {
            QV_LOG_WARN(g_gameLibrary, "DetailGroup(%s): kDetailMaxTextures=%d textures already", name,
                        kDetailMaxTextures);
            break;
        }
        qvRenderTexture& t = textures[textureImages];
        if (qvRenderResource::Load2DB(t, const_cast<uint8_t*>(d), size)) {
            if (registered) {
                resources.AddTexture(&t);
            }
            ++textureImages;
        } else {
            t = qvRenderTexture{};
        }
    }
    const uint8_t* d = bank.FindFirst(kDetailBankKind, kDetailModelType, &size);
    if (d == nullptr || !qvRenderResource::Load2DM(models, const_cast<uint8_t*>(d), size)) {
        QV_LOG_ERR(g_gameLibrary, "DetailGroup(%s): the bank holds no material image", name);
        models = qvRenderMaterialBank{};
        UnloadBank();
        return false;
    }
    if (registered) {
        resources.AddModel(&models);
    }
    modelImages = 1;
    bankBytes = bank.size;
    memoryBytes += bankBytes;
    return true;
}

void DetailGroup::UnloadBank() {
    for (int32_t i = textureImages - 1; i >= 0; --i) {
        if (registered) {
            resources.RemoveTexture(&textures[i]);
        }
        textures[i].Unload();
        textures[i] = qvRenderTexture{};
    }
    textureImages = 0;
    if (modelImages > 0) {
        if (registered) {
            resources.RemoveModel(&models);
        }
        models.Unload();
        models = qvRenderMaterialBank{};
        modelImages = 0;
    }
    registered = false;
    memoryBytes -= bankBytes;
    bankBytes = 0;
    bank.Unload();
    if (bank.notOwned) {
        bank.data = nullptr;
        bank.size = 0;
        bank.notOwned = 0;
    }
}

qvRenderModel DetailGroup::FindModel(const char* modelName) const {
    return modelImages > 0 ? qvRenderModel::Find(models, qvRenderHashName(modelName)) : qvRenderModel{};
}

bool GSDetails::Init(GApplication* app) {
    for (int32_t i = 0; i < groupCount; ++i) {
        if (!groups[i]->LoadGroup()) {
            QV_LOG_WARN(g_gameLibrary, "GSDetails: the group \"%s\" did not load", groups[i]->name);
        }
    }
    return GService::Init(app);
}

void GSDetails::Update(float dt, float t) {
    (void)t;
    for (int32_t i = 0; i < groupCount; ++i) {
        if (groups[i]->enabled) {
            groups[i]->Frame(dt);
        }
    }
}

void GSDetails::Draw() {
    for (int32_t i = 0; i < groupCount; ++i) {
        if (groups[i]->enabled) {
            groups[i]->Submit();
        }
    }
}

void GSDetails::Term() {
    for (int32_t i = 0; i < groupCount; ++i) {
        groups[i]->UnloadGroup();
    }
    GService::Term();
}

bool GSDetails::AddGroup(DetailGroup* group) {
    QV_GUARD_RET(g_gameLibrary, groupCount < kDetailsMaxGroups, false, "GSDetails: kDetailsMaxGroups=%d groups",
                 kDetailsMaxGroups);
    groups[groupCount++] = group;
    return true;
}

void GSDetails::RemoveGroup(DetailGroup* group) {
    for (int32_t i = 0; i < groupCount; ++i) {
        if (groups[i] == group) {
            for (int32_t j = i + 1; j < groupCount; ++j) {
                groups[j - 1] = groups[j];
            }
            groups[--groupCount] = nullptr;
            return;
        }
    }
}

DetailGroup* GSDetails::FindGroup(uint32_t typeCode) const {
    for (int32_t i = 0; i < groupCount; ++i) {
        if (groups[i]->typeCode == typeCode) {
            return groups[i];
        }
    }
    return nullptr;
}

void GSDetails::RandomSpawnPoint(const qvMathMatrix& camera, float minimum, float maximum, float medium,
                                 qvMathVec& position, qvMathVec& direction) {
    const float distance = minimum + Unit() * (maximum - minimum);
    const float heading = std::atan2(-camera.row[2].x, -camera.row[2].z);  // it looks along -z of its frame
    float angle = heading + (Unit() * 2.0f - 1.0f) * kAheadSpread;
    if (distance < medium) {
        angle = heading + (Unit() < 0.5f ? -kSideSpread : kSideSpread) + (Unit() - 0.5f) * kAheadSpread;
    }
    position = qvMathVec(camera.row[3].x + std::sin(angle) * distance, camera.row[3].y,
                         camera.row[3].z + std::cos(angle) * distance, 1.0f);
    const float flight = Unit() * 6.2831855f;
    direction = qvMathVec(std::sin(flight), 0.0f, std::cos(flight), 0.0f);
}

void GSDetails::PrintMemoryReport() const {
    qvDebug& debug = qvDebugGetLibrary();
    qvDebugResetCursor(debug);
    for (int32_t i = 0; i < groupCount; ++i) {
        const DetailGroup& group = *groups[i];
        qvDebugSetColourIndex(debug, kReportTitleColour);
        qvDebugPrintLine(debug, "Details Group %s (%s) - %d KB", group.name, group.enabled ? "enabled" : "disabled",
                         static_cast<int32_t>(group.memoryBytes / kBytesPerKB));
        qvDebugSetColourIndex(debug, kReportCountColour);
        qvDebugPrintLine(debug, "    2DB: %d - 2DM: %d", group.textureImages, group.modelImages);
        qvDebugPrintLine(debug, "    3DG: %d - 3DD: %d", group.geometryImages, group.objectImages);
        qvDebugPrintLine(debug, "    ");
    }
}
