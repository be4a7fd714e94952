// Interior banks: the room records are read and resolved as the scenes find them. An accepted room's
// ShopData keeps no more places than its list counts, each place and camera it names is one of the
// bank's own objects, and the descriptions' texts end inside the image; a refused room has no objects.

#include <string>

#include "FuzzHarness.h"
#include "FuzzQuietLog.h"
#include "FuzzRender.h"
#include "frame/GGameLibrary.h"
#include "interiorwriter/InteriorWriter.h"
#include "scenaric/SCBank.h"
#include "scenaric/SCDescriptions.h"
#include "scenaric/SCTypeCode.h"
#include "scenaric/ShopData.h"

namespace {

bool OwnObjectOrNull(const SCBank& bank, const Entity* object) { return !object || bank.HoldsObject(object); }

bool TextInImage(const char* text, const uint8_t* data, size_t size) {
    if (!text) {
        return true;
    }
    const auto* at = reinterpret_cast<const uint8_t*>(text);
    if (at < data || at >= data + size) {
        return false;
    }
    for (const uint8_t* p = at; p < data + size; ++p) {
        if (*p == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool FuzzInteriorRoom(const uint8_t* data, size_t size) {
    static FuzzQuietLog quiet;
    g_gameLibrary.logChannel = &quiet;
    const FuzzRenderHoldings before = FuzzRenderNextInput();
    SCBank bank;
    if (!bank.LoadFromMemory(data, static_cast<uint32_t>(size), 0, nullptr)) {
        FUZZ_CHECK(bank.state == kSCBankEmpty && bank.GetObjectCount() == 0, "a refused room kept objects");
        FUZZ_CHECK(bank.FindFirstOfType(kSCTypeShopData) == nullptr, "a refused room has a ShopData");
        return false;
    }
    for (int32_t i = 0; i < bank.GetObjectCount(); ++i) {
        Entity* object = bank.GetObject(i);
        if (auto* shop = dynamic_cast<ShopData*>(object)) {
            FUZZ_CHECK(shop->GetPlaceCount() >= 0 && shop->GetPlaceCount() <= kShopDataPlaceCapacity &&
                           static_cast<uint32_t>(shop->GetPlaceCount()) <= shop->GetListCount(),
                       "more places than the list counts");
            FUZZ_CHECK(OwnObjectOrNull(bank, shop->GetCamera()), "a room camera that is not the bank's");
            for (int32_t p = 0; p < shop->GetPlaceCount(); ++p) {
                FUZZ_CHECK(OwnObjectOrNull(bank, shop->GetPlace(p)), "a place that is not the bank's");
            }
            FUZZ_CHECK(shop->GetPlace(shop->GetPlaceCount()) == nullptr, "a place past the count");
        } else if (auto* house = dynamic_cast<HouseData*>(object)) {
            FUZZ_CHECK(OwnObjectOrNull(bank, house->GetCamera()) && OwnObjectOrNull(bank, house->GetLookAt()),
                       "a place's camera or look-at that is not the bank's");
        } else if (auto* description = dynamic_cast<SCTextDescription*>(object)) {
            FUZZ_CHECK(description->text != nullptr && TextInImage(description->text, data, size),
                       "a description's text outside the image");
        }
    }
    bank.Unload();
    FUZZ_CHECK(bank.state == kSCBankEmpty && bank.GetObjectCount() == 0, "an unloaded room kept objects");
    FUZZ_CHECK(FuzzRenderNow() == before, "an unloaded room left device buffers or registered objects");
    return true;
}

// The generator's rooms: the sample garage, a room without markers or descriptions, one with a single place.
void SeedInteriorRoom(FuzzSeeds& out) {
    InteriorRoomSpec rooms[3] = {SampleInteriorRoom("GSEED_1"), SampleInteriorRoom("GSEED_2"),
                                 SampleInteriorRoom("LSEED_3")};
    rooms[1].markers.clear();
    rooms[1].weather.clear();
    rooms[1].music.clear();
    rooms[2].places.resize(1);
    rooms[2].places[0].hasCamera = false;
    for (const InteriorRoomSpec& room : rooms) {
        FuzzSeed seed;
        seed.name = room.name + ".bnk";
        std::string error;
        if (BuildInteriorBank(room, &seed.bytes, &error)) {
            out.push_back(seed);
        }
    }
}
