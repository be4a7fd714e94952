// A content pack's "contentdesc.xml" as the installer carries it out: a description is accepted
// exactly when its text parses with a "CONTENTDESC" root, and whatever its actions, the vehicle
// table, the radio slots and the pack's description stay within their bounds and texts stay ended.

#include <cstring>
#include <string>

#include "FuzzHarness.h"
#include "audio/GSRadio.h"
#include "player/CXmlInstaller.h"
#include "player/GServicePlayerData.h"
#include "qvFile/qvFile.h"

namespace {

// Puts one description through the installer's check and through its real load, and requires both
// to give the same answer. The installer, player data and radio are shared services: they are
// prepared once, on first use, and Forget clears what a pack changed before and after each run, so
// that one input cannot affect the next. The bounds are examined only after a successful load,
// because they expect exactly one pack to be present.
CXmlInstaller& Installer() {
    static CXmlInstaller& installer = [&]() -> CXmlInstaller& {
        qvFileSetStorageRoot((FuzzScratch() + "/storage/").c_str());
        GetPlayerDataService().GetPlayer()->Init();  // idle: pack news is posted
        return GetContentInstaller();
    }();
    return installer;
}

// The radio is cleared through its count alone; the station entries themselves are not touched
// here.
void Forget(CXmlInstaller& installer) {
    installer.Reset();
    CPlayerData& player = *GetPlayerDataService().GetPlayer();
    player.settings.Reset();
    player.newsList.ResetAll();
    GSRadio& radio = GetRadioService();
    radio.stationCount = 0;
}

// The limits are totals for a single pack, so this must follow a load that started from a cleared
// installer.
void CheckBounds(const CXmlInstaller& installer) {
    FUZZ_CHECK(installer.GetRadioSlotCount() <= 1, "one pack took %d radio slots", installer.GetRadioSlotCount());
    for (int32_t s = 0; s < installer.GetRadioSlotCount(); ++s) {
        for (int32_t handle : installer.GetRadioSlot(s).stations) {
            // The upper limit is inclusive: with 3 stations, handles 0 to 3 pass.
            FUZZ_CHECK(handle >= 0 && handle <= GetRadioService().stationCount, "station handle %d of %d", handle,
                       GetRadioService().stationCount);
        }
    }
    FUZZ_CHECK(installer.GetDescriptionCount() == 1, "%d descriptions for one pack", installer.GetDescriptionCount());
    const CPackDescription& d = installer.GetDescription(0);
    bool ended = false;
    // A narrow text ends at one zero byte, a wide one at two zero bytes starting on an even
    // offset: 41 00 00 00 ends at offset 2, not 1. Reading text[i + 1] stays within the limit as
    // long as the size is even.
    for (int32_t i = 0; i < kInstallerDescriptionSize && !ended; i += d.narrow ? 1 : 2) {
        ended = d.text[i] == 0 && (d.narrow || d.text[i + 1] == 0);
    }
    FUZZ_CHECK(ended, "the description is not ended");
    FUZZ_CHECK(d.categories <= (kPackCategoryViewOnly | kPackCategoryVehicles | kPackCategoryRadio),
               "categories %u", d.categories);
    // Either flag alone passes; only both together fail.
    FUZZ_CHECK((d.categories & (kPackCategoryViewOnly | kPackCategoryVehicles)) !=
                   (kPackCategoryViewOnly | kPackCategoryVehicles),
               "a pack both views and unlocks vehicles");
}

}  // namespace

bool FuzzContentDesc(const uint8_t* data, size_t size) {
    if (size >= kContentDescCapacity) {
        return false;  // the installer reads no larger description
    }
    CXmlInstaller& installer = Installer();
    Forget(installer);
    // Validate takes no length and needs the terminator that the string adds; LoadFromMem is given
    // the size.
    const std::string text(reinterpret_cast<const char*>(data), size);
    qvFileStorageItemRecord pack;
    pack.valid = 1;
    pack.kind = QV_STORAGE_MARKETPLACE;
    snprintf(pack.folderName, sizeof pack.folderName, "FuzzPack");
    const bool valid = CXmlInstaller::Validate(text.c_str());
    const bool loaded = installer.LoadFromMem(text.data(), static_cast<uint32_t>(text.size()), pack);
    FUZZ_CHECK(valid == loaded, "checked %d but carried out %d", valid, loaded);
    if (loaded) {
        CheckBounds(installer);
    }
    Forget(installer);
    return loaded;
}

void SeedContentDesc(FuzzSeeds& out) {
    auto add = [&out](const char* name, const std::string& text, bool whole = true) {
        out.push_back({name, FuzzBytes(text.begin(), text.end()), whole});
    };
    // Five typed actions, followed by one that has no type.
    add("pack.xml",
        "<?xml version=\"1.0\"?>\r\n<CONTENTDESC>\r\n"
        "<ACTION type=\"DESC\"><us value=\"Summer pack\"/><fr value=\"Pack d'ete\"/></ACTION>\r\n"
        "<ACTION type=\"ADDVEHICLE\" envname=\"island\" database_id=\"101\"/>\r\n"
        "<ACTION type=\"UNLOCKVEHICLE\" envname=\"island\" database_id=\"102\"/>\r\n"
        "<ACTION type=\"POSTNEWS\" envname=\"SUMMER1\" addmoney=\"5000\"><us value=\"New cars\"/></ACTION>\r\n"
        "<ACTION type=\"ADDRADIOSTATION\" envname=\"Coastline\"/>\r\n"
        "<ACTION envname=\"skipped\"/>\r\n"
        "</CONTENTDESC>\r\n");
    // A root without actions is still a full description.
    add("empty.xml", "<CONTENTDESC/>");
    add("otherroot.xml", "<CONTENT><ACTION type=\"ADDVEHICLE\"/></CONTENT>", false);
    // Breaks off inside an attribute value, leaving the quote and the open elements unclosed.
    add("cut.xml", "<CONTENTDESC><ACTION type=\"POSTNEWS\" envname=\"K\"><us value=\"x", false);
}
