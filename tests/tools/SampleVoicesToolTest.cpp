// "sampledata voices": one tone a line of voices.txt, under "us" or under the language folder the line
// names; a line that is no file name stops the tool.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ToolRun.h"

namespace {

namespace fs = std::filesystem;

TEST(SampleVoicesTool, EachLineGoesToItsLanguageFolder) {
    ScratchFolder scratch;
    // The bare V_A.wav must land in us/, just like the line that spells out us/.
    scratch.Write("src/voices.txt", std::string("# comment\nV_A.wav\nus/C_LINE_1.wav\nfr/C_LINE_2.wav\n"));
    const ToolResult r = RunTool("sampledata", {"voices", scratch / "src", scratch / "data"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string voices = scratch / "data/Sound/Voices/";
    EXPECT_TRUE(fs::is_regular_file(voices + "us/V_A.wav"));
    EXPECT_TRUE(fs::is_regular_file(voices + "us/C_LINE_1.wav"));
    EXPECT_TRUE(fs::is_regular_file(voices + "fr/C_LINE_2.wav"));
    EXPECT_FALSE(fs::exists(voices + "fr/C_LINE_1.wav"));
    const ByteBuffer first = scratch.Read("data/Sound/Voices/us/C_LINE_1.wav");
    const ByteBuffer second = scratch.Read("data/Sound/Voices/fr/C_LINE_2.wav");
    // A plain PCM WAV header takes 44 bytes, so a larger file also holds samples. The test stops
    // here on failure, since the next line would read past the end of an empty buffer.
    ASSERT_GT(first.size(), 44u);
    EXPECT_EQ(std::string(first.begin(), first.begin() + 4), "RIFF");
    EXPECT_NE(first, second) << "each line its own tone";
    EXPECT_TRUE(OutputHasLine(r.out, "Sound/Voices/fr/C_LINE_2.wav\t" + std::to_string(second.size()))) << r.out;
}

TEST(SampleVoicesTool, ALineThatIsNoFileNameIsRefused) {
    // In order: a climb out of the folder, a three-letter folder, a climb after a good folder, no
    // name after the slash, an upper-case folder, a second folder level.
    for (const char* line : {"../V_A.wav", "usa/V_A.wav", "fr/../V_A.wav", "fr/", "US/V_A.wav", "fr/a/b.wav"}) {
        ScratchFolder scratch;
        scratch.Write("src/voices.txt", std::string(line) + "\n");
        const ToolResult r = RunTool("sampledata", {"voices", scratch / "src", scratch / "data"});
        // A bad line counts as refused input, exit 1, not as wrong arguments, exit 2.
        EXPECT_EQ(r.exitCode, 1) << line;
        EXPECT_NE(r.err.find("is not a file name"), std::string::npos) << line << ": " << r.err;
    }
}

}  // namespace
