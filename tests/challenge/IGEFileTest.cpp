/*
 * Checks how a mission's description and its placed objects are written to a binary image and read
 * back, including older layouts and damaged input. Images come either from Write, which runs the
 * real writer over a description and an object list, or from ImageBuilder, which lays out by hand
 * the forms that the writer does not produce. Parse then fills a description's controls, while the
 * objects go to a visitor, to the registered checkpoint preview or, with a challenge bank set,
 * into a target manager as real objects. The preview, the bank and the list of created objects are
 * static state of IGEFile, so the fixtures undo them after each test.
 */
#include "challenge/IGEFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "challenge/CGameModeDesc.h"
#include "challenge/CMissionObject.h"
#include "scenaric/CheckPT.h"
#include "scenaric/MngActor.h"
#include "scenaric/SCBank.h"
#include "scenaric/SCBankList.h"
#include "scenaric/SCTypeCode.h"
#include "scenaricbankwriter/ScenaricBankWriter.h"
#include "scenaricbankwriter/ScenaricRecords.h"
#include "scenaricbankwriter/ScenaricWorldRecords.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Hand-made images: big-endian values, little-endian chunk sizes patched in by Close.
struct ImageBuilder {
    Bytes bytes;
    ImageBuilder& U32(uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) bytes.push_back(static_cast<uint8_t>(v >> s));
        return *this;
    }
    ImageBuilder& U16(uint16_t v) {
        bytes.push_back(static_cast<uint8_t>(v >> 8));
        bytes.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    // The field always takes exactly size bytes: a shorter text is padded with zeros, and a text
    // of size bytes or more is cut and has no terminator.
    ImageBuilder& Text(const char* text, size_t size) {
        Bytes field(size, 0);
        memcpy(field.data(), text, std::min(size, strlen(text)));
        bytes.insert(bytes.end(), field.begin(), field.end());
        return *this;
    }
    // The size word is written as zero and filled in by Close, which needs the returned offset.
    // Each Open must be paired with a Close once the chunk's content is complete.
    size_t Open(uint32_t tag) {
        const size_t at = bytes.size();
        U32(tag).U32(0);
        return at;
    }
    // The size is counted from the tag, so it includes the eight bytes of tag and size. A chunk
    // holding a single word has size 12.
    void Close(size_t at) {
        const uint32_t size = static_cast<uint32_t>(bytes.size() - at);
        for (int i = 0; i < 4; ++i) bytes[at + 4 + i] = static_cast<uint8_t>(size >> (8 * i));
    }
    // A framed description record (version 516 on).
    ImageBuilder& Record(int32_t id, uint16_t tag, uint32_t value) {
        // A record of this form takes 16 bytes: the id, a 16-bit tag, a 16-bit data size of 4, a
        // zero flag word and the value.
        return U32(static_cast<uint32_t>(id)).U16(tag).U16(4).U32(0).U32(value);
    }
    // An entity chunk with one checkpoint (matrix and index, framed as from version 1).
    void Checkpoint(uint32_t kind, float x, int32_t index, bool framed) {
        const size_t at = Open(kIGETagEntities);
        U32(1).U32(kIGETypeCheckpoint).U32(kind).U32(2);
        U32(0);
        if (framed) U16(0x86A2).U16(64);
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                // The matrix is the identity except for x, which goes into the first column of the
                // last row, where the position is kept.
                float v = r == c ? 1.0f : 0.0f;
                if (r == 3 && c == 0) v = x;
                uint32_t bits;
                memcpy(&bits, &v, 4);
                U32(bits);
            }
        }
        U32(1);
        if (framed) U16(0x86A2).U16(4);
        U32(static_cast<uint32_t>(index));
        Close(at);
    }
};

// The visitor is a plain function with a context pointer, so the static method casts the context
// back. It copies each entity, which lets a test look at them after the visit is over.
struct Seen {
    std::vector<IGEEntityInfo> entities;
    static void Visit(void* context, const IGEEntityInfo& e) { static_cast<Seen*>(context)->entities.push_back(e); }
};

struct Previewed {
    std::vector<int32_t> indices;
    std::vector<float> xs;
    static void Preview(void* context, int32_t index, const qvMathVec& position, float) {
        static_cast<Previewed*>(context)->indices.push_back(index);
        static_cast<Previewed*>(context)->xs.push_back(position.x);
    }
};

// The reset function and its context are handed over with the controls, because the reader itself
// uses them to put the description back to its defaults. With headerOnly the objects are not read,
// and with allSolo the type comes out as solo.
bool Parse(CGameModeDesc& desc, const Bytes& image, bool headerOnly = false, bool allSolo = false) {
    return IGEFile::ParseMission(desc.controls, &CGameModeDesc::ResetToDefaults, &desc, image.data(),
                                 static_cast<uint32_t>(image.size()), headerOnly, allSolo);
}

// The size passed to WriteMission works both ways: it goes in as the buffer's capacity and comes
// back as the bytes written. The buffer starts at the upper bound for the object count and is then
// cut to what was used.
Bytes Write(CGameModeDesc& desc, const IGEObject* objects, uint32_t count) {
    Bytes image(IGESizeBound(count, false));
    uint32_t size = static_cast<uint32_t>(image.size());
    EXPECT_TRUE(IGEFile::WriteMission(image.data(), size, desc.controls, objects, count));
    image.resize(size);
    return image;
}

Bytes Floats(std::initializer_list<float> values) {
    ImageBuilder b;
    for (float v : values) {
        uint32_t bits;
        memcpy(&bits, &v, 4);
        b.U32(bits);
    }
    return b.bytes;
}

class IGEFileTest : public ::testing::Test {
protected:
    // The registered preview holds a pointer to a local of the test that set it, so it has to be
    // cleared before the next test parses anything.
    void TearDown() override { IGEFile::SetCheckpointPreview(nullptr, nullptr); }
};

TEST_F(IGEFileTest, GoldenBytesOfASmallImage) {
    FlashForm form;
    FlashControlInt kind(0, 0, 0);
    kind.id = FourCC("gmth");
    kind.SetValue(3, false);
    AddToForm(form, &kind);
    Entity untyped;
    const IGEObject objects[] = {{&untyped, 0, true}};
    uint8_t buffer[512];
    uint32_t size = sizeof buffer;
    ASSERT_TRUE(IGEFile::WriteMission(buffer, size, form, objects, 1));
    ImageBuilder expected;
    // The size 32 is little-endian, while the version word 0x217, which is 535, is big-endian. The
    // 32 bytes are 8 for tag and size, 4 for the version, 4 for the record count and 16 for the
    // one record.
    expected.bytes = {'M', 'D', 'W', 'V', 32, 0, 0, 0, 0x00, 0x00, 0x02, 0x17};
    expected.U32(1).U32(FourCC("gmth")).U16(514).U16(4).U32(0).U32(3);
    expected.bytes.insert(expected.bytes.end(), {'E', 'N', 'T', 'I', 92, 0, 0, 0});
    // An object that is not a checkpoint has no kind word: its type is followed at once by the
    // number of properties. The size 92 is 8 for the header, 4 each for count, type, number of
    // properties and property id, 4 for the frame and 64 for the matrix.
    expected.U32(1).U32(SCTypeCode("_ENT")).U32(1).U32(0).U16(0x86A2).U16(64);
    const Bytes identity = Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    expected.bytes.insert(expected.bytes.end(), identity.begin(), identity.end());
    EXPECT_EQ(Bytes(buffer, buffer + size), expected.bytes);
}

TEST_F(IGEFileTest, EmptyObjectListWritesAnEntityChunkOfTwelveBytes) {
    CGameModeDesc desc;
    Entity notInChallenge;
    // An object not marked as in the challenge is neither written nor counted, so the chunk
    // shrinks to its header and a zero count.
    const IGEObject objects[] = {{&notInChallenge, 0, false}};
    const Bytes image = Write(desc, objects, 1);
    ASSERT_GE(image.size(), 12u);
    EXPECT_EQ(Bytes(image.end() - 12, image.end()), (Bytes{'E', 'N', 'T', 'I', 12, 0, 0, 0, 0, 0, 0, 0}));
    // The description chunk fills all but the last 12 bytes, and its size is compared in the two
    // low bytes with the upper two as zero. This holds as long as the description stays below
    // 65536 bytes.
    EXPECT_EQ(Bytes(image.begin(), image.begin() + 12), (Bytes{'M', 'D', 'W', 'V', uint8_t(image.size() - 12),
                                                               uint8_t((image.size() - 12) >> 8), 0, 0, 0, 0, 2, 0x17}));
}

TEST_F(IGEFileTest, WriteThenReadGivesTheSameDescriptionAndObjects) {
    CGameModeDesc desc;
    desc.kind.SetValue(kChallengeKindRace, false);
    desc.type.SetValue(kChallengeTypeMulti, false);
    desc.SetName("Harbour loop");
    desc.SetDescription("Three gates");
    desc.reward.SetValue(150000, false);
    // The silver time is never set here, yet it reads back as 305000, which is 5000 above this
    // gold time.
    desc.timeGold.SetValue(300000, true);
    desc.countdownOn.SetValue(1, true);
    desc.laps.SetValue(5, false);
    desc.lapCheckpoints.SetValue(7, false);
    CMissionObject start(kIGETypeCheckpoint), gate(kIGETypeCheckpoint), park(SCTypeCode("CARP"));
    start.matrix.row[3] = {10, 2, 30, 1};
    start.checkpointIndex = 0;
    // The gate is turned a quarter about the vertical axis. Its rotation differs from its own
    // transpose, so swapping rows and columns on the way would show in the comparison, which an
    // identity matrix would hide.
    gate.matrix.row[0] = {0, 0, -1, 0};
    gate.matrix.row[2] = {1, 0, 0, 0};
    gate.matrix.row[3] = {-40, 1, 5, 1};
    gate.checkpointIndex = 1;
    park.matrix.row[3] = {7, 0, 8, 1};
    Entity stray;
    // The second of the four objects is not in the challenge, so three entities are expected, in
    // the order of the others. The writer must skip it without disturbing the count.
    const IGEObject objects[] = {{&start, kIGECheckpointStart, true}, {&stray, 0, false},
                                 {&gate, kIGECheckpointGate, true}, {&park, 0, true}};
    const Bytes image = Write(desc, objects, 4);

    CGameModeDesc read;
    ASSERT_TRUE(Parse(read, image));
    EXPECT_EQ(read.GetKind(), kChallengeKindRace);
    EXPECT_EQ(read.GetType(), kChallengeTypeMulti);
    EXPECT_STREQ(read.GetNameText(), "Harbour loop");
    EXPECT_STREQ(read.GetDescriptionText(), "Three gates");
    EXPECT_EQ(read.reward.GetValue(), 150000);
    EXPECT_EQ(read.timeSilver.GetValue(), 305000);
    EXPECT_EQ(read.countdownOn.GetValue(), 1);
    EXPECT_TRUE(read.countdown.enabled);
    EXPECT_EQ(read.laps.GetValue(), 5);
    EXPECT_EQ(read.lapCheckpoints.GetValue(), 7);
    EXPECT_EQ(Write(read, objects, 4), image) << "every control reads back to the same bytes";

    Seen seen;
    ASSERT_TRUE(IGEFile::VisitEntities(image.data(), static_cast<uint32_t>(image.size()), &Seen::Visit, &seen));
    ASSERT_EQ(seen.entities.size(), 3u);
    // The visitor reports kind 1 for a start and 3 for a gate. An object that is not a checkpoint
    // has neither kind nor index and is reported with 0 and -1.
    const struct {
        uint32_t type, kind;
        int32_t index;
        const CMissionObject* object;
    } expected[] = {{kIGETypeCheckpoint, 1, 0, &start}, {kIGETypeCheckpoint, 3, 1, &gate}, {SCTypeCode("CARP"), 0, -1, &park}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(seen.entities[i].type, expected[i].type) << i;
        EXPECT_EQ(seen.entities[i].checkpointKind, expected[i].kind) << i;
        EXPECT_EQ(seen.entities[i].checkpointIndex, expected[i].index) << i;
        EXPECT_EQ(memcmp(&seen.entities[i].matrix, &expected[i].object->matrix, sizeof(qvMathMatrix)), 0) << i;
    }
}

// Without a challenge bank the objects are read past and the checkpoints go to the preview in order.
TEST_F(IGEFileTest, CheckpointsGoToTheRegisteredPreview) {
    CGameModeDesc desc;
    std::vector<std::unique_ptr<CMissionObject>> gates;
    std::vector<IGEObject> objects;
    for (int i = 0; i < 4; ++i) {
        // The third object is no checkpoint, and none of the others is given an index. The preview
        // must therefore number the checkpoints itself as it meets them: x 100, 101 and 103 get 0,
        // 1 and 2, without a gap for the object between.
        gates.push_back(std::make_unique<CMissionObject>(i == 2 ? SCTypeCode("CARP") : kIGETypeCheckpoint));
        gates.back()->matrix.row[3] = {100.0f + i, 0, 0, 1};
        objects.push_back({gates.back().get(), kIGECheckpointGate, true});
    }
    const Bytes image = Write(desc, objects.data(), 4);
    Previewed previewed;
    IGEFile::SetCheckpointPreview(&Previewed::Preview, &previewed);
    ASSERT_TRUE(Parse(desc, image));
    EXPECT_EQ(previewed.indices, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(previewed.xs, (std::vector<float>{100, 101, 103}));
    previewed = {};
    ASSERT_TRUE(Parse(desc, image, true));
    EXPECT_TRUE(previewed.indices.empty()) << "a header-only read reads no object";
}

// A challenge bank: a gate template of kinds 1 to 3 for each width class (their records' index tells them
// apart: kind x 10 + class) and an actor template.
class ChallengeBankTest : public IGEFileTest {
protected:
    void SetUp() override {
        // The bank list is shared by the whole process, so banks left in it by another test are
        // cleared before this one is loaded.
        GetSCBankList().Clear();
        ScenaricBankWriter writer;
        const float box[16] = {8, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        ScenaricObjectSpec gate;
        gate.name = "Gate";
        gate.typeCode = SCTypeCode("VELU");
        // The six checkpoints below refer to the gate by this key. The gate a made checkpoint
        // carries comes from here.
        gate.key = 0x6001;
        gate.record = EncodeVolume(box, kVolumeShapeGate, writer.version);
        writer.Add(gate);
        // The keys run from 0x7001 to 0x7007, clear of the gate's 0x6001, so that each record in
        // the bank has a key of its own.
        uint64_t key = 0x7000;
        for (int32_t kind = 1; kind <= 3; ++kind) {
            for (uint32_t wide = 0; wide < 2; ++wide) {
                CheckpointSpec spec;
                spec.gateKey = 0x6001;
                // The kind is stored in groupKey and the width class in taken, so these two fields
                // tell the templates apart. The index only labels them for the test: the narrow
                // template of kind 3 has 30 and the wide one 31.
                spec.groupKey = kind;
                spec.taken = wide;
                spec.index = kind * 10 + static_cast<int32_t>(wide);
                ScenaricObjectSpec object;
                object.name = "Check";
                object.typeCode = SCTypeCode("CHPT");
                object.key = ++key;
                object.record = EncodeCheckpoint(spec, writer.version);
                writer.Add(object);
            }
        }
        ScenaricObjectSpec park;
        park.name = "Actor";
        park.typeCode = SCTypeCode("_ACT");
        park.key = ++key;
        park.record = EncodeActorFields(writer.version);
        writer.Add(park);
        ASSERT_TRUE(writer.Build(image));
        ASSERT_TRUE(bank.LoadFromMemory(image.data(), static_cast<uint32_t>(image.size()), 0, nullptr));
        IGEFile::SetChallengeBank(&bank, &target);
    }
    // The order matters: the made objects are destroyed through the target while the list still
    // names them, then the list is forgotten, and the bank is detached from IGEFile before it is
    // unloaded. The preview switch is put back too, in case a test stopped before doing so.
    void TearDown() override {
        for (const IGEObject& object : IGEFile::GetCreatedObjects()) {
            target.DestroyObject(object.entity);
        }
        IGEFile::ForgetCreatedObjects();
        IGEFile::SetChallengeBank(nullptr, nullptr);
        IGEFile::SetPreviewOnly(false);
        bank.Unload();
        GetSCBankList().Clear();
        IGEFileTest::TearDown();
    }
    // A start, a gate and a finish with their indices, an actor and an object of a type the bank lacks.
    Bytes Mission() {
        CGameModeDesc desc;
        CMissionObject start(kIGETypeCheckpoint), gate(kIGETypeCheckpoint), finish(kIGETypeCheckpoint);
        CMissionObject actor(SCTypeCode("_ACT")), other(SCTypeCode("BOAT"));
        start.matrix.row[3] = {10, 2, 30, 1};
        start.checkpointIndex = 0;
        gate.matrix.row[3] = {-40, 1, 5, 1};
        gate.checkpointIndex = 1;
        finish.matrix.row[3] = {-90, 1, 5, 1};
        finish.checkpointIndex = 2;
        actor.matrix.row[3] = {7, 0, 8, 1};
        const IGEObject objects[] = {{&start, kIGECheckpointStart, true}, {&other, 0, true},
                                     {&gate, kIGECheckpointGate, true}, {&actor, 0, true},
                                     {&finish, kIGECheckpointFinish, true}};
        return Write(desc, objects, 5);
    }
    Bytes image;
    SCBank bank;
    MngActor target;
};

// With a challenge bank each object whose template the bank holds is made into the target manager in
// the image's order, marked as the challenge's, with the image's index and matrix; a checkpoint's
// template is that of its kind (the narrow one where no road lies under it). An object whose type the
// bank lacks makes nothing, and no checkpoint goes to the preview.
TEST_F(ChallengeBankTest, ObjectsAreMadeFromTheBanksTemplates) {
    const Bytes mission = Mission();
    Previewed previewed;
    IGEFile::SetCheckpointPreview(&Previewed::Preview, &previewed);
    CGameModeDesc desc;
    ASSERT_TRUE(Parse(desc, mission));
    const std::vector<IGEObject>& made = IGEFile::GetCreatedObjects();
    // Five objects are in the image and four are made, as the bank has no template for the second.
    ASSERT_EQ(made.size(), 4u);
    const struct {
        uint32_t type, kind;
        int32_t index;
        float x;
        int32_t templateIndex;  // the record's index of the template, -1 for the actor
    } expected[] = {{kIGETypeCheckpoint, 1, 0, 10, 10}, {kIGETypeCheckpoint, 3, 1, -40, 30},
                    {SCTypeCode("_ACT"), 0, -1, 7, -1}, {kIGETypeCheckpoint, 2, 2, -90, 20}};
    for (size_t i = 0; i < made.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(made[i].entity, nullptr);
        EXPECT_TRUE(made[i].inChallenge);
        EXPECT_EQ(made[i].entity->GetTypeCode(), expected[i].type);
        EXPECT_EQ(made[i].checkpointKind, expected[i].kind);
        // Being in the created list is not enough: the object must also be found in the target
        // manager by its type.
        EXPECT_EQ(target.FindObjectByType(expected[i].type) != nullptr, true);
        EXPECT_FLOAT_EQ(made[i].entity->GetWorldMatrix().row[3].x, expected[i].x);
        if (auto* checkpoint = dynamic_cast<CheckPT*>(made[i].entity)) {
            // The two indices have different sources: index is taken from the image, while the
            // record's index still shows the template used. The finish has 2 from the image and 20
            // from the narrow template of kind 2.
            EXPECT_EQ(checkpoint->index, expected[i].index);
            EXPECT_EQ(checkpoint->GetRecordIndex(), expected[i].templateIndex) << "the template's record";
            ASSERT_NE(checkpoint->gate, nullptr);
            EXPECT_FLOAT_EQ(checkpoint->gate->GetWorldMatrix().row[3].x, expected[i].x) << "the gate goes with it";
        } else {
            // Whatever is not a checkpoint must be the entry marked -1, so a checkpoint made as
            // some other class fails here instead of passing unchecked.
            EXPECT_EQ(expected[i].templateIndex, -1);
        }
    }
    EXPECT_TRUE(previewed.indices.empty());
}

// The lobby's preview switch reads the objects past as without a bank; a damaged image destroys the
// objects it made before the damage.
TEST_F(ChallengeBankTest, PreviewOnlyAndDamagedImagesMakeNothing) {
    const Bytes mission = Mission();
    Previewed previewed;
    IGEFile::SetCheckpointPreview(&Previewed::Preview, &previewed);
    IGEFile::SetPreviewOnly(true);
    CGameModeDesc desc;
    ASSERT_TRUE(Parse(desc, mission));
    EXPECT_TRUE(IGEFile::GetCreatedObjects().empty());
    EXPECT_EQ(previewed.indices, (std::vector<int32_t>{0, 1, 2}));
    IGEFile::SetPreviewOnly(false);
    const Bytes cut(mission.begin(), mission.end() - 10);  // inside the finish's properties
    EXPECT_FALSE(Parse(desc, cut));
    EXPECT_TRUE(IGEFile::GetCreatedObjects().empty());
    // The target is searched as well as the list, because an empty list alone would not show that
    // the objects themselves are gone.
    EXPECT_EQ(target.FindObjectByType(kIGETypeCheckpoint), nullptr) << "the objects made were destroyed";
    EXPECT_EQ(target.FindObjectByType(SCTypeCode("_ACT")), nullptr);
}

// Reading clamps into the range, except the reward (no clamp) and the unbounded values.
TEST_F(IGEFileTest, ReadingClampsButKeepsTheRewardAndUnboundedValues) {
    // Both ends of a range are tried. A value of 5 is raised to 10 for the off-road allowance and
    // to 10000 for the gold time, and 5000 is lowered to 1000 for the fee.
    CGameModeDesc desc;
    desc.reward.SetValue(900000, false);
    desc.lapCheckpoints.SetValue(123456, false);
    desc.offRoadAllowance.SetValue(5, false);
    desc.timeGold.SetValue(5, false);
    desc.fee.SetValue(5000, false);
    const Bytes image = Write(desc, nullptr, 0);
    CGameModeDesc read;
    ASSERT_TRUE(Parse(read, image));
    EXPECT_EQ(read.reward.GetValue(), 900000);
    EXPECT_EQ(read.lapCheckpoints.GetValue(), 123456);
    EXPECT_EQ(read.offRoadAllowance.GetValue(), 10);
    EXPECT_EQ(read.timeGold.GetValue(), 10000);
    EXPECT_EQ(read.fee.GetValue(), 1000);
}

// A kind of -1 reads as 0 and makes the type solo even without allSolo. The multi type survives
// only in the second row, where the kind is set and allSolo is off.
TEST_F(IGEFileTest, KindAndTypeNormalisation) {
    const struct {
        int32_t kind, type;
        bool allSolo;
        int32_t readKind, readType;
    } cases[] = {
        {-1, kChallengeTypeMulti, false, 0, kChallengeTypeSolo},
        {3, kChallengeTypeMulti, false, 3, kChallengeTypeMulti},
        {3, kChallengeTypeMulti, true, 3, kChallengeTypeSolo},
        {-1, kChallengeTypeClub, true, 0, kChallengeTypeSolo},
    };
    for (const auto& c : cases) {
        CGameModeDesc desc;
        desc.kind.SetValue(c.kind, false);
        desc.type.SetValue(c.type, false);
        const Bytes image = Write(desc, nullptr, 0);
        CGameModeDesc read;
        ASSERT_TRUE(Parse(read, image, true, c.allSolo));
        EXPECT_EQ(read.GetKind(), c.readKind) << c.kind;
        EXPECT_EQ(read.GetType(), c.readType) << c.kind;
    }
}

// The older form: no version word, records of id and data only, properties unframed.
TEST_F(IGEFileTest, OldFormReadsVersionZeroRecords) {
    ImageBuilder b;
    const size_t chunk = b.Open(kIGETagOld);
    // With no size in the record, the reader has to know each control's own size: 4 bytes for the
    // kind and 64 for the name. A wrong size would put it in the middle of the next record.
    b.U32(2).U32(FourCC("gmth")).U32(2).U32(FourCC("mnme")).Text("Old road", 64);
    b.Close(chunk);
    b.Checkpoint(2, 55.0f, 4, false);
    CGameModeDesc desc;
    ASSERT_TRUE(Parse(desc, b.bytes));
    EXPECT_EQ(desc.GetKind(), 2);
    EXPECT_STREQ(desc.GetNameText(), "Old road");
    Seen seen;
    ASSERT_TRUE(IGEFile::VisitEntities(b.bytes.data(), static_cast<uint32_t>(b.bytes.size()), &Seen::Visit, &seen));
    ASSERT_EQ(seen.entities.size(), 1u);
    EXPECT_EQ(seen.entities[0].checkpointKind, 2u);
    EXPECT_EQ(seen.entities[0].checkpointIndex, 4);
    EXPECT_EQ(seen.entities[0].matrix.row[3].x, 55.0f);
}

// Below 516 a tagged record has tag and size words but no flag word, and the version control (tag 0) is
// unframed and sets the version for the rest of the block.
TEST_F(IGEFileTest, VersionsBelow516) {
    ImageBuilder b;
    const size_t chunk = b.Open(kIGETagCurrent);
    // The count of three includes the version control, which is stored as a record like the
    // others.
    b.U32(515).U32(3);
    b.U32(FourCC("gmth")).U16(514).U16(4).U32(1);  // no flag word
    b.U32(0).U32(600);                              // the version control: from here on, framed with flags
    // This record has a flag word, as the new version asks. Read by the rules of 515, that zero
    // word would be taken for the value and the reward would be 0, not 40000.
    b.Record(FourCC("rewm"), 519, 40000);
    b.Close(chunk);
    b.Checkpoint(3, 1.0f, 0, true);
    CGameModeDesc desc;
    ASSERT_TRUE(Parse(desc, b.bytes));
    EXPECT_EQ(desc.GetKind(), 1);
    EXPECT_EQ(desc.reward.GetValue(), 40000);
}

// Unknown ids are skipped: framed below 100000, 4 bytes from 100000 on.
TEST_F(IGEFileTest, UnknownIdsAreSkipped) {
    for (uint32_t version : {535u, 100000u}) {
        ImageBuilder b;
        const size_t chunk = b.Open(kIGETagCurrent);
        b.U32(version).U32(3);
        b.Record(FourCC("gmth"), 514, 2);
        if (version < 100000) {
            // The unknown record holds 6 bytes, so the skip must follow the stored size and not
            // assume a word of 4.
            b.U32(FourCC("ZZZZ")).U16(514).U16(6).U32(0).U32(0xFFFFFFFF).U16(0xFFFF);
        } else {
            b.U32(FourCC("ZZZZ")).U32(0xFFFFFFFF);
        }
        // The reward after the unknown record shows that the skip ended in the right place: one
        // byte off and 777 would not be read.
        b.Record(FourCC("rewm"), 519, 777);
        b.Close(chunk);
        // The objects' properties also lose their frames from version 100000 on, although the
        // known description records above keep theirs.
        b.Checkpoint(3, 1.0f, 0, version < 100000);
        CGameModeDesc desc;
        ASSERT_TRUE(Parse(desc, b.bytes)) << version;
        EXPECT_EQ(desc.GetKind(), 2) << version;
        EXPECT_EQ(desc.reward.GetValue(), 777) << version;
    }
}

// A known control whose stored size differs from its own ends the block; the controls after it keep
// their defaults and the objects are still read.
TEST_F(IGEFileTest, WrongStoredSizeEndsTheBlock) {
    ImageBuilder b;
    const size_t chunk = b.Open(kIGETagCurrent);
    b.U32(535).U32(3);
    b.Record(FourCC("gmth"), 514, 2);
    // The lap count is stored with 8 bytes where the control has 4. It keeps its default of 2
    // instead of taking the 9, and the reward after it stays at 20000. The objects are still
    // found, because the next chunk starts where the chunk's size says and not where reading
    // stopped.
    b.U32(FourCC("nblp")).U16(514).U16(8).U32(0).U32(9).U32(9);
    b.Record(FourCC("rewm"), 519, 777);
    b.Close(chunk);
    b.Checkpoint(3, 12.0f, 0, true);
    CGameModeDesc desc;
    Previewed previewed;
    IGEFile::SetCheckpointPreview(&Previewed::Preview, &previewed);
    ASSERT_TRUE(Parse(desc, b.bytes));
    EXPECT_EQ(desc.GetKind(), 2);
    EXPECT_EQ(desc.laps.GetValue(), 2);
    EXPECT_EQ(desc.reward.GetValue(), 20000);
    EXPECT_EQ(previewed.xs, (std::vector<float>{12.0f}));
}

// Every cut of an image fails, leaves the description at its defaults and never reads past the cut.
TEST_F(IGEFileTest, TruncatedImageFailsAndLeavesTheDefaults) {
    CGameModeDesc desc;
    desc.kind.SetValue(3, false);
    desc.SetName("Cut");
    CMissionObject gate(kIGETypeCheckpoint);
    const IGEObject objects[] = {{&gate, kIGECheckpointGate, true}};
    const Bytes image = Write(desc, objects, 1);
    for (size_t cut = 0; cut < image.size(); ++cut) {
        // A buffer of exactly the cut's bytes, so that reading past it is caught.
        std::unique_ptr<uint8_t[]> part(new uint8_t[std::max<size_t>(cut, 1)]);
        memcpy(part.get(), image.data(), cut);
        CGameModeDesc read;
        // The name is changed first so that the default found afterwards proves a reset. A
        // description left untouched would still read "before".
        read.SetName("before");
        EXPECT_FALSE(IGEFile::ParseMission(read.controls, &CGameModeDesc::ResetToDefaults, &read, part.get(),
                                           static_cast<uint32_t>(cut), false, false))
            << cut;
        // The default kind is -1. A refused image leaves it so, whereas a successful read turns -1
        // into 0.
        EXPECT_EQ(read.GetKind(), -1) << cut;
        EXPECT_STREQ(read.GetNameText(), "Mission Zuzevava") << cut;
    }
    CGameModeDesc read;
    // The whole image is accepted, so the failures above come from the cuts alone. An empty input
    // is then refused even with neither data nor a reset function.
    EXPECT_TRUE(Parse(read, image));
    EXPECT_FALSE(IGEFile::ParseMission(read.controls, nullptr, nullptr, nullptr, 0, false, false));
}

// A refused image leaves the description as a fresh one, down to the bytes it would write: the texts'
// whole fields, the position record and the restriction groups' choices are reset too.
TEST_F(IGEFileTest, RefusedImageLeavesExactlyTheDefaults) {
    CGameModeDesc desc;
    desc.SetName("A name long enough to leave bytes behind");
    desc.SetDescription("A description long enough to leave bytes behind it");
    desc.position.position[0] = 12.5f;
    desc.copsLevel.SetValue(4, false);
    desc.speedThreshold.SetValue(20000, false);
    desc.restriction.choices[kVehicleClassFilter].value = 2;
    const Bytes image = Write(desc, nullptr, 0);
    // Only the last byte is taken away, and it belongs to the entity chunk. The description chunk
    // is complete, so its values must not remain once the image as a whole is refused.
    const Bytes cut(image.begin(), image.end() - 1);
    CGameModeDesc read;
    ASSERT_FALSE(Parse(read, cut));
    CGameModeDesc fresh;
    // Comparing the written bytes covers what the getters do not show, such as bytes of a long
    // text left behind the end of a shorter one.
    EXPECT_EQ(Write(read, nullptr, 0), Write(fresh, nullptr, 0));
}

// The position record is written as (0, 0, 0, 10) whatever it holds, and read as it stands.
TEST_F(IGEFileTest, PositionRecordIsWrittenAsZeroZeroZeroTen) {
    CGameModeDesc desc;
    desc.position.position[0] = 55.0f;
    const Bytes image = Write(desc, nullptr, 0);
    const Bytes expected = Floats({0.0f, 0.0f, 0.0f, 10.0f});
    EXPECT_NE(std::search(image.begin(), image.end(), expected.begin(), expected.end()), image.end());
    ImageBuilder b;
    const size_t chunk = b.Open(kIGETagCurrent);
    // The record has id 34 and 16 bytes of data, four floats. The stored 4 must come back in the
    // last one, not the 10 that the writer puts there.
    b.U32(535).U32(1).U32(34).U16(514).U16(16).U32(0);
    const Bytes stored = Floats({1.0f, 2.0f, 3.0f, 4.0f});
    b.bytes.insert(b.bytes.end(), stored.begin(), stored.end());
    b.Close(chunk);
    b.Checkpoint(3, 0.0f, 0, true);
    CGameModeDesc read;
    ASSERT_TRUE(Parse(read, b.bytes));
    EXPECT_EQ(read.position.position[1], 2.0f);
    EXPECT_EQ(read.position.position[3], 4.0f);
}

TEST_F(IGEFileTest, HostileCountsFail) {
    // The two large counts would wrap in 32 bits if multiplied by a record's size. 1000 does not
    // wrap but is still far more than the bytes present can hold.
    const uint32_t counts[] = {0xFFFFFFFFu, 0x7FFFFFFFu, 1000};
    for (uint32_t count : counts) {
        ImageBuilder b;
        const size_t chunk = b.Open(kIGETagCurrent);
        b.U32(535).U32(count).Record(FourCC("gmth"), 514, 2);
        b.Close(chunk);
        const size_t entities = b.Open(kIGETagEntities);
        // Both the number of objects and the checkpoint's number of properties are out of
        // proportion, with no data behind them.
        b.U32(count).U32(kIGETypeCheckpoint).U32(1).U32(count);
        b.Close(entities);
        CGameModeDesc desc;
        EXPECT_FALSE(Parse(desc, b.bytes)) << count;
        // The first record is well formed and holds kind 2, so -1 shows that nothing read before
        // the refusal is kept.
        EXPECT_EQ(desc.GetKind(), -1);
    }
    // A chunk size beyond the image.
    ImageBuilder b;
    // The size reads as 65535 in little-endian order, in an image of 16 bytes.
    b.bytes = {'M', 'D', 'W', 'V', 0xFF, 0xFF, 0, 0, 0, 0, 2, 0x17, 0, 0, 0, 0};
    CGameModeDesc desc;
    EXPECT_FALSE(Parse(desc, b.bytes));
}

// Too small a buffer fails the write and nothing is written past it.
TEST_F(IGEFileTest, WriterNeverWritesPastItsBuffer) {
    CGameModeDesc desc;
    CMissionObject gate(kIGETypeCheckpoint);
    const IGEObject objects[] = {{&gate, kIGECheckpointGate, true}};
    const Bytes image = Write(desc, objects, 1);
    // Steps of 7 make the capacity end at different places within the fields, not only between
    // them.
    for (uint32_t capacity = 0; capacity < image.size(); capacity += 7) {
        // The buffer is really larger than the capacity the writer is told. Bytes written too far
        // land in the 0xCD filling and are found by the loop, which starts at the capacity itself.
        Bytes buffer(image.size() + 16, 0xCD);
        uint32_t size = capacity;
        EXPECT_FALSE(IGEFile::WriteMission(buffer.data(), size, desc.controls, objects, 1)) << capacity;
        EXPECT_EQ(size, 0u);
        for (size_t i = capacity; i < buffer.size(); ++i) {
            ASSERT_EQ(buffer[i], 0xCD) << "capacity " << capacity << " byte " << i;
        }
    }
    // A buffer of exactly the image's size is enough, so the writer may not ask for spare room.
    uint32_t exact = static_cast<uint32_t>(image.size());
    Bytes buffer(exact);
    EXPECT_TRUE(IGEFile::WriteMission(buffer.data(), exact, desc.controls, objects, 1));
    EXPECT_EQ(buffer, image);
}

TEST_F(IGEFileTest, StoredFileChecksums) {
    CGameModeDesc desc;
    const Bytes image = Write(desc, nullptr, 0);
    // A stored file is an 8-byte header followed by the image. Sealing takes the size of the image
    // alone, while verifying takes that of the whole file.
    Bytes file(8, 0);
    file.insert(file.end(), image.begin(), image.end());
    IGEFile::SealStoredFile(file.data(), static_cast<uint32_t>(image.size()));
    EXPECT_TRUE(IGEFile::VerifyStoredFile(file.data(), static_cast<uint32_t>(file.size())));
    // The damaged places are the first and last byte of each four-byte half of the header and the
    // first and last byte of the image. Changing a single bit at one of them must be enough for a
    // refusal.
    for (size_t at : {size_t{0}, size_t{3}, size_t{4}, size_t{7}, size_t{8}, file.size() - 1}) {
        Bytes damaged = file;
        damaged[at] ^= 0x10;
        EXPECT_FALSE(IGEFile::VerifyStoredFile(damaged.data(), static_cast<uint32_t>(damaged.size()))) << at;
    }
    // Seven bytes cannot hold the header, so the size has to be checked before the checksums are
    // read.
    EXPECT_FALSE(IGEFile::VerifyStoredFile(file.data(), 7));
    EXPECT_FALSE(IGEFile::VerifyStoredFile(nullptr, 0));
}

}  // namespace
