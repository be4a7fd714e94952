// The entity's particle commands and its offer to the game mode when started, the property look-up,
// and the plain-entity types the object factory makes (zones, volumes, the listener, pedestrian spawns,
// characters and countdown data) with their stored parts.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "frame/GGameLibrary.h"
#include "qvMath/qvMathMatrix.h"
#include "physics/GServicePhysics.h"
#include "qvRender/qvRenderHash.h"
#include "scenaric/Actor.h"
#include "scenaric/Entity.h"
#include "scenaric/MngActor.h"
#include "scenaric/SC321GoData.h"
#include "scenaric/SCAvatar.h"
#include "scenaric/SCBankList.h"
#include "scenaric/SCBankReader.h"
#include "scenaric/SCHooks.h"
#include "scenaric/SCObjectFactory.h"
#include "scenaric/SCPedestrian.h"
#include "scenaric/SCPnj.h"
#include "scenaric/SCSoundEmitter.h"
#include "scenaric/SCTypeCode.h"
#include "scenaric/SCVolume.h"
#include "scenaric/SCZone.h"
#include "scenaricbankwriter/ScenaricBankWriter.h"
#include "scenaricbankwriter/ScenaricRecords.h"
#include "support/TestLog.h"
#include "world/CWorldPosTracker.h"

namespace {

// The particles service and the game mode as the entity sees them through its hooks.
struct FakeEntityGame {
    std::vector<uint64_t> started;     // hashcodes asked for
    // Emitter and stop state, in the order the entity asked; a test reads the size to prove there
    // was just one stop, or none.
    std::vector<std::pair<void*, int32_t>> stops;
    std::vector<std::pair<void*, qvMathMatrix>> placed;
    // Gets one entry per offer, repeats included, so a second offer of the same entity shows up as
    // a size of 2.
    std::vector<Entity*> listed;
    void* next = nullptr;  // what the next start answers
};
// The hook lambdas capture nothing, so this pointer is how they reach the running fixture's fake.
// It is null outside a test, and every hook here dereferences it, so the hooks must not be called
// before SetUp or after TearDown.
FakeEntityGame* g_entityFake = nullptr;

// Only the effects calls and the game mode's offer are filled in; the other hooks stay as a
// default SCHooks leaves them.
SCHooks FakeEntityHooks() {
    SCHooks hooks;
    hooks.effects.startEmitterByHash = [](uint64_t hashcode) {
        g_entityFake->started.push_back(hashcode);
        return g_entityFake->next;
    };
    hooks.effects.stopEmitter = [](void* emitter, int32_t state) { g_entityFake->stops.emplace_back(emitter, state); };
    hooks.effects.placeEmitter = [](void* emitter, const qvMathMatrix& m) {
        g_entityFake->placed.emplace_back(emitter, m);
    };
    // Answers true for whatever is offered, so the refusals seen in the Start test come from the
    // entity's own checks and not from the mode.
    hooks.modes.offerStartedEntity = [](Entity* entity) {
        g_entityFake->listed.push_back(entity);
        return true;
    };
    return hooks;
}

class EntityModelTest : public ::testing::Test {
protected:
    // The fake is published before the hooks that use it are installed. The bank list is emptied
    // so that no key can resolve, and the bank version is set so that a test's element can begin
    // directly with the fields of the type under test.
    void SetUp() override {
        g_entityFake = &fake;
        SCSetHooks(FakeEntityHooks());
        GetSCBankList().Clear();
        SCSetCurrentBankVersion(1);  // an entity part of no bytes
    }
    void TearDown() override {
        // The hooks are replaced before g_entityFake is cleared, so no installed hook is left that
        // would dereference a null fake. Bank list and version are global too and are put back for
        // the next test.
        SCSetHooks(SCHooks{});
        GetSCBankList().Clear();
        SCSetCurrentBankVersion(0);
        g_entityFake = nullptr;
    }
    FakeEntityGame fake;
};

// Only the addresses of these two ints are used, as two distinct emitter handles; nothing reads
// the values.
int g_entityEmitterA = 0;
int g_entityEmitterB = 0;

struct CommandCase {
    const char* text;
    void* before;          // the entity's emitter before the command
    void* serviceAnswer;   // what the particles service gives
    bool handled;
    const char* effect;    // the effect asked for, null when none
    int32_t stopState;     // the state the old emitter is given, -1 when it is not stopped
    void* after;
};

// Each row gives the emitter held before, the service's answer, and the calls and pointer expected
// after. In the second row the held emitter B is stopped with kSCEmitterFree and A takes its
// place. With "ptof" the emitter is told to finish and its pointer stays. The rows that differ in
// case, lack the colon or name no effect are not handled and must cause no call at all.
TEST_F(EntityModelTest, ParticleCommandsStartAndStopTheEntitysEmitter) {
    const CommandCase cases[] = {
        {"pton:smoke", nullptr, &g_entityEmitterA, true, "smoke", -1, &g_entityEmitterA},
        {"pton:smoke", &g_entityEmitterB, &g_entityEmitterA, true, "smoke", kSCEmitterFree, &g_entityEmitterA},
        // an effect the service does not know: the old emitter is let go, its pointer kept
        {"pton:nothing", &g_entityEmitterB, nullptr, true, "nothing", kSCEmitterFree, &g_entityEmitterB},
        {"pton:", &g_entityEmitterB, &g_entityEmitterA, false, nullptr, -1, &g_entityEmitterB},
        {"pton", &g_entityEmitterB, &g_entityEmitterA, false, nullptr, -1, &g_entityEmitterB},
        {"ptonsmoke", &g_entityEmitterB, &g_entityEmitterA, false, nullptr, -1, &g_entityEmitterB},
        {"PTON:smoke", nullptr, &g_entityEmitterA, false, nullptr, -1, nullptr},
        {"ptof", &g_entityEmitterB, nullptr, true, nullptr, kSCEmitterFinishing, &g_entityEmitterB},
        {"ptof", nullptr, nullptr, true, nullptr, -1, nullptr},
        {"PTOF", &g_entityEmitterB, nullptr, false, nullptr, -1, &g_entityEmitterB},
        {"pto", &g_entityEmitterB, nullptr, false, nullptr, -1, &g_entityEmitterB},
    };
    for (const CommandCase& c : cases) {
        // Empties the recorded calls, so the sizes checked below count this row's command alone.
        fake = FakeEntityGame{};
        fake.next = c.serviceAnswer;
        Entity entity;
        entity.particleEmitter = c.before;
        EXPECT_EQ(entity.HandleCommand(c.text, nullptr), c.handled) << c.text;
        if (c.effect != nullptr) {
            ASSERT_EQ(fake.started.size(), 1u) << c.text;
            // The service is given a hash and not the text, so the expected name is hashed the
            // same way; for "pton:smoke" that is the hash of "smoke", without the command and its
            // colon.
            EXPECT_EQ(fake.started[0], qvRenderHashName(c.effect)) << c.text;
        } else {
            EXPECT_TRUE(fake.started.empty()) << c.text;
        }
        // The -1 in the table stands for no stop, which works only while the emitter states
        // themselves are not negative.
        if (c.stopState >= 0) {
            ASSERT_EQ(fake.stops.size(), 1u) << c.text;
            EXPECT_EQ(fake.stops[0].first, c.before) << c.text;
            EXPECT_EQ(fake.stops[0].second, c.stopState) << c.text;
        } else {
            EXPECT_TRUE(fake.stops.empty()) << c.text;
        }
        EXPECT_EQ(entity.particleEmitter, c.after) << c.text;
        // The pointer is the address of a plain int, so it is taken away before the entity is
        // destroyed at the end of the row.
        entity.particleEmitter = nullptr;
    }
}

TEST_F(EntityModelTest, WithoutAParticlesServiceThePtonCommandIsStillHandled) {
    // Replaces the hooks of SetUp with empty ones, so there is no start function to call. The
    // command must still answer true, since handled means the text was recognised and not that an
    // effect began.
    SCSetHooks(SCHooks{});
    Entity entity;
    EXPECT_TRUE(entity.HandleCommand("pton:smoke", nullptr));
    EXPECT_EQ(entity.particleEmitter, nullptr);
    Actor actor;
    EXPECT_TRUE(actor.HandleCommand("ptof", nullptr)) << "an actor offers the text to the entity first";
}

TEST_F(EntityModelTest, TheEmitterFollowsTheEntityEachUpdate) {
    Entity entity;
    entity.particleEmitter = &g_entityEmitterA;
    qvMathMatrix m;
    qvMathMat44Identity(m);
    // The three coordinates differ, so a mixed-up axis would show in the checks on x and z below.
    m.row[3] = qvMathVec(5.0f, 6.0f, 7.0f, 1.0f);
    entity.SetMatrix(m, true);
    entity.Update(nullptr, 0.1f, 1.0f);
    // SetMatrix by itself has placed nothing by this point, or the size would be 2: the one
    // placement comes from Update, and it carries the entity's current matrix.
    ASSERT_EQ(fake.placed.size(), 1u);
    EXPECT_EQ(fake.placed[0].first, &g_entityEmitterA);
    EXPECT_EQ(fake.placed[0].second.row[3].x, 5.0f);
    EXPECT_EQ(fake.placed[0].second.row[3].z, 7.0f);
    Entity without;
    without.Update(nullptr, 0.1f, 1.0f);
    EXPECT_EQ(fake.placed.size(), 1u) << "no emitter, nothing placed";
}

// A header of kSCHeaderMinSize bytes whose type code is `code` (stored little-endian).
std::vector<uint8_t> HeaderOf(uint32_t code) {
    std::vector<uint8_t> header(kSCHeaderMinSize, 0);
    for (int i = 0; i < 4; ++i) {
        // Takes the code's bytes from the lowest up, whatever the host's byte order: 0x11223344 is
        // stored as 44 33 22 11. The rest of the header stays zero.
        header[i] = static_cast<uint8_t>(code >> (8 * i));
    }
    return header;
}

struct StartCase {
    const char* what;
    uint32_t code;
    uint8_t listed;
    bool offered;
};

// An offer needs both the listed flag and a type code that is not an avatar's. The rows change one
// of these at a time against the plain actor, and the zone shows that being no actor does not
// prevent it.
TEST_F(EntityModelTest, StartOffersTheEntityToTheGameModeOnce) {
    const StartCase cases[] = {
        {"an actor", kSCTypeActor, 1, true},
        {"not listed", kSCTypeActor, 0, false},
        {"an avatar", SCTypeCode("AVPL"), 1, false},
        {"a convoy avatar", SCTypeCode("AVCO"), 1, false},
        {"a zone", kSCTypeZone, 1, true},
    };
    for (const StartCase& c : cases) {
        fake = FakeEntityGame{};
        // The entity keeps only a raw pointer into this vector. Declared before the entity, it is
        // destroyed after it, so the pointer stays valid for the entity's whole life.
        const std::vector<uint8_t> header = HeaderOf(c.code);
        Entity entity;
        entity.header = header.data();
        entity.listed = c.listed;
        entity.Start(nullptr, nullptr);
        entity.flags &= ~kSCEntityVisible;
        entity.Start(nullptr, nullptr);
        EXPECT_EQ(entity.active, 1) << c.what << ": the second Start does nothing";
        EXPECT_NE(entity.flags & kSCEntityStarted, 0u) << c.what;
        // Start has run twice by now, so an exact size of 1 shows both that the offer was made and
        // that it was not repeated.
        EXPECT_EQ(fake.listed.size(), c.offered ? 1u : 0u) << c.what;
    }
}

struct RegisterCase {
    const char* what;
    uint32_t code;
    bool listed;
};

// Register decides by the type code in the header. Each object is built as the same plain entity
// and only its header differs, so the count can depend on nothing but the code.
TEST_F(EntityModelTest, ZonesVolumesAndAvatarsStayOutOfTheActorManager) {
    const RegisterCase cases[] = {
        {"an entity", kSCTypeEntity, true},     {"an actor", kSCTypeActor, true},
        {"a zone", kSCTypeZone, false},         {"a volume", kSCTypeVolume, false},
        {"an avatar", SCTypeCode("AVAT"), false},
    };
    for (const RegisterCase& c : cases) {
        const std::vector<uint8_t> header = HeaderOf(c.code);
        MngActor manager;
        // Made through the factory because SCObjectDestroy below gives it back there; a local
        // entity could not be destroyed that way.
        Entity* entity = SCObjectCreate(kSCTypeEntity, nullptr);
        ASSERT_NE(entity, nullptr);
        entity->header = header.data();
        entity->Register(&manager, nullptr);
        EXPECT_EQ(manager.GetCount(), c.listed ? 1 : 0) << c.what;
        // Must come before the destroy, or the manager would be left holding a pointer to an
        // entity that is gone.
        manager.RemoveObject(entity);  // made from no template: the manager leaves it to its maker
        entity->header = nullptr;      // a code the factory knows, to destroy it
        SCObjectDestroy(entity);
    }
}

// The look-up answers an index, 0 for null and -1 for not found. Even the address of the entity's
// own matrixProperty is not found, so a caller cannot use it to turn a field into an index.
TEST_F(EntityModelTest, FindPropertyFindsOnlyANullObjectAtIndexZero) {
    Entity entity;
    Actor actor;
    EXPECT_EQ(entity.FindProperty(nullptr), 0);
    EXPECT_EQ(entity.FindProperty(&entity.matrixProperty), -1);
    EXPECT_EQ(actor.FindProperty(nullptr), 0);
    // The cast picks the SCValueField part of the actor, whose address need not be that of the
    // actor itself.
    EXPECT_EQ(actor.FindProperty(static_cast<SCValueField*>(&actor)), -1);
    // 64 bytes is sixteen 4-byte floats, a 4 by 4 matrix, and it is answered for index 0 alone:
    // index 1 has size 0. The count below does not depend on the index, and is 1 even when asked
    // with 5.
    EXPECT_EQ(entity.QueryProperty(0, kSCPropertySize, nullptr), 64);
    EXPECT_EQ(entity.QueryProperty(1, kSCPropertySize, nullptr), 0);
    EXPECT_EQ(entity.QueryProperty(5, kSCPropertyCount, nullptr), 1);
}

TEST_F(EntityModelTest, FollowMoveAndMoveChildKeepEntitiesTogether) {
    Entity leader;
    Entity follower;
    leader.SetPosition(qvMathVec(10.0f, 0.0f, 0.0f, 1.0f), true);
    follower.SetPosition(qvMathVec(12.0f, 1.0f, 0.0f, 1.0f), true);
    // Adds the leader's step to the follower. The leader goes from (10, 0, 0) to (20, 0, 5), a
    // step of (10, 0, 5), so the follower goes from (12, 1, 0) to (22, 1, 5). The step is measured
    // from the leader's present matrix, so this must be called before the leader itself is moved.
    follower.FollowMove(leader, qvMathVec(20.0f, 0.0f, 5.0f, 1.0f), true);
    EXPECT_EQ(follower.matrix.row[3].x, 22.0f);
    EXPECT_EQ(follower.matrix.row[3].y, 1.0f);
    EXPECT_EQ(follower.matrix.row[3].z, 5.0f);

    // The child keeps its offset from the parent when the parent moves and turns.
    qvMathMatrix next;
    qvMathMat44Identity(next);
    // A quarter turn about y. The position is written into row 3 afterwards, so the turn does not
    // affect it.
    qvMathMat44RotateY(next, 1.5707964f);
    next.row[3] = qvMathVec(30.0f, 0.0f, 0.0f, 1.0f);
    // The leader still stands at (10, 0, 0) unturned, as FollowMove did not move it, so the offset
    // to be kept is (22, 1, 5) less (10, 0, 0), which is (12, 1, 5).
    leader.MoveChild(follower, next, true);
    qvMathMatrix back;
    ASSERT_TRUE(qvMathMatrixInverseCofactor(next, back));
    // Takes the follower's new world position back into the parent's new frame, where the old
    // offset must reappear. The turn and the inverse round a little, hence the tolerance below
    // instead of an exact match.
    const qvMathVec offset = qvMathMat44TransformPoint(follower.matrix.row[3], back);
    EXPECT_NEAR(offset.x, 12.0f, 1e-4f) << "the follower stood 12 along x from the leader before";
    EXPECT_NEAR(offset.y, 1.0f, 1e-4f);
    EXPECT_NEAR(offset.z, 5.0f, 1e-4f);
}

// Records whether the physics lock was held (in-use flag raised) when its bodies were placed.
class LockWitness : public Entity {
public:
    void SetMatrixAndPhysics(const qvMathMatrix& m, bool world) override {
        // The base call does the real placement. The flag is read after it but still inside the
        // override, so it reads 1 only if the caller holds the lock around the whole call.
        Entity::SetMatrixAndPhysics(m, world);
        lockedWhenPlaced.push_back(GetPhysicsService().locked.load());
        worldWhenPlaced = world;
    }
    // One entry per call, so the size also shows that a key places the entity just once.
    std::vector<uint8_t> lockedWhenPlaced;
    // Starts as true, so the test's check for false passes only if a placement has really written
    // it.
    bool worldWhenPlaced = true;
};

// The first key is relative, hidden and placed as local; the second is absolute and shown. Both go
// through the same entity, so the second also proves that the visible flag comes back once it was
// cleared.
TEST_F(EntityModelTest, ACutSceneKeyPlacesTheEntityUnderThePhysicsLock) {
    LockWitness entity;
    SCAnimationKey key;
    key.position = qvMathVec(1.0f, 2.0f, 3.0f, 1.0f);
    key.visible = 0;
    SCKeyFrame frame;
    qvMathMat44Identity(frame.matrix);
    frame.matrix.row[3] = qvMathVec(100.0f, 0.0f, 0.0f, 1.0f);
    frame.relative = 1;
    entity.UpdateWorldMatrix(key, frame);
    ASSERT_EQ(entity.lockedWhenPlaced.size(), 1u);
    EXPECT_EQ(entity.lockedWhenPlaced[0], 1) << "placed with the lock's in-use flag raised";
    // Read after the update has returned: a lock left held would keep later users of the physics
    // service waiting.
    EXPECT_EQ(GetPhysicsService().locked.load(), 0) << "the lock is let go";
    EXPECT_FALSE(entity.worldWhenPlaced);
    EXPECT_EQ(entity.matrixIsLocal, 1);
    EXPECT_EQ(entity.flags & kSCEntityVisible, 0u);
    // The frame is a plain shift of 100 along x, so the key's (1, 2, 3) lands at (101, 2, 3).
    EXPECT_EQ(entity.matrix.row[3].x, 101.0f) << "a relative key is placed in the frame";
    EXPECT_EQ(entity.matrix.row[3].z, 3.0f);

    key.visible = 1;
    // Now the key's position is a world position: the frame's shift of 100 must not appear, and
    // the tracker's origin is subtracted from the key's x of 1.
    frame.relative = 0;
    entity.UpdateWorldMatrix(key, frame);
    EXPECT_NE(entity.flags & kSCEntityVisible, 0u);
    EXPECT_EQ(entity.matrix.row[3].x, 1.0f - CWorldPosTracker::GetOrigin().x) << "less the world origin";
}

struct FactoryCase {
    uint32_t code;
    const char* typeName;
};

// Several codes share a type name, so the name does not tell the classes apart; the size checks
// after the loop do part of that. Each object is made and destroyed through the factory under the
// same code.
TEST_F(EntityModelTest, FactoryMakesThePlainEntityTypesUnderTheirTypeNames) {
    const FactoryCase cases[] = {
        {SCTypeCode("ZONE"), "Entity"}, {SCTypeCode("VELU"), "Entity"},    {SCTypeCode("MICR"), "Actor"},
        {SCTypeCode("PDRS"), "Entity"}, {SCTypeCode("CPNJ"), "pnj"},       {SCTypeCode("321G"), "321GoData"},
        {SCTypeCode("ACPA"), "Entity"}, {SCTypeCode("BOPA"), "Entity"},    {SCTypeCode("_ENT"), "Entity"},
        {SCTypeCode("_ACT"), "Actor"},  {SCTypeCode("ACTS"), "Actor"},     {SCTypeCode("SPTM"), "SpotMesh"},
        {SCTypeCode("CHPT"), "CheckPT"}, {SCTypeCode("ANMS"), "AnmSet"},   {SCTypeCode("SDEM"), "Actor"},
        {SCTypeCode("SDEN"), "Actor"},  {SCTypeCode("PTDR"), "Pedestrian"},
    };
    for (const FactoryCase& c : cases) {
        Entity* object = SCObjectCreate(c.code, nullptr);
        ASSERT_NE(object, nullptr) << std::hex << c.code;
        EXPECT_STREQ(object->GetTypeName(), c.typeName) << std::hex << c.code;
        // Everything the factory makes here is handed back as an Entity, so a smaller size would
        // mean memory that cannot hold even the base.
        EXPECT_GE(SCObjectSize(c.code), sizeof(Entity)) << std::hex << c.code;
        EXPECT_EQ(SCObjectFactory(c.code, kSCFactoryDestroy, nullptr, object), 0u) << std::hex << c.code;
    }
    // A zone reports the name "Entity" but carries its volume lists, so its size must be larger
    // than a plain entity's.
    EXPECT_GT(SCObjectSize(kSCTypeZone), SCObjectSize(kSCTypeEntity));
    EXPECT_EQ(SCObjectSize(kSCTypeActorStatic), SCObjectSize(kSCTypeActor));
    EXPECT_EQ(SCObjectSize(kSCTypeSoundEmitter), sizeof(SCSoundEmitter));
    EXPECT_EQ(SCObjectSize(kSCTypeStreamedSoundEmitter), sizeof(SCStreamedSoundEmitter));
    EXPECT_EQ(SCObjectSize(kSCTypePedestrian), sizeof(SCPedestrian));
    // A code the factory does not know creates nothing and answers 0, and destroying a null object
    // is accepted with the same answer.
    EXPECT_EQ(SCObjectFactory(0, kSCFactoryCreate, nullptr, nullptr), 0u);
    EXPECT_EQ(SCObjectFactory(kSCTypeZone, kSCFactoryDestroy, nullptr, nullptr), 0u);
}

// The convoy and transport clients are two classes under one type name: the convoy reads its custom
// pose and second animation from bank version 29, the transport only from version 30.
TEST_F(EntityModelTest, TheConvoyAndTransportCodesMakeDifferentClasses) {
    const struct {
        uint32_t code;
        uint32_t version;
        bool posesRead;
    } cases[] = {
        {kSCTypeAvatarConvoy, 28, false},   {kSCTypeAvatarConvoy, 29, true},
        {kSCTypeAvatarTransport, 29, false}, {kSCTypeAvatarTransport, 30, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code << std::dec << " version " << c.version);
        Entity* object = SCObjectCreate(c.code, nullptr);
        ASSERT_NE(object, nullptr);
        EXPECT_STREQ(object->GetTypeName(), "Avatar");
        const bool convoy = c.code == kSCTypeAvatarConvoy;
        // Both classes report "Avatar", so only the dynamic type and the size can show which one
        // the code made.
        EXPECT_EQ(dynamic_cast<SCAvatarConvoy*>(object) != nullptr, convoy);
        EXPECT_EQ(dynamic_cast<SCAvatarTransport*>(object) != nullptr, !convoy);
        EXPECT_EQ(SCObjectSize(c.code), convoy ? sizeof(SCAvatarConvoy) : sizeof(SCAvatarTransport));
        ByteBuffer element = EncodeActorFields(c.version);
        AppendU32(element, 0);  // no seat poses
        // Each of the two references is two 64-bit values, so 32 bytes follow the seat pose count.
        // They are present for every version; an older one must load without them and leave both
        // pointers null.
        AppendU64(element, 0xC05E);  // the custom pose and the second animation, read or not
        AppendU64(element, 0);
        AppendU64(element, 0x5EC0);
        AppendU64(element, 0);
        // Load chooses its fields by this global version, so it has to be set before the call and
        // match the version the actor fields were encoded for.
        SCSetCurrentBankVersion(c.version);
        SCBankReader reader(element.data(), element.data(), element.data() + element.size());
        ASSERT_TRUE(object->Load(reader));
        const auto* posed = static_cast<SCAvatarPosed*>(object);
        EXPECT_EQ(posed->customPose != nullptr, c.posesRead);
        EXPECT_EQ(posed->secondAnimation != nullptr, c.posesRead);
        if (c.posesRead) {
            // The second reference starts where the first ends, which shows that both were taken
            // from the element in file order.
            EXPECT_EQ(posed->customPose + kSCPoseReferenceSize, posed->secondAnimation);
        }
        SCObjectDestroy(object);
    }
}

// A volume element of the given shape under `local`, after an entity part of no bytes (version 1).
std::vector<uint8_t> VolumeElement(const qvMathMatrix& local, uint32_t shape) {
    // The layout is sixteen floats, row by row, and then the 32-bit shape: 64 + 4 = 68 bytes.
    ByteBuffer data;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            AppendFloat(data, local.row[r][c]);
        }
    }
    AppendU32(data, shape);
    return data;
}

TEST_F(EntityModelTest, AVolumeIsItsShapeUnderItsLocalTransformAndItsPlacement) {
    qvMathMatrix local;
    qvMathMat44Identity(local);
    local.row[0].x = 4.0f;  // a box 4 wide, 1 high and deep
    const std::vector<uint8_t> element = VolumeElement(local, kSCVolumeBox);
    SCVolume volume;
    SCBankReader reader(element.data(), element.data(), element.data() + element.size());
    ASSERT_TRUE(volume.Load(reader));
    EXPECT_EQ(reader.Remaining(), 0u);
    // The box runs from -0.5 to 0.5 before its local transform. Scaled by 4 and placed at 100 it
    // covers x from 98 to 102, faces included: 102 comes back to 2 / 4 = 0.5 and is held, 102.1 to
    // 0.525 and is not. The point at x = 1 would be inside if the placement were ignored.
    volume.SetPosition(qvMathVec(100.0f, 0.0f, 0.0f, 1.0f), true);
    EXPECT_TRUE(volume.Contains(qvMathVec(102.0f, 0.0f, 0.0f, 1.0f), nullptr)) << "on the box face x = 0.5";
    EXPECT_FALSE(volume.Contains(qvMathVec(102.1f, 0.0f, 0.0f, 1.0f), nullptr));
    EXPECT_FALSE(volume.Contains(qvMathVec(1.0f, 0.0f, 0.0f, 1.0f), nullptr)) << "the placement counts";

    SCVolume truncated;
    // One byte short cuts into the shape, the last field, so the load must fail although the whole
    // matrix is there.
    SCBankReader shortReader(element.data(), element.data(), element.data() + element.size() - 1);
    EXPECT_FALSE(truncated.Load(shortReader));
}

TEST_F(EntityModelTest, AVolumeRefusesANonFiniteNumberInItsLocalTransform) {
    qvMathMatrix local;
    qvMathMat44Identity(local);
    const float bad[] = {std::nanf(""), INFINITY, -INFINITY};
    // The index counts floats row by row, so 5 is row 1, column 1 and 12 is the x of row 3.
    // Checking only the translation or only the first row would let some of these through.
    for (size_t at : {size_t{0}, size_t{5}, size_t{12}, size_t{15}}) {  // scale, rotation, translation, w
        for (float value : bad) {
            std::vector<uint8_t> element = VolumeElement(local, kSCVolumeBox);
            // Overwrites one float in the encoded bytes; index 12 begins at byte 48.
            std::memcpy(&element[4 * at], &value, 4);
            SCVolume volume;
            SCBankReader reader(element.data(), element.data(), element.data() + element.size());
            // Has to exist before Load runs, so that it catches the message of the refusal.
            ScopedLogCapture log(g_gameLibrary);
            EXPECT_FALSE(volume.Load(reader)) << at << " " << value;
            EXPECT_TRUE(log.channel.Contains("SCVolume::Load")) << at << " " << value;
        }
    }
}

struct ZoneCase {
    const char* what;
    qvMathVec point;
    int expected;  // index of the include volume answered, -1 for none
};

TEST_F(EntityModelTest, AZoneHoldsWhatAnIncludeVolumeHoldsAndNoExcludeVolumeDoes) {
    // Two boxes side by side included; a small box inside the first excluded.
    SCVolume left;
    SCVolume right;
    SCVolume hole;
    // The two boxes keep their default local transform and span x from -0.5 to 0.5 and from 0.5 to
    // 1.5. They share the face at 0.5, which gives a point held by both; the order in the list
    // decides which volume is answered.
    left.SetPosition(qvMathVec(0.0f, 0.0f, 0.0f, 1.0f), true);
    right.SetPosition(qvMathVec(1.0f, 0.0f, 0.0f, 1.0f), true);
    qvMathMat44Identity(hole.local);
    // The hole is 0.2 wide and centred on -0.3, so it covers x from -0.4 to -0.2, wholly inside
    // the first box.
    hole.local.row[0].x = 0.2f;
    hole.SetPosition(qvMathVec(-0.3f, 0.0f, 0.0f, 1.0f), true);
    SCZone zone;
    zone.include.count = 2;
    // The zone holds plain pointers to these locals. It is declared after them, so it is destroyed
    // first.
    zone.include.volumes[0] = &left;
    zone.include.volumes[1] = &right;
    zone.exclude.count = 1;
    zone.exclude.volumes[0] = &hole;
    const ZoneCase cases[] = {
        {"the first volume", qvMathVec(0.1f, 0.0f, 0.0f, 1.0f), 0},
        {"both: the first answers", qvMathVec(0.5f, 0.0f, 0.0f, 1.0f), 0},
        {"the second volume", qvMathVec(1.2f, 0.0f, 0.0f, 1.0f), 1},
        {"included and excluded", qvMathVec(-0.3f, 0.0f, 0.0f, 1.0f), -1},
        {"outside", qvMathVec(3.0f, 0.0f, 0.0f, 1.0f), -1},
    };
    SCVolume* const included[] = {&left, &right};
    for (const ZoneCase& c : cases) {
        SCVolume* found = zone.Contains(c.point);
        EXPECT_EQ(found, c.expected < 0 ? nullptr : included[c.expected]) << c.what;
    }
    // With the first slot empty the shared point at 0.5 falls to the second volume: a null entry
    // must not end the search, nor be dereferenced.
    zone.include.volumes[0] = nullptr;  // an unresolved volume is skipped
    EXPECT_EQ(zone.Contains(qvMathVec(0.5f, 0.0f, 0.0f, 1.0f)), &right);
}

TEST_F(EntityModelTest, AZoneElementNamesItsVolumesByKeyWithinItsCapacity) {
    // The include count and its two keys, then the exclude count: 4 + 16 + 4 = 24 bytes, all of
    // which Load must take.
    ByteBuffer element;
    AppendU32(element, 2);
    AppendU64(element, 0x11);
    AppendU64(element, 0x22);
    AppendU32(element, 0);
    SCZone zone;
    SCBankReader reader(element.data(), element.data(), element.data() + element.size());
    ASSERT_TRUE(zone.Load(reader));
    EXPECT_EQ(reader.Remaining(), 0u);
    EXPECT_EQ(zone.include.count, 2u);
    EXPECT_EQ(zone.exclude.count, 0u);
    zone.ResolveReferences(nullptr);
    EXPECT_EQ(zone.include.volumes[0], nullptr) << "no loaded bank has the key";

    // The count has to be refused before any key is stored. The largest value would also wrap if
    // its size in bytes were worked out in 32 bits, and 3 fits the capacity but promises 24 bytes
    // of keys where only 8 follow.
    const uint32_t counts[] = {kSCZoneVolumeCapacity + 1, 0xFFFFFFFFu, 3};  // too many; more than the element
    for (uint32_t count : counts) {
        ByteBuffer bad;
        AppendU32(bad, count);
        AppendU64(bad, 0x11);
        SCZone refused;
        SCBankReader badReader(bad.data(), bad.data(), bad.data() + bad.size());
        EXPECT_FALSE(refused.Load(badReader)) << count;
    }
}

struct TextCase {
    const char* text;
    size_t occupies;
};

// The text takes its length plus the terminator, rounded up to a multiple of 4: "abc" needs 4
// bytes and takes 4, "abcd" needs 5 and takes 8, and the empty text needs 1 and takes 4.
TEST_F(EntityModelTest, ACharacterNameIsPaddedToFourBytesAndMustEndInItsElement) {
    const TextCase cases[] = {{"abc", 4}, {"abcd", 8}, {"", 4}, {"abcdefg", 8}};
    for (const TextCase& c : cases) {
        // The + 1 copies the terminator as well; the resize below then adds the padding.
        ByteBuffer element(c.text, c.text + strlen(c.text) + 1);
        element.resize(c.occupies, 0);
        AppendU32(element, 0xABCD);  // what follows the text
        SCPnj pnj;
        SCBankReader reader(element.data(), element.data(), element.data() + element.size());
        ASSERT_TRUE(pnj.Load(reader)) << c.text;
        EXPECT_STREQ(pnj.text, c.text);
        // The reader must stop just after the padding, on the word appended above, or the next
        // field would be read from the wrong place.
        EXPECT_EQ(reader.position, element.data() + c.occupies) << c.text;
    }
    // An array of exactly four characters with no terminator. The search for the end must stop at
    // the reader's limit, and a refused load leaves the text pointer null.
    const char unterminated[4] = {'a', 'b', 'c', 'd'};
    SCPnj pnj;
    SCBankReader reader(reinterpret_cast<const uint8_t*>(unterminated), reinterpret_cast<const uint8_t*>(unterminated),
                        reinterpret_cast<const uint8_t*>(unterminated) + 4);
    EXPECT_FALSE(pnj.Load(reader));
    EXPECT_EQ(pnj.text, nullptr);
}

// The layout is the value, the count, 8 bytes per id and two 8-byte references. With two ids the
// references start at byte 24 of 40, with none at byte 8 of 24. The object points into these
// bytes, so they must outlive it.
TEST_F(EntityModelTest, CountdownDataKeepsItsListAndReferencesInTheImage) {
    for (uint32_t count : {0u, 2u}) {
        ByteBuffer element;
        AppendU32(element, 321);
        AppendU32(element, count);
        for (uint32_t i = 0; i < count; ++i) {
            AppendU64(element, 0x1000 + i);
        }
        AppendU64(element, 0xAAAA);
        AppendU64(element, 0xBBBB);
        SC321GoData data;
        SCBankReader reader(element.data(), element.data(), element.data() + element.size());
        ASSERT_TRUE(data.Load(reader)) << count;
        EXPECT_EQ(reader.Remaining(), 0u);
        EXPECT_EQ(data.value, 321u);
        EXPECT_EQ(data.idList, element.data() + 4) << "the list starts at its count";
        EXPECT_EQ(data.GetIdCount(), count);
        EXPECT_EQ(data.refA, element.data() + 8 + count * 8) << "the references follow the list at once";
        // One past the end answers 0; reading on would return the first reference, 0xAAAA, as if
        // it were an id.
        EXPECT_EQ(data.GetId(count), 0u);
        if (count > 0) {
            EXPECT_EQ(data.GetId(1), 0x1001u);
        }
        data.ResolveReferences(nullptr);
        EXPECT_EQ(data.objectA, nullptr);
        // This is the first byte of the first reference, the low byte of 0xAAAA, still as encoded.
        // The resolved pointer is kept in the object, separate from the reference.
        EXPECT_EQ(element[8 + count * 8], 0xAA) << "resolving writes nothing into the image";

        SC321GoData truncated;
        // The missing byte belongs to the last reference, so the load must check the element's end
        // beyond the list as well.
        SCBankReader shortReader(element.data(), element.data(), element.data() + element.size() - 1);
        EXPECT_FALSE(truncated.Load(shortReader)) << count;
    }
}

}  // namespace
