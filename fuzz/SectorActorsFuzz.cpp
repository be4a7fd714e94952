// A sector's actor entry (kind 5 type 14) into a sector's actor manager, its templates in a loaded
// scenaric bank: a refused entry installs nothing; an accepted one fills each group within its count
// and the table within its capacity, and the manager's exit gives every instance back.

#include "FuzzHarness.h"
#include "FuzzQuietLog.h"
#include "frame/GGameLibrary.h"
#include "scenaric/Entity.h"
#include "scenaric/SCBank.h"
#include "scenaric/SCBankList.h"
#include "scenaric/SCSpotMesh.h"
#include "scenaric/SCTypeCode.h"
#include "scenaric/SectorActors.h"
#include "scenaricbankwriter/ScenaricBankWriter.h"
#include "scenaricbankwriter/ScenaricRecords.h"
#include "worldbankwriter/WorldBankWriter.h"

namespace {

constexpr uint64_t kPostKey = 0x5EC7000000000001ull;
constexpr uint64_t kMarkerKey = 0x5EC7000000000002ull;

// The templates the entries name, loaded once and listed among the banks.
struct Templates {
    Templates() {
        ScenaricBankWriter writer;
        ScenaricObjectSpec post;
        post.name = "Post";
        post.typeCode = kSCTypeEntity;
        post.key = kPostKey;
        post.record = EncodeEntityFields(writer.version);
        writer.Add(post);
        ScenaricObjectSpec marker;
        marker.name = "Marker";
        marker.typeCode = kSCTypeSpotMesh;
        marker.key = kMarkerKey;
        marker.record = EncodeSpotMesh(1, 0, writer.version);
        writer.Add(marker);
        ok = writer.Build(image) && bank.LoadFromMemory(image.data(), static_cast<uint32_t>(image.size()), 0, nullptr);
    }
    ByteBuffer image;
    SCBank bank;
    bool ok = false;
};

PlacementInstanceSpec At(float x, float z, uint16_t group) {
    PlacementInstanceSpec i;
    i.x = x;
    i.y = 2.0f;
    i.z = z;
    i.cell = group;
    return i;
}

}  // namespace

bool FuzzSectorActors(const uint8_t* data, size_t size) {
    static FuzzQuietLog quiet;
    g_gameLibrary.logChannel = &quiet;
    if (size > 0xFFFFFFFFu) {
        return false;
    }
    static Templates templates;
    FUZZ_CHECK(templates.ok, "the templates do not load");
    if (GetSCBankList().GetSlot(0) != &templates.bank) {
        GetSCBankList().Clear();
        GetSCBankList().Add(&templates.bank);
    }
    const std::vector<uint8_t> copy(data, data + size);
    SectorActors actors;
    const int32_t created = actors.InstallActors(copy.data(), static_cast<uint32_t>(copy.size()),
                                                 qvMathVec{768.0f, 0.0f, 1536.0f, 1.0f});
    const SCPlacedGroups& placed = actors.GetPlaced();
    if (created < 0) {
        FUZZ_CHECK(placed.total == 0, "a refused entry left %d slots", placed.total);
        return false;
    }
    FUZZ_CHECK(placed.total <= kSCPlacedCapacity, "%d slots", placed.total);
    int32_t live = 0;
    for (const SCPlacedGroups::Group& g : placed.groups) {
        FUZZ_CHECK(g.count <= g.room, "a group holds %d of %d", g.count, g.room);
        FUZZ_CHECK(g.first + g.room <= placed.total, "a group's run ends past the table");
        for (int32_t i = 0; i < g.count; ++i) {
            const Entity* e = placed.objects[g.first + i];
            live += e != nullptr ? 1 : 0;
            FUZZ_CHECK(e == nullptr || e->templ != nullptr, "an instance without its template");
        }
    }
    FUZZ_CHECK(live == created, "%d instances live, %d created", live, created);
    actors.Exit();
    FUZZ_CHECK(actors.GetPlaced().total == 0 && actors.GetCount() == 0, "the exit kept instances");
    return true;
}

void SeedSectorActors(FuzzSeeds& out) {
    PlacementGroupSpec posts;
    posts.key = kPostKey;
    posts.instances = {At(-100.0f, 10.0f, 0), At(500.0f, 700.0f, 17), At(0.0f, 0.0f, 408)};
    PlacementGroupSpec markers;
    markers.key = kMarkerKey;
    markers.extraSize = 8;
    markers.instances = {At(1.0f, 1.0f, 17)};
    PlacementGroupSpec unknown;
    unknown.key = 0x77;
    unknown.instances = {At(3.0f, 3.0f, 5)};
    out.push_back({"actors.pmi", BuildPlacementImage({posts, markers, unknown}, -5.0f, 50.0f)});
    out.push_back({"none.pmi", BuildPlacementImage({}, 0.0f, 1.0f)});
    // An instance of group 409, and more instances of a group than its count (the block's count for
    // group 17 is cut to one).
    PlacementGroupSpec over;
    over.key = kPostKey;
    over.instances = {At(2.0f, 2.0f, 409), At(4.0f, 4.0f, 17), At(6.0f, 6.0f, 17)};
    ByteBuffer beyond = BuildPlacementImage({over}, 0.0f, 10.0f);
    beyond[48 + 17] = 1;
    out.push_back({"beyond.pmi", beyond});
}
