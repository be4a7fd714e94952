/*
 * Checks keyframe controllers from two sides: storage as XML, and the arithmetic on their keys.
 * The XML tests write a controller under the fixture's root element, read that element into a
 * second controller and compare the two, or feed in hand-made elements to see which are refused
 * and what is logged. The other tests add keys directly and check evaluation, key reduction, key
 * search and quaternion distance. The allocator is shared by all controllers, so a test that
 * replaces it has to put the default back. Controllers come from the Create functions and each
 * test hands its own to Delete.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "../support/TestLog.h"
#include "animwriter/AnimWriter.h"
#include "qvAnim/qvAnimController.h"
#include "qvAnim/qvAnimLibrary.h"
#include "qvMath/qvMathQuat.h"
#include "qvXMB/CXmlDom.h"
#include "xmldoc/XmlDoc.h"

namespace {

// A file of this process in the temporary folder: test processes run side by side.
std::string ScratchPath(const char* name) { return ::testing::TempDir() + std::to_string(getpid()) + "_" + name; }

// A document with a root to write controllers under; released with the fixture.
class AnimXmlTest : public ::testing::Test {
protected:
    // Tests also call this themselves, after releasing the document, to get an empty root between
    // two round trips. Otherwise a second Track would stand beside the first, and the lookup by
    // name could return the wrong one.
    void SetUp() override {
        // Null selects the default allocator.
        qvAnimSetAllocator(nullptr);
        document = XmlDocCreate();
        root = XmlDocCreateElement(document, "Anim");
        XmlDocSetRoot(document, root);
    }
    // Releases whichever document is current, which may be one that a test made by calling SetUp
    // again.
    void TearDown() override { XmlDocRelease(document); }

    std::string Text() {
        std::string out;
        XmlDocWrite(
            document,
            [](void* context, const char* bytes, size_t count) {
                // The lambda captures nothing, so it can be passed as a plain function pointer;
                // the string to fill comes in through the context argument.
                static_cast<std::string*>(context)->append(bytes, count);
                return true;
            },
            &out);
        return out;
    }
    // Writes the controller and reads it back into a fresh one of the same kind.
    template <typename Kind>
    Kind* RoundTrip(Kind* written, Kind* (*create)()) {
        // Compares what all kinds share: element name, key count and times. The values differ in
        // type, so callers check those on the returned controller. Both controllers stay with the
        // caller, who must delete them.
        EXPECT_TRUE(written->WriteXml(root, "Track"));
        XmlNode* element = nullptr;
        EXPECT_TRUE(CXmlDom::FindChild(root, "Track", &element));
        Kind* read = create();
        EXPECT_TRUE(read->ReadXml(element));
        EXPECT_STREQ(read->GetElementName(), "Track");
        EXPECT_EQ(read->GetKeyCount(), written->GetKeyCount());
        for (int i = 0; i < written->GetKeyCount(); ++i) {
            EXPECT_FLOAT_EQ(read->GetTimes()[i], written->GetTimes()[i]);
        }
        return read;
    }

    XmlDocument* document = nullptr;
    XmlNode* root = nullptr;
};

TEST_F(AnimXmlTest, FloatIntAndVectorKeysRoundTrip) {
    auto* f = qvAnimController::CreateFloat();
    f->AddKey(0.0f, 1.5f);
    f->AddKey(0.25f, -2.0f);
    auto* fr = RoundTrip(f, qvAnimController::CreateFloat);
    EXPECT_FLOAT_EQ(fr->GetValue(1), -2.0f);

    auto* n = qvAnimController::CreateInt();
    n->AddKey(1.0f, -7);
    XmlDocRelease(document);
    SetUp();
    auto* nr = RoundTrip(n, qvAnimController::CreateInt);
    EXPECT_EQ(nr->GetValue(0), -7);

    auto* v = qvAnimController::CreateVector3();
    v->AddKey(2.0f, qvVec3{1.0f, 2.0f, 3.0f});
    XmlDocRelease(document);
    SetUp();
    auto* vr = RoundTrip(v, qvAnimController::CreateVector3);
    EXPECT_FLOAT_EQ(vr->GetValue(0).z, 3.0f);
    // The list needs a single element type, so each typed pointer is cast to the base that Delete
    // accepts.
    for (qvAnimController* c : {static_cast<qvAnimController*>(f), static_cast<qvAnimController*>(fr),
                                static_cast<qvAnimController*>(n), static_cast<qvAnimController*>(nr),
                                static_cast<qvAnimController*>(v), static_cast<qvAnimController*>(vr)}) {
        qvAnimController::Delete(c);
    }
}

TEST_F(AnimXmlTest, ControllerElementHasTypeCountAndKeys) {
    auto* q = qvAnimController::CreateQuat();
    q->AddKey(0.5f, qvMathQuat(0.0f, 0.0f, 0.0f, 1.0f));
    ASSERT_TRUE(q->WriteXml(root, "Rot"));
    const std::string text = Text();
    // Pins the text itself, which a round trip cannot do: a change made to both writer and reader
    // would still round trip but could no longer read files already stored.
    EXPECT_NE(text.find("<Rot type=\"ctrl.quat\" nb_keys=\"1\">"), std::string::npos) << text;
    EXPECT_NE(text.find("<Time>0.500000</Time>"), std::string::npos) << text;
    EXPECT_NE(text.find("<W>1.000000</W>"), std::string::npos) << text;
    qvAnimController::Delete(q);
}

TEST_F(AnimXmlTest, QuatAndMsgKeysRoundTrip) {
    auto* q = qvAnimController::CreateQuat();
    q->AddKey(0.0f, qvMathQuat(0.5f, -0.5f, 0.5f, 0.5f));
    auto* qr = RoundTrip(q, qvAnimController::CreateQuat);
    EXPECT_FLOAT_EQ(qr->GetValue(0).y, -0.5f);

    XmlDocRelease(document);
    SetUp();
    auto* m = qvAnimController::CreateMsg();
    // The length is left at zero here and comes back as 10: the nine characters of the text plus
    // its terminating null.
    qvAnimMsgValue msg{};
    strcpy(msg.text, "Door_Open");
    msg.duration = 1.25f;
    m->AddKey(3.0f, msg);
    auto* mr = RoundTrip(m, qvAnimController::CreateMsg);
    EXPECT_STREQ(mr->GetValue(0).text, "Door_Open");
    EXPECT_EQ(mr->GetValue(0).length, 10);
    EXPECT_FLOAT_EQ(mr->GetValue(0).duration, 1.25f);
    for (qvAnimController* c : {static_cast<qvAnimController*>(q), static_cast<qvAnimController*>(qr),
                                static_cast<qvAnimController*>(m), static_cast<qvAnimController*>(mr)}) {
        qvAnimController::Delete(c);
    }
}

TEST_F(AnimXmlTest, FxKeysOmitUnsetFieldsAndRoundTrip) {
    auto* fx = qvAnimController::CreateFx();
    qvAnimFxValue bare;
    qvAnimFxValueReset(bare);
    // Uses all 64 bits, with the top one set, so cutting the id to 32 bits or treating it as
    // signed would show. It is written as lower case hexadecimal.
    bare.id = 0xABCDEF0123456789ull;
    strcpy(bare.follow, "B");
    fx->AddKey(0.0f, bare);
    // Starts as a copy, so the id and follow name carry over and only the optional fields differ.
    qvAnimFxValue full = bare;
    full.length = 2.5f;
    strcpy(full.bone, "Bip01 Head");
    // Clearing noOffset is what marks the offset matrix as present; row 3 set below is its
    // translation.
    full.noOffset = 0;
    full.offset[3] = qvMathVec(1.0f, 2.0f, 3.0f, 1.0f);
    full.followOnce = 1;
    fx->AddKey(1.0f, full);
    auto* read = RoundTrip(fx, qvAnimController::CreateFx);

    const std::string text = Text();
    EXPECT_NE(text.find("<ID64>0xabcdef0123456789</ID64>"), std::string::npos) << text;
    // Finds the second key, so the text before it can be searched for elements that must be
    // missing and the text after it for those that must be there.
    const size_t second = text.find("<Key>", text.find("<Key>") + 1);
    const std::string first = text.substr(0, second);
    EXPECT_EQ(first.find("<Length>"), std::string::npos);
    EXPECT_EQ(first.find("<BoneID>"), std::string::npos);
    EXPECT_EQ(first.find("<Offset>"), std::string::npos);
    EXPECT_NE(text.find("<Length>2.500000</Length>", second), std::string::npos);
    EXPECT_NE(text.find("<Row3>", second), std::string::npos);

    const qvAnimFxValue& a = read->GetValue(0);
    EXPECT_EQ(a.id, bare.id);
    // With no Offset element the reader restores the flag and an identity matrix, and the length
    // returns to its unset value.
    EXPECT_EQ(a.noOffset, 1);
    EXPECT_FLOAT_EQ(a.offset[0].x, 1.0f);
    EXPECT_FLOAT_EQ(a.offset[3].x, 0.0f);
    EXPECT_FLOAT_EQ(a.length, kAnimUnsetLength);
    const qvAnimFxValue& b = read->GetValue(1);
    EXPECT_STREQ(b.bone, "Bip01 Head");
    EXPECT_STREQ(b.follow, "B");
    EXPECT_EQ(b.noOffset, 0);
    EXPECT_FLOAT_EQ(b.offset[3].y, 2.0f);
    EXPECT_EQ(b.followOnce, 1);
    EXPECT_FLOAT_EQ(b.length, 2.5f);
    qvAnimController::Delete(fx);
    qvAnimController::Delete(read);
}

// Keys are read from elements written one by one; a missing required element fails the key.
TEST_F(AnimXmlTest, KeysMissingARequiredElementFailWithTheLibraryTexts) {
    using X = AnimXmlElement;
    auto e = [](const char* tag, const char* text) { return X{tag, text, {}}; };
    const X id = e("ID64", "42");
    const X age = e("WithAge", "1");
    // Present but empty: the complete case below passes with it, so what is required is the
    // element, not any text in it.
    const X follow = e("Follow", "");
    const X once = e("FollowOnce", "false");
    struct Case {
        const char* name;
        std::vector<X> key;  // children of the one Key besides its Time
        bool fx;
        bool ok;
    };
    // Each failing fx case leaves out exactly one required element of the complete one, so a
    // failure points at that element.
    const Case cases[] = {
        {"fx complete", {id, age, follow, once}, true, true},
        {"fx without ID64", {age, follow, once}, true, false},
        {"fx without WithAge", {id, follow, once}, true, false},
        {"fx without Follow", {id, age, once}, true, false},
        {"fx without FollowOnce", {id, age, follow}, true, false},
        {"msg without Duration", {e("Msg", "hi")}, false, false},
        {"msg complete", {e("Msg", "hi"), e("Duration", "2")}, false, true},
    };
    for (const Case& c : cases) {
        const std::string path = ScratchPath("anim_key.xml");
        X key{"Key", "", {e("Time", "0.5")}};
        key.children.insert(key.children.end(), c.key.begin(), c.key.end());
        ASSERT_TRUE(WriteAnimXmlFile(path, X{"Track", "", {key}}));
        XmlDocument* doc = nullptr;
        ASSERT_TRUE(CXmlDom::Load(&doc, path.c_str()));
        // Opened after loading, so only messages from reading the controller are captured, and
        // opened anew for each case.
        ScopedLogCapture log(qvAnimGetLibrary());
        qvAnimController* controller = c.fx ? static_cast<qvAnimController*>(qvAnimController::CreateFx())
                                             : static_cast<qvAnimController*>(qvAnimController::CreateMsg());
        EXPECT_EQ(controller->ReadXml(XmlDocRoot(doc)), c.ok) << c.name;
        // The two messages are tied to the result in both directions: a failed key logs both, and
        // a good key must log neither.
        EXPECT_EQ(log.channel.Contains(
                      "A key has been badly processed (key collection) ! Aborting the controler parsing. !"),
                  !c.ok)
            << c.name;
        EXPECT_EQ(log.channel.Contains("Errors collecting controler keys !"), !c.ok) << c.name;
        if (c.ok && c.fx) {
            // The cast back is valid because c.fx chose the fx controller above.
            EXPECT_EQ(static_cast<qvAnimFxController*>(controller)->GetValue(0).id, 42u) << "decimal ids read too";
        }
        qvAnimController::Delete(controller);
        CXmlDom::Release(doc);
        remove(path.c_str());
    }
}

TEST_F(AnimXmlTest, AnEmptyTrackIsAcceptedWithAWarning) {
    XmlNode* element = XmlDocCreateElement(document, "Empty");
    XmlNodeAppendChild(root, element);
    ScopedLogCapture log(qvAnimGetLibrary());
    auto* q = qvAnimController::CreateQuat();
    // No keys is not an error: reading succeeds with a count of zero and leaves only the warning.
    EXPECT_TRUE(q->ReadXml(element));
    EXPECT_EQ(q->GetKeyCount(), 0);
    EXPECT_TRUE(log.channel.Contains("Rotation declared but without keys in it... !"));
    qvAnimController::Delete(q);
}

// An allocator that refuses, to show creation failing cleanly.
class RefusingAllocator : public qvDynArrayAllocator {
public:
    // Refuses every request, whatever the size, so the first allocation already fails.
    void* Alloc(size_t) override { return nullptr; }
};

TEST(AnimController, CreateFailsWhenTheAllocatorRefuses) {
    RefusingAllocator refusing;
    qvAnimSetAllocator(&refusing);
    ScopedLogCapture log(qvAnimGetLibrary());
    // EXPECT rather than ASSERT matters here: a fatal failure would return before the reset below
    // and leave the library pointing at a local allocator that no longer exists.
    EXPECT_EQ(qvAnimController::CreateQuat(), nullptr);
    EXPECT_EQ(qvAnimController::CreateFx(), nullptr);
    qvAnimSetAllocator(nullptr);
    EXPECT_TRUE(log.channel.Contains("no block"));
}

// A quaternion holds the half angle, so a turn of 0.4 about y has y = sin(0.2).
qvMathQuat AxisAngleY(float angle) { return qvMathQuat(0.0f, std::sin(angle / 2), 0.0f, std::cos(angle / 2)); }

TEST(AnimController, EvaluateQuatHoldsTheEndsAndSlerpsBetween) {
    auto* q = qvAnimController::CreateQuat();
    // Without keys the identity is returned, so callers need not test for an empty controller.
    EXPECT_FLOAT_EQ(q->EvaluateQuat(1.0f).w, 1.0f) << "no keys: identity";
    q->AddKey(1.0f, AxisAngleY(0.4f));
    for (float t : {-5.0f, 1.0f, 9.0f}) {
        EXPECT_FLOAT_EQ(q->EvaluateQuat(t).y, std::sin(0.2f)) << t;
    }
    q->AddKey(2.0f, AxisAngleY(1.2f));
    EXPECT_FLOAT_EQ(q->EvaluateQuat(2.0f).y, std::sin(0.6f));
    EXPECT_FLOAT_EQ(q->EvaluateQuat(7.0f).y, std::sin(0.6f));
    // Halfway between turns of 0.4 and 1.2 is 0.8, whose half angle gives sin(0.4).
    EXPECT_NEAR(q->EvaluateQuat(1.5f).y, std::sin(0.4f), 1e-6f);
    qvAnimController::Delete(q);
}

TEST(AnimController, ReduceQuatKeysKeepsWhatASlerpCannotRebuild) {
    struct Case {
        const char* name;
        float angles[5];  // rotations about y of the keys at times 0 to 4
        float tolerance;
        int kept;
    };
    // Even steps of 0.25 can be rebuilt from the two ends. In the second case the last key differs
    // from the first by about 0.0005, 2.5e-7 when squared, so one key is enough. In the third the
    // turn reverses at key 2, which must stay. Zero tolerance keeps all five, even those on one
    // slerp.
    const Case cases[] = {
        {"keys on one slerp", {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}, 1e-6f, 2},
        {"ends within tolerance", {0.0f, 0.00025f, 0.0005f, 0.00075f, 0.001f}, 1e-4f, 1},
        {"a turn at the middle key", {0.0f, 0.5f, 1.0f, 0.75f, 0.5f}, 1e-6f, 3},
        {"no tolerance", {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}, 0.0f, 5},
    };
    for (const Case& c : cases) {
        auto* q = qvAnimController::CreateQuat();
        for (int i = 0; i < 5; ++i) {
            qvMathQuat value = AxisAngleY(c.angles[i]);
            if (i == 3) {
                // A quaternion and its negative are the same rotation, so the reduction has to
                // ignore the sign. If it did not, this key would look far from the slerp and the
                // counts would come out higher.
                value = qvMathQuat(-value.x, -value.y, -value.z, -value.w);  // the same rotation
            }
            q->AddKey(static_cast<float>(i), value);
        }
        EXPECT_EQ(q->ReduceQuatKeys(c.tolerance), c.kept) << c.name;
        EXPECT_EQ(q->GetKeyCount(), c.kept) << c.name;
        EXPECT_FLOAT_EQ(q->GetTimes()[0], 0.0f) << c.name;
        // With two or more keys left, both ends stay, so the track keeps its time span; a single
        // key left is the first one.
        if (c.kept >= 2) {
            EXPECT_FLOAT_EQ(q->GetTimes()[c.kept - 1], 4.0f) << c.name;
        }
        if (c.kept == 3) {
            EXPECT_FLOAT_EQ(q->GetTimes()[1], 2.0f) << c.name;
        }
        qvAnimController::Delete(q);
    }
}

TEST(AnimController, FindKeyAndQuatDistance) {
    // Two keys share time 1, so the search must cope with a segment of zero length.
    const float times[] = {0.0f, 1.0f, 1.0f, 3.0f};
    EXPECT_EQ(qvAnimFindKey(times, 4, -1.0f), 0);
    EXPECT_EQ(qvAnimFindKey(times, 4, 0.5f), 0);
    // The result is the index of the key that starts the segment, here the later of the two equal
    // ones. Past the end it stays at 2, so that index + 1 is still a key; a single key gives 0.
    EXPECT_EQ(qvAnimFindKey(times, 4, 2.0f), 2);
    EXPECT_EQ(qvAnimFindKey(times, 4, 9.0f), 2);
    EXPECT_EQ(qvAnimFindKey(times, 1, 9.0f), 0);
    const qvMathQuat a(0.0f, 0.6f, 0.0f, 0.8f);
    EXPECT_FLOAT_EQ(qvAnimQuatDistanceSq(a, qvMathQuat(0.0f, -0.6f, 0.0f, -0.8f)), 0.0f);
    // The sign that gives the smaller distance is used: y differs by 0.6 and w by 0.2, so the
    // result is 0.36 + 0.04 = 0.4.
    EXPECT_FLOAT_EQ(qvAnimQuatDistanceSq(a, qvMathQuat(0.0f, 0.0f, 0.0f, 1.0f)), 0.6f * 0.6f + 0.2f * 0.2f);
}

}  // namespace
