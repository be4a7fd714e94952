// Physics packages: the image is loaded (with every body, phantom and constraint added to a world),
// walked through its entries and mechanisms, taken out of the world and unloaded. The image is never
// written by the loader; a refused one leaves the package unloaded and the world empty.

#include <cstring>
#include <vector>

#include "FuzzHarness.h"
#include "physpackwriter/PhysPackWriter.h"
#include "physpackwriter/WorldPackageWriter.h"
#include "qvPhys/qvPhysFactory.h"
#include "qvPhys/qvPhysPackage.h"

namespace {

// Every bound entry holds an object of its kind; mechanisms point at bodies of this package.
void CheckBindings(qvPhysPackage& package) {
    // Entries without an object are passed over; for the rest the entry's index must equal its
    // place in the array.
    for (size_t i = 0; i < package.entries.size(); ++i) {
        const qvPhysEntry& e = package.entries[i];
        if (!e.object) {
            continue;
        }
        FUZZ_CHECK(e.index == i, "entry %zu bound with index %u", i, e.index);
        if (e.kind == kPhysEntryBody) {
            // The object pointer carries no type of its own, so this cast and the mechanism's
            // below rest entirely on the entry's kind.
            const auto* body = static_cast<const RbBody*>(e.object);
            FUZZ_CHECK(body->GetProperty(kPhysPropertyEntryIndex) == i, "body bound to entry %zu carries another", i);
        }
        if (e.kind == kPhysEntryMechanism) {
            const auto* m = static_cast<const qvPhysMechanism*>(e.object);
            FUZZ_CHECK(m->package == &package, "mechanism %zu not bound to its package", i);
            for (uint32_t a = 0; a < m->bodies->aliasCount; ++a) {
                // Aliases refer to items by position, so an index at or past the item count would
                // lead a name lookup out of the list.
                FUZZ_CHECK(m->bodies->aliases[a].itemIndex < m->bodies->count, "alias past its list");
            }
        }
    }
}

}  // namespace

bool FuzzPhysPack(const uint8_t* data, size_t size) {
    // The loader gets this copy, and the untouched input is what it is compared with at the end.
    const std::vector<uint8_t> copy(data, data + size);
    RbWorld* world = RbWorld::Create(RbWorldDesc{});
    bool accepted = false;
    {
        // The inner scope destroys the package before the world its bodies were added to.
        qvPhysPackage package;
        qvPhysImageReader reader{copy.data(), copy.size(), 0};
        const int32_t code = qvPhysPackageLoad(reader, package, world, true, nullptr);
        accepted = code == kPhysLoadOk;
        if (!accepted) {
            // Refusal has to be complete: an image that fails late, after bodies were already
            // added, must take them out again.
            FUZZ_CHECK(!package.loaded && package.entries.empty() && world->GetBodyCount() == 0,
                       "a refused image (%d) left something behind", code);
        } else {
            FUZZ_CHECK(reader.cursor <= size, "the cursor passed the image");
            FUZZ_CHECK(world->GetBodyCount() == static_cast<int32_t>(package.system.bodies.size()),
                       "%d bodies in the world for %zu loaded", world->GetBodyCount(), package.system.bodies.size());
            CheckBindings(package);
            package.iterCursor = 0;
            package.iterKind = kPhysEntryMechanism;
            // The cursor and kind set just above restart the walk at the first mechanism; a null
            // return ends it.
            while (qvPhysMechanism* m = qvPhysPackageNextMechanism(package, nullptr)) {
                int32_t index;
                // The answer is not used. The call is made so that the mechanism's body list is
                // followed for real.
                IsAnyBodyActive(m, index);
            }
            qvPhysPackageCheckMechanismNames(package);
            qvPhysPackageRemoveAllFromWorld(package);
            // The bodies go back in before the unload, so the unload itself must take them out of
            // the world, which the count after it verifies. Without this step it would start from
            // a world already emptied.
            qvPhysPackageAddAllToWorld(package);
            qvPhysPackageUnload(package);
            FUZZ_CHECK(world->GetBodyCount() == 0, "bodies stayed in the world after the unload");
        }
    }
    // The size test keeps memcmp away from the possibly null pointers of an empty input.
    FUZZ_CHECK(size == 0 || memcmp(copy.data(), data, size) == 0, "the loader wrote into the image");
    RbWorld::Destroy(world);
    return accepted;
}

void SeedPhysPack(FuzzSeeds& out) {
    {
        PhysPackWriter empty;
        out.push_back({"empty.dhk", empty.Write()});
    }
    PhysPackWriter w;
    PhysSystemWriter& s = w.System();
    const float half[3] = {1.0f, 0.5f, 2.0f};
    const uint32_t box = s.AddBox(half, 0.05f);
    const uint32_t ball = s.AddSphere(0.3f);
    const float a[3] = {0, -0.5f, 0}, b[3] = {0, 0.5f, 0};
    const uint32_t capsule = s.AddCapsule(a, b, 0.2f);
    const float shift[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 0, 0, 1};
    // Shapes are named by the numbers earlier calls returned, so a child has to be added before
    // the transform or list that uses it.
    const uint32_t moved = s.AddTransform(ball, shift);
    const uint32_t list = s.AddList({{box, 0x40000000u}, {moved, 3}, {capsule, 15}});
    const uint32_t mesh = s.AddMesh({-5, 0, -5, 5, 0, -5, 5, 0, 5}, {{0, 2, 1, 9}});
    PhysSystemWriter::Body body;
    body.shape = list;
    body.filterWord = 2 | 1u << 17;
    body.properties.emplace_back(kPhysPropertyMechanism, 0);
    const uint32_t chassis = w.AddBody("BODY", body);
    // The same description is changed and added a second time, so the rim keeps the chassis's
    // filter word and mechanism property; only the shape and one coordinate differ.
    body.shape = ball;
    body.position[0] = 3.0f;
    const uint32_t rim = w.AddBody("RIM_FL", body);
    PhysSystemWriter::Body ground;
    ground.shape = mesh;
    ground.motionType = 7;
    ground.filterWord = 7;
    w.AddBody("ROAD", ground);
    PhysSystemWriter::Constraint link;
    link.type = 1;
    // AddBody returns an entry number, while a constraint wants the body's number within the
    // physics system, hence the conversion.
    link.bodyA = w.SystemBodyOf(rim);
    link.bodyB = w.SystemBodyOf(chassis);
    link.flags = 1;
    link.breakThreshold = 40.0f;
    w.AddConstraint("AXLE", link);
    PhysSystemWriter::Phantom trigger;
    trigger.filterWord = 4;
    w.AddPhantom("TRIGGER", trigger);
    PhysSystemWriter::Phantom shaped;
    shaped.kind = 1;
    shaped.shape = box;
    w.AddPhantom("ZONE", shaped);
    // Two records for the two bodies listed in CAR, and one threshold for its single constraint,
    // equal to the link's own 40.
    std::vector<PhysPackWriter::BodyInit> inits(2);
    const std::vector<float> thresholds = {40.0f};
    w.AddData("CARDATA", inits, &thresholds);
    PhysPackWriter::NamedList bodies;
    bodies.items = {{"BODY", 0}, {"RIM_FL", 0}};
    // The number is a position in the item list: BODY and CHASSIS both name item 0, and RIM_FL
    // names item 1, the highest that passes the alias check with two items.
    bodies.aliases = {{"BODY", 0}, {"CHASSIS", 0}, {"RIM_FL", 1}};
    PhysPackWriter::NamedList constraints;
    constraints.items = {{"AXLE", 1}};
    constraints.aliases = {{"AXLE", 0}};
    w.AddMechanism("CAR", bodies, &constraints, "CARDATA");
    // A mechanism with no bodies, constraints or data, so the walk also meets empty lists.
    w.AddMechanism("PROP", PhysPackWriter::NamedList{}, nullptr, nullptr);
    w.AddEntry("EXTRA", kPhysEntryOther, 1);
    out.push_back({"car.dhk", w.Write()});
    out.push_back({"Library.dhk", MechanismLibraryPackage()});  // the sample island's barrier library
}
