// avt build and dump: a source's configuration printed back field by field, a compact image read in its
// own form, and damaged files refused with their reason.

#include <gtest/gtest.h>

#include <string>

#include "ToolRun.h"
#include "avatar/AvatarConfiguration.h"

namespace {

// One scratch folder serves four steps: a source built and dumped, a compact image dumped, the
// same image cut short, and a source that has to be refused.
TEST(AvtTool, BuildThenDumpGivesTheSourcesConfigurationBack) {
    ScratchFolder scratch;
    // A face part may be given by name or by number: "face 30 9" comes back below as
    // AVATAR_HEAD_WIDTH 9. The first body line also carries a trailing remark that the parser must
    // drop.
    scratch.Write("a.txt", std::string("style 3\nbody 1 # the woman's body\nclothe car top 911 2\n"
                                       "clothe bike helmet 40 5\nface AVATAR_NOSE_WIDTH 7\nface 30 9\nmoto 1\n"));
    const ToolResult built = RunTool("avt", {"build", scratch / "a.avt", scratch / "a.txt"});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    EXPECT_EQ(scratch.Read("a.avt").size(), 392u);
    const ToolResult r = RunTool("avt", {"dump", scratch / "a.avt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Fields the source never sets are printed too, with their defaults: skin 0, the car bottom
    // "none", the eyes' height 0.
    for (const char* line : {"form\ttagged", "style\t3", "body\t1", "skin\t0", "clothe\tcar\ttop\t911\t2",
                             "clothe\tcar\tbottom\tnone\t0", "clothe\tbike\thelmet\t40\t5",
                             "clothe\tcar\thelmet\t40\t5",  // the helmet is shared when read
                             "face\tAVATAR_NOSE_WIDTH\t7", "face\tAVATAR_HEAD_WIDTH\t9", "face\tAVATAR_EYES_HEIGHT\t0",
                             "moto\t1"}) {
        EXPECT_TRUE(OutputHasLine(r.out, line)) << line << "\n" << r.out;
    }

    // A compact image of the same configuration, then the same cut short.
    AvatarConfiguration c;
    c.SetStyleID(3);
    c.SetClotheID(AVATAR_CLOTHE_SET_CAR, AVATAR_PART_TOP, 911);
    qvStore compact;
    c.Serialize(compact);
    // The serialised bytes go into the file as they are. No option names the form, so dump has to
    // recognise it from the contents.
    scratch.Write("c.bin", ByteBuffer(compact.data, compact.data + compact.size));
    const ToolResult rc = RunTool("avt", {"dump", scratch / "c.bin"});
    ASSERT_EQ(rc.exitCode, 0) << rc.err;
    EXPECT_TRUE(OutputHasLine(rc.out, "form\tcompact"));
    EXPECT_TRUE(OutputHasLine(rc.out, "clothe\tcar\ttop\t911\t0"));
    EXPECT_TRUE(OutputHasLine(rc.out, "clothe\tcar\thair\t4095\t0")) << "no item travels as 4095 in the compact form";
    // Only the first 40 bytes are kept, so the reader runs out of data partway through the
    // configuration.
    scratch.Write("cut.bin", ByteBuffer(compact.data, compact.data + 40));
    const ToolResult cut = RunTool("avt", {"dump", scratch / "cut.bin"});
    EXPECT_EQ(cut.exitCode, 1);
    EXPECT_NE(cut.err.find("cut short"), std::string::npos) << cut.err;

    // 4095 already means "no item" in the compact form, so a source may not use it as an item
    // number. It stands on the second line to show that the error counts lines from 1.
    scratch.Write("bad.txt", std::string("style 1\nclothe car top 4095 0\n"));
    const ToolResult bad = RunTool("avt", {"build", scratch / "b.avt", scratch / "bad.txt"});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("line 2"), std::string::npos) << bad.err;
}

}  // namespace
