// The avatar presets: tagged configurations (".avt") kept in the style and PNJ preset banks, and the
// service's constant keys.

#include <cstdio>

#include "avatar/GServiceAvatar.h"
#include "data/GSFile.h"
#include "qvStore/qvStore.h"

const char* const kAvatarBodyLayerNames[kAvatarBodyLayerCount] = {"ARMS", "EYES",  "FEET",  "HANDS", "HEAD",
                                                                  "LEGS", "SEXE", "TEETH", "TORSO", "HIDEABLE"};

namespace {

constexpr int kPresetPathSize = 512;

}  // namespace

GServiceAvatar::GServiceAvatar() {
    ResetLodPoses();
    // Key i is folded from name i, so the order of the name array fixes the order of the keys:
    // index 4 holds the key of "HEAD".
    for (int32_t i = 0; i < kAvatarBodyLayerCount; ++i) {
        bodyLayerKeys[i] = AvatarFoldKey(kAvatarBodyLayerNames[i]);
    }
    for (auto& gender : faceRanges) {
        for (auto& range : gender) {
            range[0] = 0.0f;
            range[1] = 1.0f;
        }
    }
}

void GServiceAvatar::LoadPresetBanks() {
    char path[kPresetPathSize];
    snprintf(path, sizeof path, "%sAvatar/CONFIG/STYLES.bnk", GetFileService().GetDataRoot());
    // A bank that reports a successful load but is not open counts as a failure too. Each bank is
    // tried on its own, so a failed style bank does not stop the PNJ bank from loading.
    if (!stylePresets.Load(path) || !stylePresets.IsOpen()) {
        stylePresets.Unload();
    }
    snprintf(path, sizeof path, "%sAvatar/CONFIG/PNJ.bnk", GetFileService().GetDataRoot());
    if (!pnjPresets.Load(path) || !pnjPresets.IsOpen()) {
        pnjPresets.Unload();
    }
}

bool GServiceAvatar::ReadConfigurationEntry(GSBankFile& bank, int32_t index, AvatarConfiguration& configuration) {
    qvBankEntry entry;
    // A closed bank, a failed lookup or an empty entry returns false before configuration is
    // touched.
    if (!bank.IsOpen() || bank.bank.GetEntry(index, entry) != QV_BANK_OK || !entry.data || entry.size == 0) {
        return false;
    }
    qvStore store;
    store.set_external_buffer(const_cast<uint8_t*>(entry.data), static_cast<int>(entry.size));
    return configuration.UnserializeTagged(store);
}

bool GServiceAvatar::LoadPreset(GSBankFile& bank, const char* name, AvatarConfiguration& configuration) {
    if (!name || !bank.IsOpen()) {
        return false;
    }
    char entryName[kBankNameSize];
    // snprintf returns the length the whole name needs, so a result of kBankNameSize or more means
    // the text was cut. Such a name is refused, because the shortened text could match a different
    // entry.
    const int length = snprintf(entryName, sizeof entryName, "%s.avt", name);
    qvBankEntry entry;
    if (length <= 0 || length >= static_cast<int>(sizeof entryName) ||
        bank.bank.GetEntryByName(entryName, entry) != QV_BANK_OK) {
        return false;
    }
    // The lookup by name supplies just the index; the entry is fetched again there and its data
    // and size are checked.
    return ReadConfigurationEntry(bank, entry.index, configuration);
}

bool GServiceAvatar::LoadConfigurationFile(const char* name, AvatarConfiguration& configuration) {
    return LoadPreset(stylePresets, name, configuration);
}

bool GServiceAvatar::LoadPnjConfigurationFile(const char* name, AvatarConfiguration& configuration) {
    return LoadPreset(pnjPresets, name, configuration);
}
