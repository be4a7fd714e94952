/*
 * Runs the particle effects: one bank supplies textures, materials and emitter files, and each
 * file that loads becomes a family with a number of emitter slots. Textures, materials and
 * families are loaded in that order, because a family is given the material set built just before
 * it. Each frame Update hands every family the same record of time, wind and camera, and Draw adds
 * them to the near scene. Starting an effect finds a family by id or hashed name and returns one
 * of its slots, which stays the family's own.
 */
#include "effects/GSParticles.h"

#include <cstdio>
#include <cstring>

#include "audio/GSPhysicsFX.h"
#include "data/GSFile.h"
#include "frame/CWorldOriginListener.h"
#include "frame/GGameLibrary.h"
#include "physics/GServicePhysics.h"
#include "effects/RenderTuningPages.h"
#include "qvDebug/qvDebug.h"
#include "qvDebug/qvDebugPageTable.h"
#include "qvMath/qvCRand.h"
#include "qvParticles/qvPrtLibrary.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderHash.h"
#include "qvRender/qvRenderMaterialBinding.h"
#include "qvRender/qvRenderScene.h"
#include "qvRender/qvRenderShaderRegistry.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysLog.h"
#include "render/GSRender.h"
#include "world/GSWeather.h"

namespace {

constexpr size_t kPathSize = 512;
constexpr float kWindLift = 0.2f;
constexpr float kTimeScale = 100.0f;  // the generator's seed a frame: int(t x 100)
constexpr float kProjectionDepth = 1.0f;
constexpr int32_t kPageArenaKB = 1200;
constexpr int32_t kPageFirstLine = 110;
constexpr int32_t kPageLineStep = 20;
constexpr int32_t kPageCountsX = 180;

// The page has no items to change, only a display, so its build step is empty.
void BuildNoItems(qvDebugHandle) {}

void DisplayPage(qvDebugHandle) { GetParticlesService().PrintPage(qvDebugGetLibrary()); }

// The particle render states: depth tested but not written, no culling, blended by alpha.
constexpr uint8_t kParticleDepthMode = 1;
constexpr uint8_t kParticleDepthWrite = 2;
constexpr uint8_t kParticleCull = 3;
constexpr uint8_t kParticleBlendSourceAlpha = 5;
constexpr uint8_t kParticleBlendInverseSourceAlpha = 6;
constexpr uint8_t kParticleBlendAdd = 1;
// Drawn among the world's blended objects: the "ALPHA" render list, in the low six bits of the
// material's first word.
constexpr uint16_t kParticleRenderList = 38;
constexpr uint16_t kRenderListBits = 63;

// The bank entry's file name without its folder and extension.
void FileStem(const char* path, char (&out)[kPrtFamilyNameSize]) {
    const char* start = path ? path : "";
    // Ends with start just past the last separator of either kind, so a dot in a folder name
    // cannot be taken for the extension below.
    for (const char* c = start; *c; ++c) {
        if (*c == '\\' || *c == '/') {
            start = c + 1;
        }
    }
    size_t length = strlen(start);
    // Cuts at the last dot only: "fx\smoke.v2.prt" becomes "smoke.v2".
    if (const char* dot = strrchr(start, '.')) {
        length = static_cast<size_t>(dot - start);
    }
    // A longer name is cut to leave room for the terminating zero.
    length = length < kPrtFamilyNameSize - 1 ? length : kPrtFamilyNameSize - 1;
    memcpy(out, start, length);
    out[length] = '\0';
}

// A perspective projection of the camera's (row vectors; the view looks along -z, so w = -z).
void Projection(const qvRenderCamera& camera, qvMathMatrix& out) {
    out = qvMathMatrix{};
    // A half-angle tangent of zero or less would divide by zero or flip the picture, so 1 is used
    // instead. With a tangent of 0.5 and an inverse aspect of 0.5625 the scales are 1.125 across
    // and 2 up.
    const float tanHalf = camera.tanHalf > 0.0f ? camera.tanHalf : 1.0f;
    out[0].x = camera.inverseAspect / tanHalf;
    out[1].y = 1.0f / tanHalf;
    out[2].z = -kProjectionDepth;
    out[2].w = -1.0f;
}

}  // namespace

GSParticles& GetParticlesService() {
    static GSParticles service;
    return service;
}

bool GSParticles::Init(GApplication* app) {
    application = app;
    // The result is remembered so that Term ends the library only if it was started.
    libraryStarted = g_qvParticles.Init();
    if (!arena.Allocate()) {
        QV_LOG_ERR(g_gameLibrary, "GSParticles: no memory for the arena of %u bytes", PrtArena::kSize);
        return false;
    }
    char path[kPathSize];
    snprintf(path, sizeof path, "%sFX/particles.bnk", GetFileService().GetDataRoot());
    bank.SetNamesWanted(true);
    if (!bank.Load(path) || !bank.IsOpen()) {
        // The game goes on without particle effects, as it does without the other effects' banks: every
        // start finds no family.
        QV_LOG_ERR(g_gameLibrary, "GSParticles: no particles bank \"%s\": no particle effects", path);
        bank.Unload();
    } else {
        // Set before the contents are read, so UnloadBank still closes the bank when a texture or
        // material is refused.
        bankLoaded = true;
        if (!LoadTextures() || !LoadMaterials()) {
            return false;
        }
        LoadFamilies();
    }
    SetEffectManager(this);
    RegisterPage();
    return true;
}

void GSParticles::RegisterPage() {
    static const qvDebugMenuPage kPage{"GSParticles", kRenderTuningMenu, BuildNoItems, DisplayPage};
    qvDebugPageTable& table = qvDebugGetPageTable();
    // A second Init finds the page already listed and does not add it again.
    if (!qvDebugFindMenuPage(table, kPage.parent, kPage.name)) {
        qvDebugAddMenuPage(table, kPage);
    }
}

void GSParticles::PrintPage(qvDebug& library) {
    qvDebugPrintLine(library, "Mem used: %d/%d KB", static_cast<int32_t>(arena.Fill() / 1024), kPageArenaKB);
    for (int32_t i = 0; i < familyCount; ++i) {
        PrtFamily& family = *families[static_cast<size_t>(i)];
        // One row per family: the third (i = 2) stands at 110 + 20 x 2 = 150.
        const int32_t y = kPageFirstLine + kPageLineStep * i;
        qvDebugPrintAt(library, 0, y, "%s", family.name);
        // Running slots, finishing slots, then all slots of the family.
        qvDebugPrintAt(library, kPageCountsX, y, "%d/%d/%d", family.CountIn(kPrtSlotRunning),
                       family.CountIn(kPrtSlotFinishing), family.SlotCount());
    }
}

bool GSParticles::LoadBank(uint8_t* image, uint32_t size) {
    // Library and arena are started only if they are not yet, so a bank image can be loaded
    // without Init.
    libraryStarted = libraryStarted || g_qvParticles.Init();
    if (!arena.Allocated() && !arena.Allocate()) {
        return false;
    }
    bank.data = image;
    bank.size = size;
    // The image remains the caller's; UnloadBank clears the mark again so that it does not carry
    // over to the next bank.
    bank.notOwned = 1;
    bank.SetNamesWanted(true);
    if (bank.Open() != QV_BANK_OK) {
        QV_LOG_ERR(g_gameLibrary, "GSParticles: the particles bank does not open");
        bank.Unload();
        bank.notOwned = 0;
        return false;
    }
    bankLoaded = true;
    if (!LoadTextures() || !LoadMaterials()) {
        return false;
    }
    LoadFamilies();
    SetEffectManager(this);
    return true;
}

bool GSParticles::LoadTextures() {
    uint32_t size = 0;
    // Textures beyond kPrtBankTexturesMax are passed over without an error, whereas one that is
    // refused fails the whole load.
    for (const uint8_t* d = bank.FindFirst(kPrtBankGroup, kPrtBankTextureType, &size);
         d && textureCount < kPrtBankTexturesMax; d = bank.FindNext(kPrtBankGroup, kPrtBankTextureType, &size)) {
        qvRenderTexture& texture = textures[static_cast<size_t>(textureCount)];
        if (!qvRenderResource::Load2DB(texture, const_cast<uint8_t*>(d), size)) {
            QV_LOG_ERR(g_gameLibrary, "GSParticles: texture \"%s\" does not load", bank.GetCurrentName());
            texture = qvRenderTexture{};
            return false;
        }
        resources.AddTexture(&texture);
        // Raised only after a success, so UnloadBank touches just the textures that were loaded.
        ++textureCount;
    }
    return true;
}

bool GSParticles::LoadMaterials() {
    uint32_t size = 0;
    for (const uint8_t* d = bank.FindFirst(kPrtBankGroup, kPrtBankMaterialType, &size);
         d && materialBankCount < kPrtBankMaterialsMax; d = bank.FindNext(kPrtBankGroup, kPrtBankMaterialType, &size)) {
        qvRenderMaterialBank& model = materialBanks[static_cast<size_t>(materialBankCount)];
        if (!qvRenderResource::Load2DM(model, const_cast<uint8_t*>(d), size)) {
            QV_LOG_ERR(g_gameLibrary, "GSParticles: materials \"%s\" do not load", bank.GetCurrentName());
            model = qvRenderMaterialBank{};
            return false;
        }
        ++materialBankCount;
        for (int32_t i = 0; i < model.GetEntryCount(); ++i) {
            uint8_t* body = model.GetEntryData(i);
            const qvRenderModel material = body ? qvRenderModel::FromBank(model, body) : qvRenderModel{};
            // An entry without a usable body is skipped and the rest of its bank is still used.
            if (!material.Valid()) {
                continue;
            }
            PrepareMaterial(material);
            const uint64_t key = model.KeyOf(model.materials, model.EntryAt(model.materials, i));
            // When the set is full the load goes on with a warning, but the material is not in the
            // set handed to the families.
            if (!materialSet.Add(key, body)) {
                QV_LOG_WARN(g_gameLibrary, "GSParticles: more than %d particle materials", kPrtMaterialSetCapacity);
            }
        }
        resources.AddModel(&model);
    }
    return true;
}

// Puts particle and sparkle blocks on the one particle shader family and then sets the material's
// render states. A material with neither kind of block is left as it was, so other shaders in the
// bank keep their own states.
void GSParticles::PrepareMaterial(const qvRenderModel& material) {
    bool particle = false;
    for (int32_t b = 0; b < material.BlockCount(); ++b) {
        const qvRenderObject block = material.GetObject(b);
        const uint64_t family = block.Valid() ? block.Family() : 0;
        if (family == kPrtParticleShaderKey || family == kPrtSparkleShaderKey) {
            // The 64-bit key is stored as two little-endian words, low half first.
            qvSysWriteLE32(block.body + kBlockFamily, static_cast<uint32_t>(kPrtParticleShaderKey));
            qvSysWriteLE32(block.body + kBlockFamily + 4, static_cast<uint32_t>(kPrtParticleShaderKey >> 32));
            particle = true;
        }
    }
    if (!particle) {
        return;
    }
    uint8_t* m = material.body;
    // Replaces the low six bits and keeps the other ten: 0x1234 becomes 0x1200, then 0x1226 with
    // list 38.
    qvSysWriteLE16(m, static_cast<uint16_t>((qvSysReadLE16(m) & ~kRenderListBits) | kParticleRenderList));
    m[kMaterialDepthMode] = kParticleDepthMode;
    m[kMaterialDepthWrite] = kParticleDepthWrite;
    m[kMaterialCull] = kParticleCull;
    m[kMaterialSrcBlend] = kParticleBlendSourceAlpha;
    m[kMaterialDestBlend] = kParticleBlendInverseSourceAlpha;
    m[kMaterialBlendOp] = kParticleBlendAdd;
    // Has to follow the rewrite above, so that shaders are resolved for the new family. Without a
    // running renderer the step is left out.
    if (qvRenderGetLibrary().initialised) {
        qvRenderGetShaderRegistry().ResolveShaders(material, 0);
    }
}

void GSParticles::LoadFamilies() {
    uint32_t size = 0;
    int32_t files = 0;
    for (const uint8_t* d = bank.FindFirst(kPrtBankGroup, kPrtBankFileType, &size); d && files < kPrtBankFilesMax;
         d = bank.FindNext(kPrtBankGroup, kPrtBankFileType, &size)) {
        // Counts the files tried, not the families kept: one that fails to load still uses up a
        // place under kPrtBankFilesMax, and familyCount can never pass that limit.
        ++files;
        char name[kPrtFamilyNameSize];
        FileStem(bank.GetCurrentName(), name);
        auto family = std::make_unique<PrtFileFamily>();
        // The family takes its memory from the shared arena and its materials from the set; if it
        // fails, the unique_ptr deletes it at the end of the pass.
        if (family->Load(name, const_cast<uint8_t*>(d), size, arena, materialSet)) {
            families[static_cast<size_t>(familyCount++)] = std::move(family);
        }
    }
}

void GSParticles::UnloadBank() {
    // Taken down in the reverse of the loading order: families first, then the materials they were
    // given, then the textures.
    for (int32_t i = familyCount - 1; i >= 0; --i) {
        families[static_cast<size_t>(i)]->Unload();
        families[static_cast<size_t>(i)].reset();
    }
    familyCount = 0;
    for (int32_t i = materialBankCount - 1; i >= 0; --i) {
        resources.RemoveModel(&materialBanks[static_cast<size_t>(i)]);
        materialBanks[static_cast<size_t>(i)].Unload();
        materialBanks[static_cast<size_t>(i)] = qvRenderMaterialBank{};
    }
    materialBankCount = 0;
    // The set was filled with pointers to material bodies of the banks just unloaded, so it must
    // be emptied with them.
    materialSet.Clear();
    for (int32_t i = textureCount - 1; i >= 0; --i) {
        resources.RemoveTexture(&textures[static_cast<size_t>(i)]);
        textures[static_cast<size_t>(i)].Unload();
        textures[static_cast<size_t>(i)] = qvRenderTexture{};
    }
    textureCount = 0;
    if (bankLoaded) {
        bank.Unload();
        bank.size = 0;
        bank.notOwned = 0;
        bankLoaded = false;
    }
}

void GSParticles::Term() {
    // Comes first, while the families and their slots still exist.
    GetPhysicsFXService().StopAll();
    // Withdraws only itself: a different manager installed since then stays in place.
    if (GetEffectManager() == this) {
        SetEffectManager(nullptr);
    }
    UnloadBank();
    // Freed after UnloadBank, because the families were loaded into it.
    arena.Free();
    if (libraryStarted) {
        g_qvParticles.Term();
        libraryStarted = false;
    }
}

float GSParticles::TimeFactor() {
    const int32_t divisor = GetPhysicsService().replay.SlowMotionDivisor();
    // A divisor of 4 gives 0.25; anything below 2 means normal speed.
    return divisor >= 2 ? 1.0f / static_cast<float>(divisor) : 1.0f;
}

void GSParticles::Update(float dt, float t) {
    // Reseeding from the time makes a frame's random numbers repeat for the same t: 12.5 gives
    // seed 1250, and frames within the same hundredth share a seed. The cast goes through a signed
    // integer because turning a negative float straight into an unsigned one is undefined.
    qvCRandSeed(static_cast<uint32_t>(static_cast<int32_t>(t * kTimeScale)));
    PrtFrame frame;
    frame.dt = dt;
    // Slow motion travels beside dt, which is passed on unscaled.
    frame.timeFactor = TimeFactor();
    const GSWeather& weather = GetWeatherService();
    const qvMathVec direction = weather.GetGustVector();
    const float speed = weather.GetGustStrength(t);
    frame.wind[0] = direction.x * speed;
    // The lift depends on the strength alone and ignores the direction's own y. A direction of
    // (0.6, 0, 0.8) at strength 10 gives a wind of (6, 2, 8).
    frame.wind[1] = kWindLift * speed;
    frame.wind[2] = direction.z * speed;
    frame.origin = GetCurrentWorldOrigin();
    const qvRenderCamera& camera = GetRenderService().GetCurrentCamera();
    frame.view = camera.view;
    Projection(camera, frame.projection);
    frame.camera = &camera;
    for (int32_t i = 0; i < familyCount; ++i) {
        // The record is a local of this call, so a family must not keep a pointer to it.
        families[static_cast<size_t>(i)]->Update(frame);
    }
}

void GSParticles::Draw() {
    qvRenderScene* scene = GetRenderService().Scene(kPassNear);
    for (int32_t i = 0; i < familyCount; ++i) {
        families[static_cast<size_t>(i)]->Draw(scene);
    }
}

// Picks the first idle slot; if there is none, the last finishing one is taken over and its effect
// cut short. With slots running, finishing, finishing the third is chosen. When no slot is idle or
// finishing the result is null, so callers must expect a start to fail.
PrtEmitterSlot* GSParticles::StartEmitter(PrtFamily* family, bool restart) {
    if (!family) {
        return nullptr;
    }
    PrtEmitterSlot* chosen = nullptr;
    PrtEmitterSlot* finishing = nullptr;
    for (int32_t i = 0; i < family->SlotCount() && !chosen; ++i) {
        PrtEmitterSlot* slot = family->Slot(i);
        if (slot->state == kPrtSlotIdle) {
            chosen = slot;
        } else if (slot->state == kPrtSlotFinishing) {
            finishing = slot;
        }
    }
    chosen = chosen ? chosen : finishing;
    if (chosen) {
        chosen->Begin(restart);
    }
    return chosen;
}

PrtFamily* GSParticles::FamilyById(int32_t id) {
    for (int32_t i = 0; i < familyCount; ++i) {
        // Matches the family's own id, not its place in the array, which shifts when a file fails
        // to load.
        if (families[static_cast<size_t>(i)]->id == id) {
            return families[static_cast<size_t>(i)].get();
        }
    }
    return nullptr;
}

PrtFamily* GSParticles::FindFamily(uint64_t key) {
    for (int32_t i = 0; i < familyCount; ++i) {
        // Start by name works only if the family's key equals qvRenderHashName of the name asked
        // for.
        if (families[static_cast<size_t>(i)]->key == key) {
            return families[static_cast<size_t>(i)].get();
        }
    }
    return nullptr;
}

PrtEmitterSlot* GSParticles::StartEmitterById(int32_t id, bool restart) { return StartEmitter(FamilyById(id), restart); }

PrtEmitterSlot* GSParticles::StartEmitterByName(const char* name, bool restart) {
    // A null name is answered here and never reaches the hash.
    return name ? StartEmitterByHash(qvRenderHashName(name), restart) : nullptr;
}

PrtEmitterSlot* GSParticles::StartEmitterByHash(uint64_t key, bool restart) {
    return StartEmitter(FindFamily(key), restart);
}

// Any negative state matches every slot.
void GSParticles::StopAll() { StopInState(-1); }

void GSParticles::StopInState(int32_t state) {
    for (int32_t f = 0; f < familyCount; ++f) {
        PrtFamily& family = *families[static_cast<size_t>(f)];
        for (int32_t i = 0; i < family.SlotCount(); ++i) {
            PrtEmitterSlot* slot = family.Slot(i);
            if (state < 0 || slot->state == state) {
                // Goes straight to idle without a finishing phase, so StartEmitter can hand the
                // slot out again at once.
                slot->state = kPrtSlotIdle;
            }
        }
    }
}

EffectInstance* GSParticles::AcquireEffect(int32_t type, int32_t arg) {
    // The effect type doubles as the family id, and any non-zero arg asks for a restart.
    PrtEmitterSlot* slot = StartEmitterById(type, arg != 0);
    if (slot) {
        // Recorded after the start because the slot may have served another type before.
        slot->type = type;
    }
    return slot;
}
