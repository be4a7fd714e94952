// The descriptor table, the layers of movie slots, their reason masks and the language font bank.

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "audio/FlashSounds.h"
#include "data/GServiceDatabase.h"
#include "flash/GServiceFlash.h"
#include "frame/GApplication.h"
#include "frame/GGameLibrary.h"
#include "frame/GSConfigSettings.h"
#include "frame/GameMode.h"
#include "player/GServicePlayerData.h"
#include "qvSys/qvSysLog.h"

namespace {
// The order is fixed by the values of FontOfLanguage and by kFontRussian, which index this table.
const char* const kFontBanks[] = {"font_jap.bnk", "font_cor.bnk", "font_chn.bnk", "font_ru.bnk"};
constexpr int32_t kFontRussian = 3;
constexpr int32_t kGlobalKey = -1, kGlobalKey2 = -2;

// Language indices 5 to 9 give font banks 0, 1, 2, 3, 3; others none (-1).
int32_t FontOfLanguage(int32_t language) {
    // Language 7 gives kFonts[2] = 2, "font_chn.bnk"; 8 and 9 share "font_ru.bnk"; 4 gives -1.
    static constexpr int32_t kFonts[] = {0, 1, 2, 3, 3};
    return language >= 5 && language <= 9 ? kFonts[language - 5] : -1;
}

// The two negative keys count as one group because their movies share layer 0.
bool SameKey(int32_t a, int32_t b) { return a == b || (a < 0 && b < 0); }

// Kind 0 and 2 and 3 clear the bit when on; kind 1 sets it when on.
void ChangeMask(FlashMovie& slot, int32_t kind, int32_t reason, bool on) {
    // A shift outside 0 to 31 is undefined for a 32-bit mask, so such a reason changes nothing.
    if (reason < 0 || reason > 31) {
        return;
    }
    // Each reason owns one bit, so reasons do not undo each other. Hidden for reasons 2 and 5,
    // hideMask is 0x24; turning 2 on leaves 0x20, and the movie stays hidden.
    const uint32_t bit = 1u << reason;
    uint32_t* mask = nullptr;
    bool set = !on;
    switch (kind) {
    case kFlashMaskHide: mask = &slot.hideMask; break;
    case kFlashMaskFreeze: mask = &slot.freezeMask; set = on; break;
    case kFlashMaskPause: mask = &slot.pauseMask; break;
    case kFlashMaskDisable: mask = &slot.disableMask; break;
    default: return;
    }
    *mask = set ? (*mask | bit) : (*mask & ~bit);
}

// Matches the sense of on in ChangeMask: frozen means at least one reason is set, while visible,
// unpaused and enabled mean none is.
bool InState(const FlashMovie& slot, int32_t kind) {
    switch (kind) {
    case kFlashMaskHide: return slot.hideMask == 0;
    case kFlashMaskFreeze: return slot.freezeMask != 0;
    case kFlashMaskPause: return slot.pauseMask == 0;
    case kFlashMaskDisable: return slot.disableMask == 0;
    default: return false;
    }
}
}  // namespace

// Nothing is put between the two parts, so dataRoot has to bring its own separator: "data\" and
// "flash" give "data\flash\". Only banks that are not loaded yet are given the folder.
void GServiceFlash::SetCommonPath(const char* dataRoot, const char* name) {
    snprintf(resourcePath, sizeof resourcePath, "%s%s\\", dataRoot ? dataRoot : "", name ? name : "");
    if (!commonBank.loaded) {
        commonBank.folder = resourcePath;
        commonBank.fileName = "common.bnk";
    }
    // fontIndex is -1 after ResetLanguage, and the range test keeps that from indexing kFontBanks.
    if (!fontBank.loaded && fontIndex >= 0 && fontIndex < 4) {
        fontBank.folder = resourcePath;
        fontBank.fileName = kFontBanks[fontIndex];
    }
}

// The folder follows the width: 640 takes "LowRes", 641 takes "HiRes". "data\", "movies" and 1280
// give "data\movies\HiRes\".
void GServiceFlash::SetRootPath(const char* dataRoot, const char* name, int32_t displayWidth) {
    snprintf(moviePath, sizeof moviePath, "%s%s\\%s\\", dataRoot ? dataRoot : "", name ? name : "",
             displayWidth >= kFlashHiResMinWidth ? "HiRes" : "LowRes");
}

bool GServiceFlash::AddMovie(const char* name, const int32_t values[kFlashMovieValueCount]) {
    if (descCount >= maxDescs || descCount >= kFlashMovieStorage) {
        return false;
    }
    // Entries have to stay where they are: slots point at them through desc, and FindMovie derives
    // a movie's place on its layer from the order of declaration.
    FlashMovieDesc& d = descs[descCount++];
    d = {};
    snprintf(d.name, sizeof d.name, "%s", name ? name : "");
    d.key = values[0];
    d.param = values[1];
    d.batchSize1 = values[2];
    d.batchSize2 = values[3];
    return true;
}

bool GServiceFlash::SetMaxMovies(int32_t count) {
    // The capacity is fixed once Init has run. A count below descCount removes no entry; it just
    // makes AddMovie refuse further ones.
    if (initialised) {
        return false;
    }
    QV_GUARD_RET(g_gameLibrary, count >= 0 && count <= kFlashMovieStorage, false,
                 "GServiceFlash::SetMaxMovies: %d refused, 0..kFlashMovieStorage = %d", count, kFlashMovieStorage);
    maxDescs = count;
    return true;
}

void GServiceFlash::PushLayer(int32_t key, CFlashListener* owner, bool async) {
    // The first push builds two layers: the global one becomes layer 0, and the movies of key
    // become layer 1, leaving depth at 2.
    if (depth == 0) {
        PushGlobalLayer();
    }
    for (int32_t i = 0; i < descCount; ++i) {
        if (descs[i].key == key) {
            InstantiateMovie(descs[i], owner);
        }
    }
    LoadLayer(async);
    // Global movies are instantiated without an owner, so their commands go to the owner of the
    // newest layer. Descriptor i is taken to sit in slot i, which needs the kGlobalKey movies to
    // be declared first.
    for (int32_t i = 0; i < descCount && i < slotCount; ++i) {
        if (descs[i].key == kGlobalKey) {
            slots[i].owner = owner;
        }
    }
    if (key != 0) {
        GetFlashSounds().LoadBank();
    }
}

void GServiceFlash::PushGlobalLayer() {
    const int32_t language = GServiceDatabase::LanguageIndex(GetPlayerDataService().GetLanguage());
    const int32_t font = FontOfLanguage(language);
    // A language without a font bank gives -1 and leaves the current choice alone. A new bank is
    // only named here; LoadLayer loads it.
    if (font >= 0 && font != fontIndex) {
        FlashUnloadSharedBank(fontBank);
        fontIndex = font;
        fontBank.folder = resourcePath;
        fontBank.fileName = kFontBanks[fontIndex];
    }
    // One pass for each key puts the -1 movies in lower slots than the -2 ones, whatever the order
    // of declaration.
    for (int32_t key : {kGlobalKey, kGlobalKey2}) {
        for (int32_t i = 0; i < descCount; ++i) {
            if (descs[i].key == key) {
                InstantiateMovie(descs[i], nullptr);
            }
        }
    }
    // Loaded in one go, so that LoadLayer can already look up the "GENERAL" player for the popup
    // and the pointer.
    LoadLayer(false);
}

// Takes the first free slot; when all are in use the movie is left out without a sign to the
// caller.
void GServiceFlash::InstantiateMovie(const FlashMovieDesc& desc, CFlashListener* owner) {
    for (int32_t i = 0; i < slotCount; ++i) {
        FlashMovie& slot = slots[i];
        if (slot.used) {
            continue;
        }
        // LoadLayer raises depth only at its end, so until then depth is the index of the layer
        // being built.
        slot.layer = depth;
        slot.owner = owner;
        if (slot.State() != kFlashMovieRunning) {
            slot.used = true;
            slot.desc = &desc;
            slot.loader.SetFiles(moviePath, desc.name);
            slot.loader.SetCommonBank(&commonBank);
        }
        slot.param = desc.param;
        slot.batchSize1 = desc.batchSize1;
        slot.batchSize2 = desc.batchSize2;
        slot.loader.SetPlayerParam(desc.param);
        slot.loader.SetBatchCapacities(desc.batchSize1, desc.batchSize2);
        slot.loader.SetFsCommandCallback(&GServiceFlash::FlashCallback);
        return;
    }
}

void GServiceFlash::LoadLayer(bool async) {
    loading = true;
    // The banks come before the movies because StartMovie attaches the font from fontBank.
    if (commonBank.folder && !commonBank.loaded) {
        FlashLoadSharedBank(commonBank);
    }
    if (fontBank.folder && !fontBank.loaded) {
        FlashLoadSharedBank(fontBank);
    }
    bool anyLoaded = false;
    for (int32_t i = 0; i < slotCount; ++i) {
        FlashMovie& slot = slots[i];
        if (slot.used && slot.layer == depth && slot.State() != kFlashMovieRunning) {
            LoadMovie(slot, async);
            anyLoaded = true;
        }
    }
    // An async layer is finished by Update, which also makes the callback. Otherwise it is made
    // here, and a layer that had nothing to load drops it uncalled. The global layer leaves the
    // callback for the mode layer pushed after it.
    if (!async) {
        loading = false;
        if (depth > 0) {
            CFlashLayerLoaded* done = layerLoadedCallback;
            layerLoadedCallback = nullptr;
            if (done && anyLoaded) {
                done->OnLayerLoaded();
            }
        } else {
            qvFlashHandle general = GetPlayerByNameOnLayer("GENERAL", 0);
            popup.player = general;
            pointer.player = general;
            if (general) {
                qvSysMutexLock lock(flashLock);
                qvFlashSetVariableInt(general, "/:state_Cheats", 0);
            }
        }
    }
    // Raised last, since the slot test above needs this layer's own index; from here on the top
    // layer is depth - 1.
    ++depth;
}

// The async path takes one step and leaves the rest to Update. The other path starts the movie
// only if Load reports it as loaded.
void GServiceFlash::LoadMovie(FlashMovie& slot, bool async) {
    if (async) {
        if (slot.State() == kFlashMovieInstantiated) {
            slot.loader.Load(true);
        } else if (slot.State() == kFlashMovieLoaded) {
            StartMovie(slot);
        }
        return;
    }
    if (slot.loader.Load(false) == kFlashMovieLoaded) {
        StartMovie(slot);
    }
}

void GServiceFlash::StartMovie(FlashMovie& slot) {
    // The state has to change first: Player() gives null for a slot that is not running, and the
    // viewport and font steps would then do nothing.
    slot.loader.SetState(kFlashMovieRunning);
    // Reasons set while the movie was loading are dropped here, so masks have to be set after the
    // start.
    slot.hideMask = slot.freezeMask = slot.pauseMask = slot.disableMask = 0;
    ApplyViewport(slot);
    AttachFont(slot);
}

void GServiceFlash::ApplyViewport(FlashMovie& slot) {
    qvFlashHandle player = slot.Player();
    if (!player) {
        return;
    }
    qvSysMutexLock lock(flashLock);
    // A 4:3 picture that fills the width of a 16:9 screen is (16/9) / (4/3) = 1.3333 screens high.
    // Centring it puts the top at (1 - 1.3333) / 2 = -0.16667, which cuts the same strip off top
    // and bottom.
    const bool wide = configSettings && configSettings->wideScreen;
    if (qvFlashRenderContext* context = qvFlashGetRenderContext(player)) {
        context->x = 0.0f;
        context->y = wide ? -0.16667f : 0.0f;
        context->width = 1.0f;
        context->height = wide ? 1.3333f : 1.0f;
    }
}

void GServiceFlash::AttachFont(FlashMovie& slot) {
    qvFlashHandle player = slot.Player();
    if (!player) {
        return;
    }
    qvBankEntry entry;
    qvSysMutexLock lock(flashLock);
    // Only entry 0 of the bank is used. Without it the player is handed a null image, as in
    // ResetLanguage.
    if (fontBank.loaded && FlashGetEntryCount(fontBank) > 0 && FlashGetEntry(fontBank, 0, entry)) {
        qvFlashAttachFontImage(player, const_cast<uint8_t*>(entry.GetData()), entry.GetSize(), 0);
    } else {
        qvFlashAttachFontImage(player, nullptr, 0, 0);
    }
}

void GServiceFlash::PopLayer() {
    if (depth <= 0) {
        return;
    }
    // Lowered first so that depth is the index of the top layer: from 2 it becomes 1, the slots of
    // layer 1 are cleared and the global ones stay.
    --depth;
    for (int32_t i = 0; i < slotCount; ++i) {
        FlashMovie& slot = slots[i];
        if (slot.used && slot.layer >= depth) {
            slot.Clear();
        }
    }
    // The banks go after the movies, whose players were handed the font bank's data. The popup and
    // the pointer lose their player because "GENERAL" went with layer 0.
    if (depth < 1) {
        FlashUnloadSharedBank(commonBank);
        FlashUnloadSharedBank(fontBank);
        popup.player = nullptr;
        pointer.player = nullptr;
    }
}

void GServiceFlash::PopModeLayer() {
    // Undoes the owner assignment of PushLayer by the same pairing of descriptor and slot;
    // otherwise the global movies would go on sending commands to the owner of the layer being
    // removed.
    for (int32_t i = 0; i < descCount && i < slotCount; ++i) {
        if (descs[i].key == kGlobalKey) {
            slots[i].owner = nullptr;
        }
    }
    PopLayer();
}

void GServiceFlash::SetLanguage(int32_t languageIndex) {
    const int32_t font = FontOfLanguage(languageIndex);
    // Set ahead of the early return, so the flag follows the language even when the bank stays the
    // same.
    g_flashCyrillicFont = font == kFontRussian;
    if (font < 0 || font == fontIndex) {
        return;
    }
    fontIndex = font;
    FlashUnloadSharedBank(fontBank);
    fontBank.folder = resourcePath;
    fontBank.fileName = kFontBanks[fontIndex];
    FlashLoadSharedBank(fontBank);
    // Slots that are not running yet are passed over by AttachFont and get the new font in
    // StartMovie.
    for (FlashMovie& slot : slots) {
        if (slot.used) {
            AttachFont(slot);
        }
    }
}

void GServiceFlash::ResetLanguage() {
    // No bank has index -1, so the next language with a font bank is taken as a change and its
    // bank is set again.
    fontIndex = -1;
    FlashUnloadSharedBank(fontBank);
    for (FlashMovie& slot : slots) {
        if (qvFlashHandle player = slot.Player()) {
            qvSysMutexLock lock(flashLock);
            qvFlashAttachFontImage(player, nullptr, 0, 0);
        }
    }
}

// Turns a name into the layer and ordinal that GetMovie takes: isModeMovie doubles as the layer, 0
// or 1, and index counts the earlier entries of the same group. With keys -1, 5, -1, 5 in mode 5,
// the fourth entry gives 1 and 1. For global movies this fits the slots as long as the -1 entries
// are declared ahead of the -2 ones.
bool GServiceFlash::FindMovie(const char* name, int32_t* isModeMovie, int32_t* index) {
    const int32_t mode = GetApplication() ? GetApplication()->currentModeId : 0;
    for (int32_t i = 0; name && i < descCount; ++i) {
        const FlashMovieDesc& d = descs[i];
        if ((d.key == mode || d.key < 0) && strncasecmp(d.name, name, kFlashMovieNameSize) == 0) {
            int32_t before = 0;
            for (int32_t j = 0; j < i; ++j) {
                before += SameKey(descs[j].key, d.key) ? 1 : 0;
            }
            if (isModeMovie) {
                *isModeMovie = d.key >= 0 ? 1 : 0;
            }
            if (index) {
                *index = before;
            }
            return true;
        }
    }
    return false;
}

// An n past the end gives the layer's last movie: with two movies, n = 5 returns the second. Only
// a layer without movies gives null.
FlashMovie* GServiceFlash::GetMovie(int32_t n, int32_t layer) {
    FlashMovie* last = nullptr;
    int32_t seen = 0;
    for (int32_t i = 0; i < slotCount; ++i) {
        if (slots[i].used && slots[i].layer == layer) {
            last = &slots[i];
            if (seen++ == n) {
                return last;
            }
        }
    }
    return last;
}

qvFlashHandle GServiceFlash::GetMoviePlayer(int32_t n, int32_t layer) {
    FlashMovie* movie = GetMovie(n, layer);
    return movie ? movie->Player() : nullptr;
}

qvFlashHandle GServiceFlash::GetPlayerByName(const char* name) {
    int32_t isModeMovie = 0, index = 0;
    if (!FindMovie(name, &isModeMovie, &index)) {
        return nullptr;
    }
    return GetMoviePlayer(index, isModeMovie);
}

// Searches the slots themselves, so the current game mode plays no part, unlike in
// GetPlayerByName. The first match decides, and its player is null until it runs.
qvFlashHandle GServiceFlash::GetPlayerByNameOnLayer(const char* name, int32_t layer) {
    for (FlashMovie& slot : slots) {
        if (slot.used && slot.layer == layer && slot.desc && strcasecmp(slot.desc->name, name) == 0) {
            return slot.Player();
        }
    }
    return nullptr;
}

int32_t GServiceFlash::CountMovies(int32_t layer) {
    int32_t n = 0;
    for (int32_t i = 0; i < slotCount; ++i) {
        n += slots[i].used && slots[i].layer == layer ? 1 : 0;
    }
    return n;
}

void GServiceFlash::SetMovieState(int32_t layer, int32_t kind, int32_t reason, bool on) {
    for (int32_t i = 0; i < slotCount; ++i) {
        if (slots[i].used && slots[i].layer == layer) {
            ChangeMask(slots[i], kind, reason, on);
        }
    }
}

// Through GetMovie, an n past the end changes the layer's last movie.
void GServiceFlash::SetMovieStateOne(int32_t n, int32_t layer, int32_t kind, int32_t reason, bool on) {
    if (FlashMovie* movie = GetMovie(n, layer)) {
        ChangeMask(*movie, kind, reason, on);
    }
}

void GServiceFlash::SetMovieStateByName(const char* name, int32_t kind, int32_t reason, bool on) {
    int32_t isModeMovie = 0, index = 0;
    if (FindMovie(name, &isModeMovie, &index)) {
        SetMovieStateOne(index, isModeMovie, kind, reason, on);
    }
}

// A layer without movies answers false for every kind.
bool GServiceFlash::AnyMovieInState(int32_t layer, int32_t kind) {
    for (int32_t i = 0; i < slotCount; ++i) {
        if (slots[i].used && slots[i].layer == layer && InState(slots[i], kind)) {
            return true;
        }
    }
    return false;
}

bool GServiceFlash::IsMovieInState(int32_t n, int32_t layer, int32_t kind) {
    FlashMovie* movie = GetMovie(n, layer);
    return movie && InState(*movie, kind);
}

bool GServiceFlash::IsMovieInStateByName(const char* name, int32_t kind) {
    int32_t isModeMovie = 0, index = 0;
    return FindMovie(name, &isModeMovie, &index) && IsMovieInState(index, isModeMovie, kind);
}

// For a kGlobalKey movie the owner lasts only until PushLayer or PopModeLayer assigns it again.
void GServiceFlash::SetMovieOwnerByName(const char* name, CFlashListener* owner) {
    int32_t isModeMovie = 0, index = 0;
    if (FindMovie(name, &isModeMovie, &index)) {
        if (FlashMovie* movie = GetMovie(index, isModeMovie)) {
            movie->owner = owner;
        }
    }
}

// A missing application or game mode answers false, as does a mode that is still loading or about
// to quit.
bool GServiceFlash::CanShowPopup() {
    GApplication* app = GetApplication();
    GameMode* mode = GetCurrentGameMode();
    return app && mode && mode->loaded && !mode->quitRequested && !IsWaitingMessageShowing() &&
           app->jobCount == 0 && popup.IsPopupFree();
}
