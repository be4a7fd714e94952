/*
 * Builds small XML trees, writes them to a temporary file and checks the option records that
 * AnimOptions reads back. LoadTree fills the fixture's file, whose defaults and named entries hold
 * options together with a list of bone overrides. ForBone then applies one such set to a fresh
 * record, where the mask bits tell which options were given and the other fields keep their
 * defaults. Loaded data has to be released, which TearDown does, and a test that loads repeatedly
 * does so before each new load. The last test checks the skeleton's bone lookup without any XML.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "../support/TestLog.h"
#include "animwriter/AnimWriter.h"
#include "qvAnim/AnimOptions.h"
#include "qvAnim/qvAnimLibrary.h"
#include "qvAnim/qvAnimSkeletonDesc.h"

namespace {

// A file of this process in the temporary folder: test processes run side by side.
std::string ScratchPath(const char* name) { return ::testing::TempDir() + std::to_string(getpid()) + "_" + name; }

using X = AnimXmlElement;
X E(const std::string& tag, const std::string& text) { return X{tag, text, {}}; }
X E(const std::string& tag, std::vector<X> children) { return X{tag, "", std::move(children)}; }
// An element with no tag and the last member set is written as an XML comment, which lets a test
// put one between real elements.
X Comment(const std::string& text) { return X{"", text, {}, true}; }

class AnimOptionsTest : public ::testing::Test {
protected:
    void SetUp() override { qvAnimSetAllocator(nullptr); }
    void TearDown() override {
        // Runs also after tests that loaded nothing or failed to load, so releasing an empty file
        // has to work. Removing a file that does not exist merely fails.
        AnimOptions::Release(file);
        remove(ScratchPath("anim_options.xml").c_str());
    }

    bool LoadTree(const X& root) {
        const std::string path = ScratchPath("anim_options.xml");
        // A non-fatal check, because the fatal ones of the test library return without a value and
        // cannot be used in a function that returns bool.
        EXPECT_TRUE(WriteAnimXmlFile(path, root));
        return AnimOptions::Load(path.c_str(), file);
    }
    // Starts from a default record, so the result shows only what this set gives the bone. Pattern
    // selectors work on the name alone; the skeleton is needed for those that select a bone and
    // everything below it.
    AnimOptionsRecord ForBone(const AnimOptionsSet& set, const char* bone, const qvAnimSkeletonDesc* skeleton = nullptr) {
        AnimOptionsRecord result;
        AnimOptions::ApplyToBone(skeleton, set, result, bone);
        return result;
    }

    AnimOptionsFile file;
};

TEST_F(AnimOptionsTest, OptionTextsGiveTheirValues) {
    struct Case {
        const char* tag;
        const char* text;
        uint32_t bit;
        float rot;
        int32_t exportMode;
        int32_t relativize;
        uint8_t clamp;
    };
    // A default record: the rows repeat its fields wherever an option must leave them alone.
    const AnimOptionsRecord d;
    // Tags and texts are read without regard to case, and Export and Relativize have second names.
    // "No" turns a filter to 0. A text that is not known still sets the option's bit: "sometimes"
    // gives the default export, "elsewhere" no relativizing and "maybe" clamping. An unknown tag
    // sets no bit at all.
    const Case cases[] = {
        {"RotFilter", "No", kAnimOptRotFilter, 0.0f, d.exportMode, d.relativize, d.clampScales},
        {"rotfilter", "0.25", kAnimOptRotFilter, 0.25f, d.exportMode, d.relativize, d.clampScales},
        {"Export", "force", kAnimOptExport, d.rotFilter, kAnimExportForce, d.relativize, d.clampScales},
        {"Export", "default", kAnimOptExport, d.rotFilter, kAnimExportDefault, d.relativize, d.clampScales},
        {"Export", "if_not_bindposed", kAnimOptExport, d.rotFilter, kAnimExportDefault, d.relativize, d.clampScales},
        {"Export", "sometimes", kAnimOptExport, d.rotFilter, kAnimExportDefault, d.relativize, d.clampScales},
        {"Export", "no", kAnimOptExport, d.rotFilter, kAnimExportNo, d.relativize, d.clampScales},
        {"ExportMode", "NO", kAnimOptExport, d.rotFilter, kAnimExportNo, d.relativize, d.clampScales},
        {"Relativize", "first_frame", kAnimOptRelativize, d.rotFilter, d.exportMode, kAnimRelativeFirstFrame, d.clampScales},
        {"Relative", "bind_pose", kAnimOptRelativize, d.rotFilter, d.exportMode, kAnimRelativeBindPose, d.clampScales},
        {"Relativize", "elsewhere", kAnimOptRelativize, d.rotFilter, d.exportMode, kAnimRelativeNo, d.clampScales},
        {"ClampScales", "NO", kAnimOptClampScales, d.rotFilter, d.exportMode, d.relativize, 0},
        {"ClampScales", "maybe", kAnimOptClampScales, d.rotFilter, d.exportMode, d.relativize, 1},
        {"Comment", "force", 0, d.rotFilter, d.exportMode, d.relativize, d.clampScales},
    };
    for (const Case& c : cases) {
        AnimOptions::Release(file);
        ASSERT_TRUE(LoadTree(E("AnimOptions", {E(c.tag, c.text)}))) << c.tag << " " << c.text;
        const AnimOptionsRecord& r = file.defaults.options;
        EXPECT_EQ(r.mask, c.bit) << c.tag << " " << c.text;
        EXPECT_FLOAT_EQ(r.rotFilter, c.rot) << c.tag << " " << c.text;
        EXPECT_EQ(r.exportMode, c.exportMode) << c.tag << " " << c.text;
        EXPECT_EQ(r.relativize, c.relativize) << c.tag << " " << c.text;
        EXPECT_EQ(r.clampScales, c.clamp) << c.tag << " " << c.text;
    }
}

TEST_F(AnimOptionsTest, ALaterOptionElementWins) {
    // The options element need not be the root: it is found below it, after another child. The
    // comment between the two filters is passed over, and the second value, 2.5, replaces the
    // first.
    ASSERT_TRUE(LoadTree(E("Root", {E("x", ""), E("AnimOptions", {E("TransFilter", "1"), Comment("c"),
                                                               E("TransFilter", "2.5")})})));
    EXPECT_FLOAT_EQ(file.defaults.options.transFilter, 2.5f);
    EXPECT_EQ(file.defaults.options.mask, kAnimOptTransFilter);
}

TEST_F(AnimOptionsTest, AMaskOfTwoAlternativesMatchesEitherInAnyCase) {
    ASSERT_TRUE(LoadTree(
        E("AnimOptions", {E("Bones", {E("B", {E("Mask", "Bip01 L*;head"), E("ScaleFilter", "3")})})})));
    ASSERT_EQ(file.defaults.overrides.count, 1);
    struct Case {
        const char* bone;
        bool applies;
    };
    // The semicolon separates two patterns, and each must match the whole name. "Head2" fails
    // because "head" has no star, and "Bip01" fails because the first pattern also wants a space
    // and an L.
    const Case cases[] = {{"Bip01 L Hand", true}, {"BIP01 l thigh", true}, {"HEAD", true}, {"Head2", false},
                          {"Bip01 R Hand", false}, {"Bip01", false}};
    for (const Case& c : cases) {
        const AnimOptionsRecord r = ForBone(file.defaults, c.bone);
        EXPECT_EQ((r.mask & kAnimOptScaleFilter) != 0, c.applies) << c.bone;
        EXPECT_FLOAT_EQ(r.scaleFilter, c.applies ? 3.0f : kAnimDefaultFilter) << c.bone;
    }
}

TEST_F(AnimOptionsTest, SelectorsComeFromMaskIdNameOrAfter) {
    // The first override has both a Name and an ID to show which one wins, and the last has
    // neither, so only three of the four are kept, in file order.
    ASSERT_TRUE(LoadTree(E("AnimOptions", {E("bones", {E("a", {E("Name", "N?"), E("ID", "I[0-9]")}),
                                                       E("b", {E("Name", "Spine\\*")}),
                                                       E("c", {E("After", "Spine")}),
                                                       E("d", {E("RotFilter", "1")})})})));
    ScopedLogCapture log(qvAnimGetLibrary());
    ASSERT_EQ(file.defaults.overrides.count, 3) << "the override without a selector is dropped";
    const AnimBoneOverride* o = AnimOptions::GetOverrides(file.defaults);
    EXPECT_EQ(o[0].selector, kAnimSelectByPattern);
    EXPECT_STREQ(AnimOptions::GetName(o[0].name), "I[0-9]") << "ID comes before Name";
    // The backslash before the star is kept in the stored pattern.
    EXPECT_STREQ(AnimOptions::GetName(o[1].name), "Spine\\*");
    EXPECT_EQ(o[2].selector, kAnimSelectSubTree);
    // A null element is accepted and counts as success.
    EXPECT_TRUE(AnimOptions::ReadOptions(nullptr, file.defaults.options));
}

TEST_F(AnimOptionsTest, AnOverrideWithoutSelectorIsReportedAndSkipped) {
    // The capture must be in place before loading, since the messages are logged while the file is
    // read. The load itself succeeds and keeps the other override.
    ScopedLogCapture log(qvAnimGetLibrary());
    ASSERT_TRUE(LoadTree(
        E("AnimOptions", {E("Bones", {E("d", {E("RotFilter", "1")}), E("e", {E("Mask", "*")})})})));
    EXPECT_EQ(file.defaults.overrides.count, 1);
    EXPECT_TRUE(log.channel.Contains("Need a command for every bone params (<Mask> or <After>) !"));
    EXPECT_TRUE(log.channel.Contains("Can't read one bone param..."));
}

TEST_F(AnimOptionsTest, AfterAppliesToTheBoneAndEverythingBelowIt) {
    qvAnimSkeletonDesc skeleton;
    // Each bone comes with the index of its parent, so parents stand before their children: Root
    // has Spine and Leg, and Spine leads through Neck to Head.
    const std::pair<const char*, int> bones[] = {{"Root", -1}, {"Spine", 0}, {"Neck", 1}, {"Head", 2}, {"Leg", 0}};
    for (const auto& bone : bones) {
        ASSERT_GE(skeleton.AddBone(bone.first, qvMathQuat{}, qvVec3{}, bone.second), 0);
    }
    ASSERT_TRUE(LoadTree(E("AnimOptions", {E("Bones", {E("x", {E("After", "root"), E("TransFilter", "1")}),
                                                       E("y", {E("After", "Spine"), E("RotFilter", "2")}),
                                                       E("z", {E("After", "Tail"), E("ScaleFilter", "3")})})})));
    struct Case {
        const char* bone;
        uint32_t mask;
    };
    // Bits add up along the tree: Head lies below both Root and Spine and gets both filters, while
    // Leg is only below Root and gets one. "Missing" is not in the skeleton and gets nothing, and
    // the override after "Tail" selects no bone.
    const Case cases[] = {{"Root", kAnimOptTransFilter},
                          {"Spine", kAnimOptTransFilter | kAnimOptRotFilter},
                          {"head", kAnimOptTransFilter | kAnimOptRotFilter},
                          {"Leg", kAnimOptTransFilter},
                          {"Missing", 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(ForBone(file.defaults, c.bone, &skeleton).mask, c.mask) << c.bone;
    }
}

TEST_F(AnimOptionsTest, AnimationEntriesTakeTheirNameOrTheirTag) {
    ASSERT_TRUE(LoadTree(E("AnimOptions",
                           {E("RotFilter", "5"), E("Files", {E("ignored", "")}),
                            E("Anims", {E("Walk", {E("Export", "no")}),
                                        E("Entry", {E("Name", "Run_01"),
                                                    E("Bones", {E("b", {E("Mask", "*"), E("Relative", "first_frame")})})})})})));
    // Files comes first in the document but has one child, so a count of two shows that Anims was
    // chosen: the order is that of the names tried, not of the document.
    ASSERT_EQ(file.entries.count, 2) << "the first list found in order is used";
    const AnimOptionsSet* e = AnimOptions::GetEntries(file);
    EXPECT_STREQ(AnimOptions::GetName(e[0].name), "Walk");
    EXPECT_EQ(e[0].options.exportMode, kAnimExportNo);
    EXPECT_EQ(e[0].options.mask, kAnimOptExport) << "entries start from the defaults, not the file's options";
    EXPECT_STREQ(AnimOptions::GetName(e[1].name), "Run_01");
    ASSERT_EQ(e[1].overrides.count, 1);
    AnimOptionsRecord merged;
    // Applying the file's defaults first and the entry second to the same record lets the entry
    // win where both speak. The rotation filter of 5 survives because the entry does not give one,
    // and the mask collects the bits of both.
    AnimOptions::ApplyToBone(nullptr, file.defaults, merged, "Any");
    AnimOptions::ApplyToBone(nullptr, e[1], merged, "Any");
    EXPECT_FLOAT_EQ(merged.rotFilter, 5.0f);
    EXPECT_EQ(merged.relativize, kAnimRelativeFirstFrame);
    EXPECT_EQ(merged.mask, kAnimOptRotFilter | kAnimOptRelativize);
}

TEST_F(AnimOptionsTest, FilesThatCannotBeReadFailWithTheLibraryTexts) {
    ScopedLogCapture log(qvAnimGetLibrary());
    EXPECT_FALSE(AnimOptions::Load("/nonexistent/dir/options.xml", file));
    EXPECT_TRUE(log.channel.Contains("Cannot xml open '/nonexistent/dir/options.xml'"));
    // An Options element alone is not enough for Load, although ReadOptionsFile accepts one.
    EXPECT_FALSE(LoadTree(E("Other", {E("Options", "")})));
    EXPECT_TRUE(log.channel.Contains("Anim Options file without <AnimOptions> element !"));
}

TEST_F(AnimOptionsTest, AnOptionsFileFillsOneRecord) {
    const std::string path = ScratchPath("options_only.xml");
    ASSERT_TRUE(WriteAnimXmlFile(path, E("Top", {E("Options", {E("ScaleFilter", "no"), E("ClampScales", "false")})})));
    AnimOptionsRecord record;
    ASSERT_TRUE(AnimOptions::ReadOptionsFile(path.c_str(), record));
    // Removed here because TearDown deletes only the file that LoadTree writes.
    remove(path.c_str());
    EXPECT_FLOAT_EQ(record.scaleFilter, 0.0f);
    EXPECT_EQ(record.clampScales, 0);
    EXPECT_EQ(record.mask, kAnimOptScaleFilter | kAnimOptClampScales);
}

TEST(AnimSkeletonDesc, BonesAreFoundByNameWithoutRegardToCase) {
    qvAnimSkeletonDesc skeleton;
    ASSERT_EQ(skeleton.AddBone("Root", qvMathQuat{}, qvVec3{}, -1), 0);
    ASSERT_EQ(skeleton.AddBone("Child", qvMathQuat{}, qvVec3{}, 0), 1);
    // The refused bone gives -1 in place of an index; parent 5 does not exist when only two bones
    // have been added.
    EXPECT_EQ(skeleton.AddBone("Orphan", qvMathQuat{}, qvVec3{}, 5), -1) << "a parent must be an earlier bone";
    EXPECT_EQ(skeleton.GetBones()[0].childCount, 1);
    EXPECT_EQ(qvAnimFindNodeByName(skeleton.GetBones(), skeleton.GetBoneCount(), "CHILD"), 1);
    EXPECT_EQ(qvAnimFindNodeByName(skeleton.GetBones(), skeleton.GetBoneCount(), "Other"), -1);
    EXPECT_EQ(skeleton.GetParent(1), 0);
    // An index outside the skeleton gives -1, the same value that marks a bone without a parent.
    EXPECT_EQ(skeleton.GetParent(7), -1);
}

}  // namespace
