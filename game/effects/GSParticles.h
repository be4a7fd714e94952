#pragma once
// "Service : Particles": every particle effect of the game. At start it loads the particles bank
// ("FX/particles.bnk": textures, materials and .PRT files), turns each .PRT file into a family of
// emitter slots (PrtFileFamily.h), and serves as the display models' effect manager: the pools of
// effect types 0 to 5 are the slots of the families whose ids are those types. Game code starts an
// effect on a family, places it through the slot, and lets it run; each frame the service updates and
// draws every slot that is not idle and frees the finishing ones that have died out.

#include <array>
#include <cstdint>
#include <memory>

#include "data/GSBankFile.h"
#include "effects/PrtArena.h"
#include "effects/PrtFileFamily.h"
#include "frame/EffectManager.h"
#include "frame/GService.h"
#include "qvParticles/qvPrtMaterialSet.h"
#include "qvRender/qvRenderResource.h"
#include "qvRender/qvRenderResourceSet.h"

constexpr int32_t kPrtBankGroup = 15;
constexpr int32_t kPrtBankTextureType = 3;
constexpr int32_t kPrtBankMaterialType = 2;
constexpr int32_t kPrtBankFileType = 18;
constexpr int32_t kPrtBankTexturesMax = 64;
constexpr int32_t kPrtBankMaterialsMax = 64;
constexpr int32_t kPrtBankFilesMax = 32;
constexpr int32_t kPrtFamiliesMax = kPrtBankFilesMax + 1;
// The particle materials' shader key, and the second key the bank's materials may carry for it.
constexpr uint64_t kPrtParticleShaderKey = 0xC4C4C0DEDEC0C4C4ull;
constexpr uint64_t kPrtSparkleShaderKey = 0x73078865CA37336Dull;

class qvDebug;

class GSParticles : public GService, public EffectManager {
public:
    const char* GetName() override { return "Service : Particles"; }
    // The particle library, the arena and the bank from the data folder. Without the bank (logged) the
    // service runs with no family; false when the arena or a bank that is there does not load.
    bool Init(GApplication* app) override;
    void Update(float dt, float t) override;
    void Draw() override;
    // The physics sound effects' slots first, then the families, the bank and the arena.
    void Term() override;

    // The bank from an image the caller keeps (not freed here); false (logged) when it does not load.
    bool LoadBank(uint8_t* image, uint32_t size);
    void UnloadBank();

    // The first idle slot of the family, else its last finishing one, else none; its controls and
    // colour at 1, started (restarted with `restart`) and running.
    PrtEmitterSlot* StartEmitter(PrtFamily* family, bool restart);
    PrtEmitterSlot* StartEmitterById(int32_t id, bool restart);
    PrtEmitterSlot* StartEmitterByName(const char* name, bool restart);
    PrtEmitterSlot* StartEmitterByHash(uint64_t key, bool restart);
    PrtFamily* FindFamily(uint64_t key);
    PrtFamily* FamilyById(int32_t id);
    // Every slot of every family idle; StopInState only those in the state.
    void StopAll();
    void StopInState(int32_t state);
    // The display models' pools: a slot of the family whose id is the type (`arg` restarts it).
    EffectInstance* AcquireEffect(int32_t type, int32_t arg) override;
    EffectInstance* AcquireEffectByName(const char* family, bool restart) override {
        return StartEmitterByName(family, restart);
    }

    int32_t FamilyCount() const { return familyCount; }
    PrtFamily* Family(int32_t i) { return i >= 0 && i < familyCount ? families[static_cast<size_t>(i)].get() : nullptr; }
    int32_t TextureCount() const { return textureCount; }
    int32_t MaterialCount() const { return materialBankCount; }
    const qvRenderMaterialBank& MaterialBank(int32_t i) const { return materialBanks[static_cast<size_t>(i)]; }
    const qvPrtMaterialSet& Materials() const { return materialSet; }
    PrtArena& Arena() { return arena; }
    // The debug page "GSParticles": "Mem used: <arena fill>/1200 KB", then a line a family 20 pixels
    // apart from y = 110, its name and at x = 180 its running, finishing and total slots.
    void PrintPage(qvDebug& library);
    static void RegisterPage();

private:
    bool LoadTextures();
    bool LoadMaterials();
    void LoadFamilies();
    static void PrepareMaterial(const qvRenderModel& material);
    static float TimeFactor();

    bool libraryStarted = false;
    PrtArena arena;
    GSBankFile bank;
    bool bankLoaded = false;
    std::array<qvRenderTexture, kPrtBankTexturesMax> textures{};
    int32_t textureCount = 0;
    std::array<qvRenderMaterialBank, kPrtBankMaterialsMax> materialBanks{};
    int32_t materialBankCount = 0;
    qvRenderResourceSet resources;
    qvPrtMaterialSet materialSet;
    std::array<std::unique_ptr<PrtFamily>, kPrtFamiliesMax> families;
    int32_t familyCount = 0;
};

GSParticles& GetParticlesService();
