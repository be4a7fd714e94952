#include "hud/MngFontPlayers.h"

#include "frame/GSTimer.h"
#include "hud/MngDistrict.h"

namespace {

MngFontPlayers* g_fontPlayers = nullptr;

}  // namespace

MngFontPlayers::MngFontPlayers() { g_fontPlayers = this; }

MngFontPlayers::~MngFontPlayers() {
    if (g_fontPlayers == this) {
        g_fontPlayers = nullptr;
    }
}

MngFontPlayers* MngFontPlayers::Current() { return g_fontPlayers; }

void MngFontPlayers::Draw() {
    if (MngDistrict* district = MngDistrict::Current()) {
        district->Update(GetTimer().frameTime);
    }
}
