/*
 * Steps a clothing part from its old bank to the bank of a newly requested item, one Update per
 * frame. Request only records the wish; Update gives back the old bank, asks the bank set for the
 * new one and waits until it is installed. The held bank counts as one user, which keeps the cache
 * from evicting it.
 */
#include "avatar/AvatarBankRequest.h"

#include "avatar/AvatarBankSet.h"
#include "avatar/AvatarItems.h"
#include "avatar/AvatarTables.h"

void AvatarBankRequest::Request(const AvatarClothingItem* item, bool asJob, bool async) {
    pendingItem = item;
    installAsJob = asJob ? 1 : 0;
    asynchronous = async ? 1 : 0;
    state = kAvatarRequestPending;
}

void AvatarBankRequest::DropBank() {
    // A bank still installing is kept, pointer and user included; the idle checks in Update drop
    // it once it is installed.
    if (bank && bank->IsInstalled()) {
        bank->RemoveUser();
        bank = nullptr;
    }
}

bool AvatarBankRequest::Update(AvatarBankSet& banks) {
    if (state == kAvatarRequestIdle && bank && bank->IsInstalled() && bank->HasUsers()) {
        DropBank();
    }
    if (state == kAvatarRequestPending) {
        if (bank) {
            if (!bank->IsInstalled()) {
                return true;  // the previous bank is still installing: next frame
            }
            // The old bank goes back before the new one is requested, because its user would
            // otherwise keep the cache's single slot busy.
            DropBank();
        }
        if (!pendingItem) {
            state = kAvatarRequestIdle;
            return true;
        }
        // Such an item needs no bank from the cache, so the request is ready at once with no bank
        // held.
        if (IsNoItemName(pendingItem->GetBankName()) || pendingItem->IsCommon()) {
            currentItem = pendingItem;
            pendingItem = nullptr;
            state = kAvatarRequestReady;
            return true;
        }
        AvatarBnk* obtained = nullptr;
        switch (banks.GetItemBank(*pendingItem, installAsJob != 0, asynchronous != 0, &obtained)) {
        case kAvatarBankReady:
            bank = obtained;
            currentItem = pendingItem;
            bank->AddUser();
            pendingItem = nullptr;
            state = kAvatarRequestLoading;
            break;
        case kAvatarBankBusy:
            // State and pending item stay as they are, so the next Update asks again.
            return true;
        default:
            currentItem = pendingItem;
            pendingItem = nullptr;
            state = kAvatarRequestIdle;
            return false;
        }
    }
    // A bank that is already installed, as on a cache hit, takes the request from pending to ready
    // within one call.
    if (state == kAvatarRequestLoading && bank && bank->IsInstalled()) {
        state = kAvatarRequestReady;
    }
    if (state == kAvatarRequestIdle && bank && bank->IsInstalled() && bank->HasUsers()) {
        DropBank();
    }
    return true;
}

// Each level falls through to the next: one call always ends idle.
void AvatarBankRequest::Reset() {
    switch (state) {
    case kAvatarRequestTaken:
    case kAvatarRequestReady:
    case kAvatarRequestLoading:
        currentItem = nullptr;
        [[fallthrough]];
    case kAvatarRequestPending:
        pendingItem = nullptr;
        [[fallthrough]];
    default:
        state = kAvatarRequestIdle;
        break;
    }
    DropBank();
}

void AvatarBankRequest::ReleaseBank() {
    DropBank();
    currentItem = nullptr;
}

void AvatarBankRequest::MarkReady() {
    if (bank && bank->IsInstalled()) {
        state = kAvatarRequestReady;
    }
}
