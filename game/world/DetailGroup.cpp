/*
 * Loads a detail group's textures and material image from a bank, releases them again, and picks
 * random spawn points around the camera. LoadBank reads the bank from a file and LoadBankImage
 * uses memory the caller keeps; both release the previous bank first and finish in InstallBank.
 * UnloadBank undoes whatever was installed, even after an install that failed halfway. Groups find
 * each other through one finder function shared by the whole program.
 */
#include "world/DetailGroup.h"

#include <cmath>
#include <cstdio>

#include "data/GSFile.h"
#include "frame/GGameLibrary.h"
#include "qvMath/qvCRand.h"
#include "qvSys/qvSysLog.h"

namespace {

float Unit() { return static_cast<float>(qvCRand()) / static_cast<float>(kCRandMax); }

constexpr float kSideSpread = 1.5707964f;  // to a side: a quarter turn from the view
constexpr float kAheadSpread = 0.7853982f;  // ahead: within an eighth of a turn of the view

DetailGroupFinder g_finder = nullptr;

}  // namespace

void SetDetailGroupFinder(DetailGroupFinder finder) { g_finder = finder; }

DetailGroup* FindDetailGroup(uint32_t typeCode) { return g_finder ? g_finder(typeCode) : nullptr; }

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
    // The image is borrowed: it must stay in place until UnloadBank, which then only forgets the
    // pointer.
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
    // Remembered for UnloadBank, so that removal matches what was done here even if the render
    // library's state has changed since.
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
        // A texture that fails to load is skipped and its slot reused for the next one, so the
        // first textureImages slots are all loaded.
        if (qvRenderResource::Load2DB(t, const_cast<uint8_t*>(d), size)) {
            if (registered) {
                resources.AddTexture(&t);
            }
            ++textureImages;
        } else {
            t = qvRenderTexture{};
        }
    }
    // Only the first material image is used. Without it the whole bank is refused, and the
    // textures already installed are released too.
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
    // Set only after success, so UnloadBank does not touch a material image that failed to load.
    modelImages = 1;
    bankBytes = bank.size;
    memoryBytes += bankBytes;
    return true;
}

void DetailGroup::UnloadBank() {
    // Each resource leaves the render set before it is unloaded, and the bank goes last because
    // the resources were loaded from its image.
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
    // Takes off only the bank's share and leaves what the group counted itself; bankBytes is then
    // 0, so a second call subtracts nothing.
    memoryBytes -= bankBytes;
    bankBytes = 0;
    bank.Unload();
    // Clearing the mark lets a later LoadBank own the image it reads.
    if (bank.notOwned) {
        bank.data = nullptr;
        bank.size = 0;
        bank.notOwned = 0;
    }
}

qvRenderModel DetailGroup::FindModel(const char* modelName) const {
    return modelImages > 0 ? qvRenderModel::Find(models, qvRenderHashName(modelName)) : qvRenderModel{};
}

void DetailGroup::RandomSpawnPoint(const qvMathMatrix& camera, float minimum, float maximum, float medium,
                                   qvMathVec& position, qvMathVec& direction) {
    const float distance = minimum + Unit() * (maximum - minimum);
    const float heading = std::atan2(-camera.row[2].x, -camera.row[2].z);  // it looks along -z of its frame
    // Up to 45 degrees to either side of the view.
    float angle = heading + (Unit() * 2.0f - 1.0f) * kAheadSpread;
    // With minimum 10, maximum 50 and medium 30, a draw of 0.25 gives distance 20 and a point to
    // the side, while 0.75 gives 40 and a point ahead. Near points thus do not appear in front of
    // the camera.
    if (distance < medium) {
        // 90 degrees left or right, give or take 22.5.
        angle = heading + (Unit() < 0.5f ? -kSideSpread : kSideSpread) + (Unit() - 0.5f) * kAheadSpread;
    }
    // The point takes the camera's height; the caller must adjust it for anything that belongs on
    // the ground.
    position = qvMathVec(camera.row[3].x + std::sin(angle) * distance, camera.row[3].y,
                         camera.row[3].z + std::cos(angle) * distance, 1.0f);
    const float flight = Unit() * 6.2831855f;
    direction = qvMathVec(std::sin(flight), 0.0f, std::cos(flight), 0.0f);
}

