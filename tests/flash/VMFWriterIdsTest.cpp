// The movie writer gives each character id to one character: a second definition under an id, a
// font's page among them, is refused with its line.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vmfwriter/VMFWriter.h"

namespace {

constexpr const char* kFont = "font 1 2 \"DejaVu Sans\" 12 \"ab\"\n";
constexpr const char* kShape = "shape 3\nfill solid 1 2 3 255\nrect 1 0,0 4,4\nend\n";

TEST(VMFWriterIds, ACharacterIdIsDefinedOnce) {
    const struct {
        const char* name;
        std::string source;
        const char* error;  // empty: the movie is written
    } cases[] = {
        {"distinct ids", std::string(kFont) + kShape + "edittext 4 1 12 0,0 10,10 var=/:a\nsprite 5\nframe\nend\n", ""},
        {"two shapes", std::string(kShape) + kShape, "line 5: character id 3 is already defined"},
        {"a text on the font's page", std::string(kFont) + "edittext 2 1 12 0,0 10,10 var=/:a\n",
         "line 2: character id 2 is already defined"},
        {"a sprite over a shape", std::string(kShape) + "sprite 3\nframe\nend\n",
         "line 5: character id 3 is already defined"},
        {"a font page over a bitmap", "bitmap 2 4 4\n" + std::string(kFont), "line 2: character id 2 is already defined"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> image;
        std::string error;
        const bool built = VMFWriter::Build(c.source, image, &error);
        EXPECT_EQ(built, c.error[0] == '\0') << c.name << ": " << error;
        EXPECT_EQ(error, c.error) << c.name;
    }
}

}  // namespace
