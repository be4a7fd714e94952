/*
 * Holds one of two cut-scene banks at a time, with a state and a choice that change together. A
 * new choice unloads the old bank first, then loads through the scenaric service and judges
 * success by the bank's own state. The global heap is compacted around both loading and unloading.
 */
#include "scenaric/SCBankSlot.h"

#include "frame/GGameLibrary.h"
#include "qvSys/qvSysLog.h"
#include "scenaric/GServiceScenaric.h"

namespace {

constexpr const char* kSlotFolder = "Scenarics\\Cinematics";

// Gives memory back before and after the bank's load: the global heap is compacted under its lock.
void CompactHeaps() { qvMemGetGlobalHeap().LockedCompact(); }

}  // namespace

bool SCBankSlot::LoadExtraChallengesCine(int32_t wanted) {
    if (wanted == choice) {
        return true;
    }
    Unload();
    if (wanted != kSCBankSlotIntro && wanted != kSCBankSlotOutro) {
        return false;
    }
    const char* name = wanted == kSCBankSlotIntro ? "ExtraChallengesCine_Intro" : "ExtraChallengesCine_Outro";
    state = kSCBankSlotLoading;
    CompactHeaps();
    GServiceScenaric& service = GetScenaricService();
    service.LoadBank(bank, kSlotFolder, name, nullptr, true, &heap);
    if (bank.state != kSCBankLoaded) {
        QV_LOG_WARN(g_gameLibrary, "SCBankSlot: the bank \"%s\" of \"%s\" is not loaded", name, kSlotFolder);
        service.UnloadBank(bank);  // out of the list of loaded banks again
        state = kSCBankSlotFree;
        return false;
    }
    CompactHeaps();
    state = kSCBankSlotLoaded;
    // The choice is recorded only after a successful load, so asking again after a failure tries
    // the load again.
    choice = wanted;
    return true;
}

void SCBankSlot::Unload() {
    // The service is called only for a loaded bank; for a free slot this just resets the two
    // fields.
    if (state == kSCBankSlotLoaded) {
        CompactHeaps();
        GetScenaricService().UnloadBank(bank);
        CompactHeaps();
    }
    state = kSCBankSlotFree;
    choice = kSCBankSlotNone;
}
