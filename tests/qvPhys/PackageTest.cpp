/*
 * Takes images made by the writer through load, lookup, world membership, iteration and unload,
 * then runs spoiled copies of them through the same loader and through the command line dump tool.
 * The fixture makes one world and one image per test, and a test either loads that image as it is
 * or edits the bytes of a copy first. Edits go through the little-endian helpers and Layout, which
 * work out block positions from the sizes in the header. A refused image has to leave the package
 * empty and the world untouched, and the package has to be loadable afterwards.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "PackageFixture.h"
#include "../support/TestLog.h"
#include "qvPhys/qvPhysLibrary.h"
#include "qvPhys/qvPhysPackage.h"

namespace {

// Low byte first, whatever the host's own order. The widening casts come before the shifts so that
// a top byte of 0x80 or more is not shifted into the sign bit of an int.
uint32_t GetU32(const PhysBytes& b, size_t at) {
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 | static_cast<uint32_t>(b[at + 2]) << 16 |
           static_cast<uint32_t>(b[at + 3]) << 24;
}
// There is no bounds check: at + 3 must lie inside the image.
void SetU32(PhysBytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// Where the blocks of a written image start.
struct Layout {
    size_t entries, data, mechanisms, system;
    explicit Layout(const PhysBytes& b) {
        entries = kPhysPackageHeaderSize;
        // The entry count is the 16-bit value in bytes 2 and 3. The blocks follow the entry table
        // in the order data, mechanisms, system, with their sizes at header offsets 8, 4 and 24.
        // The result is meaningful just for an image whose header is still intact, so take the
        // layout before spoiling the sizes.
        data = entries + static_cast<size_t>(b[2] | b[3] << 8) * kPhysEntrySize;
        mechanisms = data + GetU32(b, 8);
        system = mechanisms + GetU32(b, 4);
    }
};

class PackageTest : public testing::Test {
protected:
    void SetUp() override {
        world = RbWorld::Create(RbWorldDesc{});
        fixture::Build(pack);
        image = pack.writer.Write();
    }
    void TearDown() override {
        // This also runs after tests that loaded nothing, were refused or unloaded by themselves.
        // It has to precede the destruction of the world the bodies may still be in.
        qvPhysPackageUnload(package);
        RbWorld::Destroy(world);
    }
    int32_t Load(const PhysBytes& bytes, bool addToWorld = false, const qvMathVec* offset = nullptr) {
        // Each call reads from offset 0 with a reader of its own. A test that wants to see how far
        // the reading went has to make the reader itself.
        qvPhysImageReader reader{bytes.data(), bytes.size(), 0};
        return qvPhysPackageLoad(reader, package, world, addToWorld, offset);
    }
    template <typename T>
    T* Object(const char* name) {
        // The cast below is unchecked, so T must be the type that belongs to the entry's kind. An
        // unknown name gives null.
        qvPhysEntry* entry = qvPhysPackageFindEntry(package, qvPhysNameKey(name));
        return entry ? static_cast<T*>(entry->object) : nullptr;
    }

    RbWorld* world = nullptr;
    fixture::Package pack;
    PhysBytes image;
    qvPhysPackage package;
};

TEST_F(PackageTest, BindsBodiesByPropertyConstraintsByIndexDefinitionsByNameDataByKey) {
    ASSERT_EQ(Load(image), kPhysLoadOk);
    EXPECT_EQ(package.loaded, 1);
    EXPECT_EQ(package.ownsImage, 0);
    EXPECT_EQ(package.releaseExtraKind, 1);
    EXPECT_EQ(package.world, world);

    RbBody* body = Object<RbBody>("BODY");
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->GetProperty(kPhysPropertyEntryIndex), pack.body);
    EXPECT_EQ(body->GetFilterWord(), fixture::kBodyWord);
    EXPECT_NE(qvPhysPackageFindEntry(package, qvPhysNameKey("body")), nullptr);  // names are upper-cased

    auto* hinge = Object<RbConstraint>("HINGE");
    ASSERT_NE(hinge, nullptr);
    EXPECT_EQ(hinge->GetBodyB(), body);
    EXPECT_TRUE(hinge->IsBreakable());

    auto* car = Object<qvPhysMechanism>("CAR");
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(car->entryIndex, pack.car);
    EXPECT_EQ(car->package, &package);
    EXPECT_EQ(car->selectCursor, -1);
    ASSERT_EQ(car->bodies->count, 3u);
    EXPECT_EQ(car->bodies->Body(0), body);
    EXPECT_EQ(car->bodies->Body(1), Object<RbBody>("RIM_FL"));
    // CHASSIS is an alias without an entry of that name, so it can be found through the
    // mechanism's list but not through the package.
    EXPECT_EQ(FindBodyByName(car, qvPhysNameKey("CHASSIS")), body);
    EXPECT_EQ(car->constraints->Constraint(0), hinge);
    EXPECT_EQ(FindConstraintMarks(car, hinge), 1u);
    // Only a body that carries the mechanism property points back at its definition.
    EXPECT_EQ(GetOwnerMechanism(body), car);
    EXPECT_EQ(GetOwnerMechanism(Object<RbBody>("RIM_FL")), nullptr);

    const auto* data = Object<qvPhysMechanismData>("CARDATA");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(car->data, data);
    qvPhysBodyInit init;
    // Record 2 is the door, as in the body list. There are three records, so index 3 below is the
    // first one refused.
    ASSERT_TRUE(data->GetBodyInit(2, init));
    EXPECT_FLOAT_EQ(init.initialMatrix.row[3].x, -1.2f);
    EXPECT_FLOAT_EQ(init.mass, 30.0f);
    EXPECT_FLOAT_EQ(data->GetBreakThreshold(0), fixture::kDoorThreshold);
    EXPECT_FALSE(data->GetBodyInit(3, init));

    EXPECT_NE(Object<RbPhantom>("TRIGGER"), nullptr);
    EXPECT_EQ(qvPhysPackageFindEntry(package, qvPhysNameKey("NOTHERE")), nullptr);
}

// A package loaded again, after an unload and after a refused image, decodes into the same tables
// and makes its bodies in the same arena places, bound as the first time.
TEST_F(PackageTest, ALoadAgainReusesTheTablesAndTheArena) {
    ASSERT_EQ(Load(image), kPhysLoadOk);
    const auto* car = Object<qvPhysMechanism>("CAR");
    const auto* data = Object<qvPhysMechanismData>("CARDATA");
    RbBody* body = Object<RbBody>("BODY");
    ASSERT_NE(car, nullptr);
    ASSERT_NE(body, nullptr);
    const RbArena* arena = package.system.GetArena();
    ASSERT_NE(arena, nullptr);
    EXPECT_EQ(body->arena, arena);
    // The first pass reloads straight after an unload; the second puts a failed load in between,
    // which must not cost the package its tables or its arena.
    for (bool refusedBetween : {false, true}) {
        SCOPED_TRACE(refusedBetween);
        qvPhysPackageUnload(package);
        if (refusedBetween) {
            PhysBytes cut = image;
            cut.resize(cut.size() - 1);
            // Shortening the size in the header along with the bytes keeps the package-level sizes
            // consistent. The load therefore gets as far as the system block before it fails, and
            // the mechanisms decoded by then have to be dropped again.
            SetU32(cut, 24, GetU32(cut, 24) - 1);  // the system block ends one byte early
            ScopedLogCapture log(g_qvPhys);
            ASSERT_EQ(Load(cut), kPhysLoadBadSystem);
            EXPECT_TRUE(package.mechanisms.empty());
        }
        ASSERT_EQ(Load(image), kPhysLoadOk);
        // The old pointers are compared before they are used: once CAR is back at the same
        // address, reading through car below means reading the newly loaded mechanism.
        EXPECT_EQ(Object<qvPhysMechanism>("CAR"), car);
        EXPECT_EQ(Object<qvPhysMechanismData>("CARDATA"), data);
        EXPECT_EQ(Object<RbBody>("BODY"), body);
        EXPECT_EQ(package.system.GetArena(), arena);
        EXPECT_EQ(car->bodies->Body(0), body);
        EXPECT_EQ(car->data, data);
        EXPECT_EQ(FindBodyByName(car, qvPhysNameKey("CHASSIS")), body);
    }
}

// A package reserved for its loads decodes its first load into the room it was given: no table and
// no arena grows. A loaded package refuses a reservation (its objects point into its tables).
TEST_F(PackageTest, AReservedPackageLoadsItsFirstImageWithinItsRoom) {
    qvPhysPackageCapacity room;
    // Each limit is above what the fixture needs: 9 entries, 1 data record, 1 mechanism, 2 lists,
    // 5 items (3 bodies and 2 constraints) and 6 aliases (4 and 2). If the fixture outgrows one of
    // them, the pointer checks below may fail through growth alone.
    room.entries = 16;
    room.dataRecords = room.mechanisms = 2;
    room.lists = 4;
    room.items = room.aliases = 16;
    room.system = RbSystemCapacity{64 * 1024, 16, 16, 4, 4, 8};
    ASSERT_TRUE(qvPhysPackageReserve(package, room));
    const RbArena* arena = package.system.GetArena();
    ASSERT_NE(arena, nullptr);
    const size_t arenaBytes = package.system.GetArenaCapacity();
    EXPECT_GE(arenaBytes, room.system.arenaBytes);
    const qvPhysEntry* entries = package.entries.data();
    const qvPhysMechanism* mechanisms = package.mechanisms.data();
    const qvPhysNamedItem* items = package.items.data();
    const size_t bodyRoom = package.system.bodies.capacity();

    ASSERT_EQ(Load(image), kPhysLoadOk);
    EXPECT_EQ(package.entries.data(), entries);
    EXPECT_EQ(Object<qvPhysMechanism>("CAR"), mechanisms);
    // The body list is the first to take items, so it starts at the very beginning of the shared
    // table.
    EXPECT_EQ(Object<qvPhysMechanism>("CAR")->bodies->items, items);
    EXPECT_EQ(package.system.bodies.capacity(), bodyRoom);
    EXPECT_EQ(package.system.GetArena(), arena);
    EXPECT_EQ(package.system.GetArenaCapacity(), arenaBytes) << "the arena took no new chunk";
    EXPECT_EQ(Object<RbBody>("BODY")->arena, arena);

    ScopedLogCapture log(g_qvPhys);
    // More entries than the table has room for, so granting this would have to move the table and
    // leave the loaded objects with stale pointers.
    room.entries = 1000;
    EXPECT_FALSE(qvPhysPackageReserve(package, room));
    EXPECT_TRUE(log.channel.Contains("qvPhysPackage::Reserve: the package is loaded"));
    EXPECT_EQ(package.entries.data(), entries);
    EXPECT_EQ(Object<RbBody>("BODY")->arena, arena);
}

TEST_F(PackageTest, OffsetMovesEveryBody) {
    const qvMathVec offset(100.0f, -2.0f, 7.0f, 0.0f);
    ASSERT_EQ(Load(image, false, &offset), kPhysLoadOk);
    const RbVec3 p = Object<RbBody>("RIM_FL")->GetPosition();
    // The rim is written at (1.2, 1, 0), so the offset takes it to (101.2, -1, 7). The crate is in
    // no mechanism and moves as well, from z 10 to 17.
    EXPECT_FLOAT_EQ(p.x, 101.2f);
    EXPECT_FLOAT_EQ(p.y, -1.0f);
    EXPECT_FLOAT_EQ(p.z, 7.0f);
    EXPECT_FLOAT_EQ(Object<RbBody>("CRATE")->GetPosition().z, 17.0f);
}

TEST_F(PackageTest, AddToWorldAndBackOut) {
    ASSERT_EQ(Load(image, true), kPhysLoadOk);
    // The car's three bodies and the crate; the trigger phantom does not count as a body.
    EXPECT_EQ(world->GetBodyCount(), 4);
    EXPECT_EQ(Object<RbConstraint>("HINGE")->GetWorld(), world);
    EXPECT_EQ(Object<RbPhantom>("TRIGGER")->GetWorld(), world);
    // Taking everything out of the world keeps the package loaded: the entries still resolve, and
    // the same objects can be added again.
    qvPhysPackageRemoveAllFromWorld(package);
    EXPECT_EQ(world->GetBodyCount(), 0);
    EXPECT_EQ(Object<RbConstraint>("HINGE")->GetWorld(), nullptr);
    qvPhysPackageAddAllToWorld(package);
    EXPECT_EQ(world->GetBodyCount(), 4);
    EXPECT_EQ(Object<RbConstraint>("FIX")->GetWorld(), world);
}

TEST_F(PackageTest, LoadedWithoutAddingStaysOutOfTheWorld) {
    ASSERT_EQ(Load(image, false), kPhysLoadOk);
    EXPECT_EQ(world->GetBodyCount(), 0);
    EXPECT_EQ(Object<RbBody>("BODY")->GetWorld(), nullptr);
}

TEST_F(PackageTest, NoEntriesStillLaysOutTheBlocks) {
    PhysPackWriter writer;
    PhysSystemWriter::Body b;
    b.shape = writer.System().AddSphere(1.0f);
    // Added straight to the system writer, so this body never gets an entry or a name.
    writer.System().AddBody(b);
    const std::vector<PhysPackWriter::BodyInit> inits(1);
    writer.AddData("D", inits, nullptr);
    PhysBytes bytes = writer.Write();
    // Drop the data record's entry: N = 0, the data block stays.
    bytes[2] = 0;
    // The block sizes in the header can stay as they are, because block positions are counted from
    // the end of the entry table. With N = 0 the data block starts right after the header.
    bytes.erase(bytes.begin() + kPhysPackageHeaderSize, bytes.begin() + kPhysPackageHeaderSize + kPhysEntrySize);
    qvPhysImageReader reader{bytes.data(), bytes.size(), 0};
    ASSERT_EQ(qvPhysPackageLoad(reader, package, world, true, nullptr), kPhysLoadOk);
    EXPECT_EQ(reader.cursor, bytes.size());
    EXPECT_TRUE(package.entries.empty());
    EXPECT_EQ(package.dataRecords.size(), 1u);
    EXPECT_EQ(package.system.bodies.size(), 1u);
    // Adding to the world goes by the system's bodies and not by the entries, or this unnamed body
    // would be left out.
    EXPECT_EQ(world->GetBodyCount(), 1);
}

TEST_F(PackageTest, BadFormatMarksLeaveThePackageUnloaded) {
    // Bytes 0 and 1 are spoiled one at a time, so each has to be checked on its own. The second
    // pass also shows that a refusal does not block the next attempt.
    for (int mark : {0, 1}) {
        PhysBytes bytes = image;
        bytes[static_cast<size_t>(mark)] = 3;
        EXPECT_EQ(Load(bytes), kPhysLoadBadFormat);
        EXPECT_EQ(package.loaded, 0);
        EXPECT_EQ(package.header, bytes.data());
        EXPECT_TRUE(package.entries.empty());
    }
}

TEST_F(PackageTest, NullWorldOrSecondLoadDoesNothing) {
    qvPhysImageReader reader{image.data(), image.size(), 0};
    EXPECT_EQ(qvPhysPackageLoad(reader, package, nullptr, true, nullptr), kPhysLoadSkipped);
    EXPECT_EQ(package.loaded, 0);
    // A skipped load has not consumed any input, so the caller could still use the reader.
    EXPECT_EQ(reader.cursor, 0u);
    ASSERT_EQ(Load(image), kPhysLoadOk);
    RbBody* body = Object<RbBody>("BODY");
    // A loaded package has to be unloaded first; a second load neither replaces nor rebinds its
    // objects.
    EXPECT_EQ(Load(image), kPhysLoadSkipped);
    EXPECT_EQ(Object<RbBody>("BODY"), body);
}

TEST_F(PackageTest, IterationOverBodiesAndMechanisms) {
    // The value 1 is a marker: a call that finds nothing must not write the name, while it does
    // reset the cursor and the kind.
    uint64_t name = 1;
    package.iterCursor = 5;
    EXPECT_EQ(qvPhysPackageNextBody(package, &name), nullptr);  // unloaded
    EXPECT_EQ(package.iterCursor, 0);
    EXPECT_EQ(package.iterKind, kPhysEntryNoIteration);
    EXPECT_EQ(name, 1u);

    ASSERT_EQ(Load(image), kPhysLoadOk);
    package.iterCursor = 0;
    package.iterKind = kPhysEntryBody;
    std::vector<uint64_t> names;
    while (RbBody* b = qvPhysPackageNextBody(package, &name)) {
        EXPECT_NE(b, nullptr);
        names.push_back(name);
    }
    // Bodies come in entry order, and CRATE is among them although no mechanism lists it.
    const std::vector<uint64_t> expected = {qvPhysNameKey("BODY"), qvPhysNameKey("RIM_FL"), qvPhysNameKey("DOOR"),
                                            qvPhysNameKey("CRATE")};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(package.iterKind, kPhysEntryNoIteration);
    package.iterKind = kPhysEntryMechanism;
    // The end of the body walk cleared the kind, which is why it is set again above. The cursor is
    // not set again: the finished walk must have left it at or before CAR, which is entry 8, the
    // last one.
    EXPECT_EQ(qvPhysPackageNextMechanism(package, &name), Object<qvPhysMechanism>("CAR"));
    EXPECT_EQ(name, qvPhysNameKey("CAR"));
    EXPECT_EQ(qvPhysPackageNextMechanism(package, &name), nullptr);
}

TEST_F(PackageTest, TransformAllMovesTheBodies) {
    ASSERT_EQ(Load(image), kPhysLoadOk);
    qvMathMatrix shift = {};
    for (int i = 0; i < 4; ++i) {
        shift.row[i][i] = 1.0f;
    }
    // With row 3 as the translation, BODY goes from y 1 to y 6.
    shift.row[3].y = 5.0f;
    qvPhysPackageTransformAll(package, shift);
    EXPECT_FLOAT_EQ(Object<RbBody>("BODY")->GetPosition().y, 6.0f);
}

// Mechanism names written in other cases: the writer upper-cases, so the test lower-cases in place.
TEST_F(PackageTest, DuplicateMechanismNamesInAnyCaseAreReported) {
    PhysPackWriter writer;
    PhysPackWriter::NamedList empty;
    writer.AddMechanism("GATE", empty, nullptr, nullptr);
    writer.AddMechanism("DOOR", empty, nullptr, nullptr);
    writer.AddMechanism("GATE", empty, nullptr, nullptr);
    PhysBytes bytes = writer.Write();
    // The name sits at the start of an entry, so this is the offset of the third name. Characters
    // 1 to 3 are lowered and the first is kept.
    const size_t third = kPhysPackageHeaderSize + 2 * kPhysEntrySize;
    for (size_t i = 1; i < 4; ++i) {
        bytes[third + i] = static_cast<uint8_t>(tolower(bytes[third + i]));  // "Gate"
    }
    ScopedLogCapture log(g_qvPhys);
    ASSERT_EQ(Load(bytes), kPhysLoadOk);
    // The check returns true when it has found a clash. Duplicates do not stop the load itself, so
    // a caller has to ask for this separately.
    EXPECT_TRUE(qvPhysPackageCheckMechanismNames(package));
    // Either spelling is accepted for a report, and the sum has to be 2, for the two clashing
    // entries. DOOR, which lies between them, must not add to it.
    int reports = 0;
    for (const auto& line : log.channel.lines) {
        reports += line.text ==
                           "############### Hashcode doublon GATE in Library.dhk, Check the HavokMechanisme names in the "
                           "Common\n" ||
                       line.text ==
                           "############### Hashcode doublon Gate in Library.dhk, Check the HavokMechanisme names in the "
                           "Common\n";
    }
    EXPECT_EQ(reports, 2);
}

TEST_F(PackageTest, DistinctMechanismNamesAreNotReported) {
    ScopedLogCapture log(g_qvPhys);
    ASSERT_EQ(Load(image), kPhysLoadOk);
    EXPECT_FALSE(qvPhysPackageCheckMechanismNames(package));
    EXPECT_FALSE(log.channel.Contains("doublon"));
}

TEST_F(PackageTest, UnloadTakesEveryKindOutAndReleasesOtherObjects) {
    const uint32_t other = pack.writer.AddEntry("EXTRA", kPhysEntryOther);
    // SetUp wrote its image before this entry existed, so it has to be written again.
    image = pack.writer.Write();
    ASSERT_EQ(Load(image, true), kPhysLoadOk);
    EXPECT_EQ(package.entries[other].object, nullptr);  // no step of Load binds kind 5
    // The shape starts with one reference, and the second is handed over to the package by placing
    // the pointer in the entry. Unload gives that one back, which leaves the count of 1 checked
    // below.
    RbShape* extra = RbShape::CreateSphere(1.0f);
    extra->AddReference();
    package.entries[other].object = static_cast<RbObject*>(extra);
    RbBody* body = Object<RbBody>("BODY");
    // Without a reference of the test's own, body could not be examined after the unload.
    body->AddReference();
    qvPhysPackageUnload(package);
    EXPECT_EQ(package.loaded, 0);
    EXPECT_EQ(world->GetBodyCount(), 0);
    EXPECT_EQ(body->GetWorld(), nullptr);
    EXPECT_EQ(body->GetReferenceCount(), 1);  // ours alone
    EXPECT_EQ(extra->GetReferenceCount(), 1);
    EXPECT_EQ(qvPhysPackageFindEntry(package, qvPhysNameKey("BODY")), nullptr);
    body->RemoveReference();
    extra->RemoveReference();
}

// Entries with a hook are handed to the package's OnEntryBound after binding; others are not.
class HookedPackage : public qvPhysPackage {
public:
    bool OnEntryBound(qvPhysEntry& entry) override {
        bound.push_back(entry.name);
        return true;
    }
    std::vector<uint64_t> bound;
};

TEST_F(PackageTest, HookedEntriesAreReportedWhenBound) {
    pack.writer.SetHook(pack.door, 0x55);
    pack.writer.SetHook(pack.car, 1);
    pack.writer.SetHook(pack.data, 2);
    pack.writer.AddEntry("LOOSE", kPhysEntryBody, 3);  // nothing behind it: not bound, not reported
    const PhysBytes bytes = pack.writer.Write();
    HookedPackage hooked;
    qvPhysImageReader reader{bytes.data(), bytes.size(), 0};
    ASSERT_EQ(qvPhysPackageLoad(reader, hooked, world, false, nullptr), kPhysLoadOk);
    // CARDATA comes before CAR, so a hook on a mechanism runs after the hook on its data.
    const std::vector<uint64_t> expected = {qvPhysNameKey("DOOR"), qvPhysNameKey("CARDATA"), qvPhysNameKey("CAR")};
    EXPECT_EQ(hooked.bound, expected);
    // This package is local to the test, so TearDown does not unload it; it has to let go before
    // the world is destroyed.
    qvPhysPackageUnload(hooked);
}

// ---- hostile images ----

struct Hostile {
    const char* name;
    std::function<void(PhysBytes&)> spoil;
};

// The offsets below hold for the fixture's image alone and have to follow any change to
// fixture::Build. In the system block a 32-byte head is followed by two boxes of 20 bytes and a
// sphere of 8, so the first body starts at 80. Its shape index is the first word there and its
// mass lies 8 bytes further on, where 0x7FC00000 is the bit pattern of a NaN.
std::vector<Hostile> HostileImages() {
    return {
        {"header cut", [](PhysBytes& b) { b.resize(20); }},
        {"entry count past the image", [](PhysBytes& b) { b[2] = b[3] = 0xFF; }},
        {"data block past the image", [](PhysBytes& b) { SetU32(b, 8, 0x7FFFFFFF); }},
        {"system block one byte long", [](PhysBytes& b) { SetU32(b, 24, GetU32(b, 24) + 1); }},
        {"image cut in its last block", [](PhysBytes& b) { b.resize(b.size() - 3); }},
        {"data list count past its block", [](PhysBytes& b) { SetU32(b, Layout(b).data + 16, 1000); }},
        {"data record cut", [](PhysBytes& b) {
             // Eight bytes move from the data size to the mechanism size, so the sum check alone
             // cannot catch it; the data reader has to notice that its record runs past its block.
             const uint32_t size = GetU32(b, 8);
             SetU32(b, 8, size - 8);
             SetU32(b, 4, GetU32(b, 4) + 8);  // the same total: the mechanism block starts inside it
         }},
        {"body list count past its block", [](PhysBytes& b) { SetU32(b, Layout(b).mechanisms + 48, 1000); }},
        {"alias names an item past the list", [](PhysBytes& b) {
             // The list has a 16-byte head and then three items of 16 bytes, which puts the first
             // alias at 64 and its item index 8 bytes into it. Valid indices are 0 to 2, so 3 is
             // the smallest wrong one.
             const size_t list = Layout(b).mechanisms + 48;
             SetU32(b, list + 16 + 3 * 16 + 8, 3);  // first alias of three items
         }},
        {"system magic", [](PhysBytes& b) { b[Layout(b).system] ^= 0xFF; }},
        {"system body count", [](PhysBytes& b) { SetU32(b, Layout(b).system + 16, 0xFFFFFFFF); }},
        {"body shape index", [](PhysBytes& b) { SetU32(b, Layout(b).system + 32 + 20 + 20 + 8, 77); }},
        {"body mass not a number", [](PhysBytes& b) { SetU32(b, Layout(b).system + 32 + 48 + 8, 0x7FC00000); }},
        {"system bytes left over", [](PhysBytes& b) {
             // The size grows with the image, so the package-level sizes still agree and the
             // system reader itself has to object to the byte it did not use.
             b.push_back(0);
             SetU32(b, 24, GetU32(b, 24) + 1);
         }},
    };
}

TEST_F(PackageTest, HostileImagesAreRefusedAndLogged) {
    for (const Hostile& h : HostileImages()) {
        SCOPED_TRACE(h.name);
        PhysBytes bytes = image;
        h.spoil(bytes);
        // The capture has to exist before the load, as the error is logged during it.
        ScopedLogCapture log(g_qvPhys);
        const int32_t code = Load(bytes, true);
        // Any code above kPhysLoadSkipped will do, so the list of cases is not tied to the exact
        // reason for a refusal. Loading with addToWorld set makes sure that no body slips into the
        // world before the failure.
        EXPECT_GT(code, kPhysLoadSkipped);
        EXPECT_EQ(package.loaded, 0);
        EXPECT_TRUE(package.entries.empty());
        EXPECT_TRUE(package.system.bodies.empty());
        EXPECT_EQ(world->GetBodyCount(), 0);
        EXPECT_GE(log.channel.CountAtLevel(QV_LOG_ERROR), 1);
    }
}

TEST(PhysPackSystem, ConstraintBetweenUnknownBodiesIsRefused) {
    PhysSystemWriter s;
    PhysSystemWriter::Body b;
    b.shape = s.AddSphere(1.0f);
    s.AddBody(b);
    PhysSystemWriter::Constraint c;
    // The system holds a single body, so index 9 names none.
    c.bodyB = 9;
    s.AddConstraint(c);
    const PhysBytes bytes = s.Write();
    RbSystem system;
    ScopedLogCapture log(g_qvPhys);
    EXPECT_FALSE(system.Load(bytes.data(), bytes.size()));
    EXPECT_TRUE(system.bodies.empty());
    EXPECT_TRUE(log.channel.Contains("constraint body beyond"));
}

// ---- the data tool ----

std::string RunTool(const std::string& path, int& status) {
    // Dropping the error output leaves just the standard output in the result, which is what the
    // callers compare. The quotes keep a path with spaces in one piece.
    const std::string command = std::string(MRV_PHYSPACK_TOOL) + " dump '" + path + "' 2>/dev/null";
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) {
        status = -1;
        return out;
    }
    char buffer[512];
    // A line longer than the buffer arrives in several pieces, which are simply joined again.
    while (fgets(buffer, sizeof buffer, p)) {
        out += buffer;
    }
    const int raw = pclose(p);
    // A tool that was killed by a signal has no exit code and gives -1, so a crash cannot pass for
    // a refusal with exit code 1.
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

std::string WriteTemp(const char* name, const PhysBytes& bytes) {
    const std::string path = testing::TempDir() + name;
    FILE* f = fopen(path.c_str(), "wb");
    // An ASSERT would need a function returning void, so the failure is recorded with EXPECT and
    // the writing is guarded separately.
    EXPECT_NE(f, nullptr);
    if (f) {
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    return path;
}

TEST_F(PackageTest, DumpPrintsEntriesAndTheSystem) {
    int status = 0;
    const std::string out = RunTool(WriteTemp("physpack_ok.dhk", image), status);
    EXPECT_EQ(status, 0);
    // Entries are printed as index, name and kind. The other lines start with their own index and
    // then the entry index, so the hinge is constraint 0 but entry 4. Its next fields are type 1,
    // bodies 2 and 0 (door and body), and flags 1. The filter word 0x00020182 is kBodyWord:
    // 0x20000 for the group, 0x180 for the instance and 2 for the layer.
    const std::string expected =
        "entry\t0\tBODY\t3\n"
        "entry\t1\tRIM_FL\t3\n"
        "entry\t2\tDOOR\t3\n"
        "entry\t3\tCRATE\t3\n"
        "entry\t4\tHINGE\t2\n"
        "entry\t5\tFIX\t2\n"
        "entry\t6\tTRIGGER\t4\n"
        "entry\t7\tCARDATA\t0\n"
        "entry\t8\tCAR\t1\n"
        "body\t0\t0\t3\t1000\t0x00020182\t2\n"
        "body\t1\t1\t3\t20\t0x00020182\t1\n"
        "body\t2\t2\t3\t30\t0x00020182\t2\n"
        "body\t3\t3\t3\t1\t0x00000000\t2\n"
        "constraint\t0\t4\t1\t2\t0\t1\n"
        "constraint\t1\t5\t2\t1\t0\t0\n"
        "phantom\t0\t6\tbounds\t0x00000004\n";
    EXPECT_EQ(out, expected);
}

// The data tools' contract: a file the reader refuses exits 1 and prints nothing on the standard output
// (the reason goes to the error output), whatever the reader's own code.
TEST_F(PackageTest, DumpRefusesHostileImagesWithExitOne) {
    int index = 0;
    for (const Hostile& h : HostileImages()) {
        SCOPED_TRACE(h.name);
        PhysBytes bytes = image;
        h.spoil(bytes);
        int status = 0;
        // The running index gives each case a file of its own, so a failed case can be examined
        // afterwards.
        const std::string out = RunTool(WriteTemp(("physpack_bad" + std::to_string(index++) + ".dhk").c_str(), bytes), status);
        EXPECT_EQ(status, 1);
        EXPECT_TRUE(out.empty());
    }
    PhysBytes marks = image;
    // The list above has no case with a wrong format mark, so one is tried here.
    marks[0] = 1;
    int status = 0;
    EXPECT_TRUE(RunTool(WriteTemp("physpack_marks.dhk", marks), status).empty());
    EXPECT_EQ(status, 1);
}

}  // namespace
