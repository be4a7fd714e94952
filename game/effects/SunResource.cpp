/*
 * Keeps a bank and the textures read from it; both load paths unload first, so a repeated load
 * starts empty.
 */
#include "effects/SunResource.h"

bool CSunResource::Load() {
    Unload();
    const ResourceBankState state = LoadResourceBank(bank, kSunBankPath, "sun bank", "the sun has no pictures");
    return state == ResourceBankState::kMissing || (state == ResourceBankState::kOpen && Fill());
}

bool CSunResource::LoadImage(uint8_t* image, uint32_t size) {
    Unload();
    return AdoptResourceBank(bank, image, size) && Fill();
}

bool CSunResource::Fill() { return textures.Load(bank, kSunBankKind, kSunTextureType, resources); }

void CSunResource::Unload() {
    // The textures go before the bank they were loaded from.
    textures.Unload(resources);
    bank.Unload();
}
