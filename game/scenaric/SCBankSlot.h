#pragma once
// The extra challenges' cut-scene bank: the intro's ("ExtraChallengesCine_Intro") or the outro's
// ("ExtraChallengesCine_Outro") of "Scenarics\Cinematics", one at a time, loaded through the scenaric
// service with its objects in place and no owner, from a heap of the slot's own.

#include <cstdint>

#include "qvMemMaster/qvMemHeap.h"
#include "scenaric/SCBank.h"

enum SCBankSlotState : int32_t {
    kSCBankSlotFree = 0,
    kSCBankSlotLoading = 1,
    kSCBankSlotLoaded = 2,
};

enum SCBankSlotChoice : int32_t {
    kSCBankSlotNone = 0,
    kSCBankSlotIntro = 1,
    kSCBankSlotOutro = 2,
};

class SCBankSlot {
public:
    SCBankSlot() = default;
    ~SCBankSlot() { bank.Unload(); }
    SCBankSlot(const SCBankSlot&) = delete;
    SCBankSlot& operator=(const SCBankSlot&) = delete;

    // True at once when that choice is loaded; otherwise the loaded one goes, and the choice's bank is
    // loaded. False for a choice other than the intro or the outro, or when its bank does not load (the
    // slot is then free).
    bool LoadExtraChallengesCine(int32_t choice);
    // A loaded bank is unloaded through the scenaric service; the slot is free and chooses nothing.
    void Unload();

    int32_t state = kSCBankSlotFree;
    int32_t choice = kSCBankSlotNone;
    qvMemHeap heap;  // the bank's allocator
    SCBank bank;
};
