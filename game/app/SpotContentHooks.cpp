// The spot banks' scenaric content: each spot bank's scenaric bank becomes an SCSpotContent, placed at
// the spot, its actors made for the owner sector's actor manager, a house's started, all of them then
// handed to that manager's free list; its model instances are drawn with the spot; it follows the world
// origin and goes with the spot. Its cut-scenes are found by name for the modes that play them.

#include "app/GServiceHooks.h"
#include "data/GSBankFile.h"
#include "scenaric/SCSpotContent.h"
#include "scenaric/SectorActors.h"
#include "world/CSpot.h"
#include "world/Sector.h"
#include "world/Spot.h"

namespace {

SCSpotContent* ContentOf(void* bank) { return static_cast<SCSpotContent*>(bank); }

}  // namespace

void InstallSpotContentHooks() {
    SpotScenaricHooks hooks;
    hooks.createBank = [](GSBankFile& bank) -> void* {
        return bank.data != nullptr ? SCSpotContent::Create(bank.data, bank.size).release() : nullptr;
    };
    hooks.unloadBank = [](void* bank) { delete ContentOf(bank); };
    hooks.placeBank = [](void* bank, const qvMathMatrix& placement) { ContentOf(bank)->Place(placement); };
    // The content learns its spot's id; once its actors are made, the spot's door cut-scene plays.
    hooks.installContent = [](void* bank, Sector* owner, const uint8_t* record, Spot* spot) {
        auto* actors = owner != nullptr ? dynamic_cast<SectorActors*>(owner->content.actors.get()) : nullptr;
        SCSpotContent* content = ContentOf(bank);
        if (record != nullptr) {
            content->SetSpotId(CSpotDataRecord(record).Id());
        }
        content->Install(actors, spot);
        content->PlaySpotCinematic();
    };
    hooks.startContent = [](void* bank) { ContentOf(bank)->Start(); };
    hooks.attachContent = [](void* bank) { ContentOf(bank)->Attach(); };
    hooks.shiftBank = [](void* bank, const qvMathVec&) { ContentOf(bank)->OnOriginShift(); };
    hooks.drawBank = [](void* bank, qvRenderScene* scene) { return ContentOf(bank)->DrawModelInstances(scene); };
    hooks.isBankLoaded = [](void* bank) { return ContentOf(bank)->IsLoaded(); };
    hooks.findCinematic = [](void* bank, const char* name) -> void* {
        return ContentOf(bank)->GetBank().FindCinematic(name);
    };
    hooks.findObjectMatrix = [](void* bank, uint32_t code, const char* name, qvMathMatrix* out) {
        return ContentOf(bank)->FindPlacedMatrix(code, name, out);
    };
    SetSpotScenaricHooks(hooks);
}
