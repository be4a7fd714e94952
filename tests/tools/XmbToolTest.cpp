// xmb dump: a float or a double prints in the shortest form that reads back to the same value.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "xmbwriter/XMBWriter.h"

namespace {

// Each value goes through the writer, a file and the dump. The expected text is then checked
// twice: the tool must print it, and it must parse back to the value, which guards the table
// itself against a wrong entry.
TEST(XmbTool, RealsPrintInTheShortestFormThatReadsBackTheSameValue) {
    const struct Case {
        const char* name;
        uint32_t code;
        // Held as a double for both types; a float widens without loss. The type decides the text:
        // 0.1f + 0.2f rounds to the same float as 0.3 and prints so, while the double sum needs 17
        // digits.
        double value;
        const char* text;
    } cases[] = {
        {"tenths", XMB_FLOAT, 0.3f, "0.3"},
        {"one", XMB_FLOAT, 1.0f, "1"},
        {"negative", XMB_FLOAT, -2.5f, "-2.5"},
        {"tiny", XMB_FLOAT, 1e-7f, "1e-07"},
        {"whole", XMB_FLOAT, 16777216.0f, "16777216"},
        {"largest", XMB_FLOAT, 3.4028234663852886e38, "3.4028235e+38"},
        {"nearest", XMB_FLOAT, 0.1f + 0.2f, "0.3"},
        {"third", XMB_FLOAT, 1.0f / 3.0f, "0.33333334"},
        {"double tenth", XMB_DOUBLE, 0.1, "0.1"},
        {"double sum", XMB_DOUBLE, 0.1 + 0.2, "0.30000000000000004"},
        {"double third", XMB_DOUBLE, 1.0 / 3.0, "0.3333333333333333"},
    };
    XMBWriter writer;
    const XMBWriter::NodeId root = writer.Root("Doc");
    for (const Case& c : cases) {
        writer.Real(root, c.name, c.code, c.value);
    }
    std::vector<uint8_t> image;
    ASSERT_TRUE(writer.Write(image, false)) << writer.Error();
    ScratchFolder scratch;
    scratch.Write("reals.xmb", ByteBuffer(image.begin(), image.end()));
    const ToolResult r = RunTool("xmb", {"dump", scratch / "reals.xmb"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const Case& c : cases) {
        const std::string type = c.code == XMB_FLOAT ? "FLOAT" : "DOUBLE";
        // The tab and the newline bound the number, so "0.3" cannot match the start of a longer
        // "0.30000001".
        const std::string line = "Doc/" + std::string(c.name) + "\t" + type + "\t" + c.text + "\n";
        EXPECT_NE(r.out.find(line), std::string::npos) << c.name << ":\n" << r.out;
        if (c.code == XMB_FLOAT) {
            // Compared as floats: 0.3f widened to double is not the double that "0.3" parses to.
            EXPECT_EQ(strtof(c.text, nullptr), static_cast<float>(c.value)) << c.name;
        } else {
            EXPECT_EQ(strtod(c.text, nullptr), c.value) << c.name;
        }
    }
}

}  // namespace
