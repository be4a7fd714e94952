/*
 * Turns text descriptions of movies, line drawings and gauges into banks. The parsers read the
 * text line by line and paint pictures in memory as RGBA rows. The builders pass each picture to
 * AddTexture, which adds a texture entry and notes a material for it, then call AddResources to
 * write the collected materials as one resource entry, and finish with the writer's Build.
 * Textures therefore have to be added before the resources that name them. Failures return false
 * and put the reason in the error string when the caller gave one.
 */
#include "vmfbank/VMFBank.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "qvRender/qvRenderHash.h"
#include "resimagebuilder/MaterialImageWriter.h"
#include "resimagebuilder/TextureImageWriter.h"
#include "vmfwriter/VMFWriter.h"

namespace {

constexpr int32_t kTextureFormat = 31;  // 32-bit colour with alpha
// The renderer's default family: vertex colour times the first texture.
constexpr uint64_t kMovieMaterialFamily = 0xB9BAE7F43DAFE4F6ull;
// Plain alpha blending: a texel with alpha 0.25 gives a quarter of its colour plus three quarters
// of what is already drawn.
constexpr uint8_t kBlendSourceAlpha = 5, kBlendInverseSourceAlpha = 6, kBlendAdd = 1;

// Adds one picture as a texture entry and appends a material with the same key, so that a later
// AddResources call can name it. The key hashes the entry name with its extension, "F00_3.2DB" for
// the picture "F00_3"; a different extension would give a different key. When the image cannot be
// built, neither the writer nor the material list is changed.
bool AddTexture(BankWriter& writer, const VMFTexturePicture& picture, std::vector<MaterialDesc>& materials,
                std::string* error, uint16_t kind = kMovieBankKind, uint16_t type = kMovieEntryTexture) {
    TexturePixels pixels;
    pixels.width = picture.width;
    pixels.height = picture.height;
    // Packs R, G, B, A bytes into one 0xAARRGGBB word: 255, 128, 0, 255 becomes 0xFFFF8000. The i
    // + 3 bound ignores an incomplete last pixel instead of reading past the end.
    for (size_t i = 0; i + 3 < picture.rgba.size(); i += 4) {
        const uint8_t* p = &picture.rgba[i];
        pixels.argb.push_back(uint32_t{p[3]} << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]);
    }
    const std::string entry = picture.name + ".2DB";
    // Keyed in the summed form, as the game keys names.
    const hashcode key = qvRenderHashSum(entry.c_str(), static_cast<int32_t>(entry.size()));
    const std::vector<uint8_t> image = TextureBuildImage({pixels}, TextureImageDesc{key, kTextureFormat, 1, 0}, error);
    if (image.empty()) {
        return false;
    }
    writer.Add(entry, image.data(), image.size(), kind, type);
    // The resource image names the texture by its entry name's hashcode.
    MaterialDesc material;
    material.key = key;
    material.family = kMovieMaterialFamily;
    material.blend = {kBlendSourceAlpha, kBlendInverseSourceAlpha, kBlendAdd};
    material.layers = {{MaterialSlotDesc{key, 0}}};
    materials.push_back(material);
    return true;
}

bool AddResources(BankWriter& writer, const std::string& name, const std::vector<MaterialDesc>& materials,
                  std::string* error, uint16_t kind = kMovieBankKind, uint16_t type = kMovieEntryResources) {
    // No textures means no resource entry, and that counts as success, so a movie without bitmaps
    // or fonts still gets its bank.
    if (materials.empty()) {
        return true;
    }
    const std::vector<uint8_t> image = MaterialBuildImage(materials, error);
    if (image.empty()) {
        return false;
    }
    writer.Add(name + ".2DM", image.data(), image.size(), kind, type);
    return true;
}

}  // namespace

bool VMFBuildMovieBank(const std::string& name, const std::string& source, const std::string& baseDir,
                       ByteBuffer& bank, std::string* error) {
    VMFWriter movie;
    movie.baseDir = baseDir;
    std::vector<uint8_t> image;
    // Parse has to come first: it fills the records that Write lays out and the pages read below.
    // Those pages are the font pages and the PNG bitmaps; a bitmap statement that gives just a
    // size adds no page and so no texture here.
    if (!movie.Parse(source, error) || !movie.Write(image, error)) {
        return false;
    }
    BankWriter writer;
    writer.Add(name + ".vmf", image.data(), image.size(), kMovieBankKind, kMovieEntryImage);
    std::vector<MaterialDesc> materials;
    for (const VMFWriter::Page& page : movie.Pages()) {
        VMFTexturePicture picture{"F00_" + std::to_string(page.bitmapId), static_cast<uint32_t>(page.width),
                                  static_cast<uint32_t>(page.height), page.rgba};
        if (!AddTexture(writer, picture, materials, error)) {
            return false;
        }
    }
    return AddResources(writer, name, materials, error) && writer.Build(bank, error);
}

bool VMFBuildSharedBank(const std::vector<VMFTexturePicture>& pictures, ByteBuffer& bank, std::string* error) {
    BankWriter writer;
    for (const VMFTexturePicture& picture : pictures) {
        // A fresh list for each picture gives each texture its own ".2DM" entry, unlike the other
        // builders, which gather their textures into one.
        std::vector<MaterialDesc> materials;
        if (!AddTexture(writer, picture, materials, error) || !AddResources(writer, picture.name, materials, error)) {
            return false;
        }
    }
    return writer.Build(bank, error);
}

bool VMFBuildBlueprintBank(const std::vector<VMFBlueprint>& drawings, ByteBuffer& bank, std::string* error) {
    BankWriter writer;
    std::vector<MaterialDesc> materials;
    std::string script;
    for (const VMFBlueprint& drawing : drawings) {
        // VMFParseBlueprints accepts any integer as index and any length of name, so these limits
        // are enforced here, before anything is written for the drawing.
        if (drawing.picture.name.empty() || drawing.picture.name.size() >= 32 || drawing.index <= 0) {
            if (error) {
                *error = "a blueprint needs an index above 0 and a name of 1 to 31 characters";
            }
            return false;
        }
        if (!AddTexture(writer, drawing.picture, materials, error, kBankBlueprintKind, kBankBlueprintTexture)) {
            return false;
        }
        // Index 3 with the name "VAN" becomes the line "ADDCARBLUEPRINT 3 VAN", ended by CR and
        // LF.
        script += "ADDCARBLUEPRINT " + std::to_string(drawing.index) + " " + drawing.picture.name + "\r\n";
    }
    if (!AddResources(writer, "blueprints", materials, error, kBankBlueprintKind, kBankBlueprintModel)) {
        return false;
    }
    writer.Add("blueprints.ini", reinterpret_cast<const uint8_t*>(script.data()), script.size(), kBankBlueprintScriptKind,
               kBankBlueprintScript);
    return writer.Build(bank, error);
}

namespace {

// Bresenham's line with both ends included; dy is kept negative so one error term serves both
// axes. From (0,0) to (3,1), dx is 3, dy is -1 and err starts at 2; the pixels set are (0,0),
// (1,0), (2,1) and (3,1).
void PlotLine(VMFTexturePicture& p, int x0, int y0, int x1, int y1) {
    const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    for (int err = dx + dy;;) {
        // Pixels outside the picture are skipped while the walk goes on, so a line that leaves the
        // picture keeps its slope in the part that shows. The four bytes of 0xFF make an opaque
        // white pixel.
        if (x0 >= 0 && y0 >= 0 && static_cast<uint32_t>(x0) < p.width && static_cast<uint32_t>(y0) < p.height) {
            std::fill_n(p.rgba.begin() + 4 * (static_cast<size_t>(y0) * p.width + static_cast<size_t>(x0)), 4, 0xFF);
        }
        if (x0 == x1 && y0 == y1) {
            return;
        }
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

// Returns false so that a parser can report and leave in one statement; line numbers count from 1.
bool Fail(std::string* error, int lineNumber, const std::string& why) {
    if (error) {
        *error = "line " + std::to_string(lineNumber) + ": " + why;
    }
    return false;
}

}  // namespace

// Drawings are appended as their lines are read, so after a failure the list still holds those
// begun before the bad line. Carriage returns need no handling because the word extraction treats
// them as blanks.
bool VMFParseBlueprints(const std::string& text, std::vector<VMFBlueprint>& drawings, std::string* error) {
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        std::istringstream words(line);
        std::string op;
        if (!(words >> op) || op[0] == '#') {
            continue;
        }
        if (op == "blueprint") {
            VMFBlueprint b;
            if (!(words >> b.index >> b.picture.name >> b.picture.width >> b.picture.height) || b.picture.width == 0 ||
                b.picture.height == 0 || b.picture.width > 2048 || b.picture.height > 2048) {
                return Fail(error, number, "blueprint takes an index, a name and a size of 1 to 2048 pixels");
            }
            // Zero bytes make the picture fully transparent. The product is formed as size_t; at
            // the 2048 by 2048 limit it is 16777216 bytes.
            b.picture.rgba.assign(4 * size_t{b.picture.width} * b.picture.height, 0);
            drawings.push_back(std::move(b));
            continue;
        }
        int v[4];
        if ((op != "line" && op != "box") || !(words >> v[0] >> v[1] >> v[2] >> v[3])) {
            return Fail(error, number, "\"" + op + "\" is not a line or a box of four numbers");
        }
        if (drawings.empty()) {
            return Fail(error, number, "a drawing command before the first blueprint");
        }
        VMFTexturePicture& p = drawings.back().picture;
        if (op == "line") {
            PlotLine(p, v[0], v[1], v[2], v[3]);
        } else {
            // Width and height count pixels, so the far corner lies one less away: "box 2 3 10 5"
            // runs from (2,3) to (11,7).
            const int r = v[0] + v[2] - 1, b = v[1] + v[3] - 1;
            PlotLine(p, v[0], v[1], r, v[1]);
            PlotLine(p, r, v[1], r, b);
            PlotLine(p, r, b, v[0], b);
            PlotLine(p, v[0], b, v[0], v[1]);
        }
    }
    return true;
}

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr int kDialTicks = 12;
constexpr uint32_t kMaxGaugePicture = 1024;

// The bounds test lets callers pass positions they have not checked themselves.
void Put(VMFTexturePicture& p, uint32_t x, uint32_t y, const uint8_t (&rgba)[4]) {
    if (x < p.width && y < p.height) {
        std::copy(rgba, rgba + 4, p.rgba.begin() + 4 * (static_cast<size_t>(y) * p.width + x));
    }
}

// A disc of the colour; a white rim and twelve white ticks.
void PaintDial(VMFTexturePicture& p, const uint8_t (&colour)[4]) {
    const uint8_t white[4] = {255, 255, 255, 255};
    // One radius serves both axes, which relies on the picture being square; the dial branch of
    // VMFParseGauges sets the height from the width.
    const float c = static_cast<float>(p.width) * 0.5f;
    for (uint32_t y = 0; y < p.height; ++y) {
        for (uint32_t x = 0; x < p.width; ++x) {
            const float dx = static_cast<float>(x) + 0.5f - c, dy = static_cast<float>(y) + 0.5f - c;
            const float r = std::sqrt(dx * dx + dy * dy);
            // Distances are taken from pixel centres. Those within two pixels of the edge become
            // the white rim, and those beyond the radius keep their transparent zeros.
            if (r <= c) {
                Put(p, x, y, r > c - 2.0f ? white : colour);
            }
        }
    }
    // Tick 0 points straight up and the angle grows clockwise on the screen: tick 3 is a quarter
    // turn and points right.
    for (int t = 0; t < kDialTicks; ++t) {
        const float a = kTwoPi * static_cast<float>(t) / kDialTicks;
        // Half-pixel steps leave no gaps along a tick. A 100-pixel dial has c = 50, so its ticks
        // run from radius 40 up to the rim at 48; a 16-pixel dial would start at 6.4, beyond its
        // rim at 6, and gets none.
        for (float r = c * 0.8f; r < c - 2.0f; r += 0.5f) {
            Put(p, static_cast<uint32_t>(c + r * std::sin(a)), static_cast<uint32_t>(c - r * std::cos(a)), white);
        }
    }
}

// Reads three numbers from 0 to 255 and sets alpha to 255, so gauge colours are opaque. On failure
// the colour may be partly filled and has to be discarded.
bool ReadColour(std::istringstream& words, uint8_t (&colour)[4]) {
    int v[3];
    if (!(words >> v[0] >> v[1] >> v[2])) {
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        if (v[i] < 0 || v[i] > 255) {
            return false;
        }
        colour[i] = static_cast<uint8_t>(v[i]);
    }
    colour[3] = 255;
    return true;
}

}  // namespace

bool VMFParseGauges(const std::string& text, VMFGauges& gauges, std::string* error) {
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        // A script line takes the rest of the line as it stands and gets its own CR LF, so a CR
        // left here would be stored twice.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::istringstream words(line);
        std::string op;
        if (!(words >> op) || op[0] == '#') {
            continue;
        }
        if (op == "script") {
            std::string rest;
            // Skips the blanks after the word script and keeps those inside the line; script alone
            // adds an empty line.
            std::getline(words >> std::ws, rest);
            gauges.script += rest + "\r\n";
            continue;
        }
        VMFTexturePicture p;
        uint8_t colour[4];
        if (op == "dial") {
            // The order of the tests matters: ReadColour continues on the same stream and must
            // find the name and size already taken.
            if (!(words >> p.name >> p.width) || !ReadColour(words, colour) || p.width == 0 || p.width > kMaxGaugePicture) {
                return Fail(error, number, "dial takes a name, a size of 1 to 1024 pixels and a colour");
            }
            p.height = p.width;
            p.rgba.assign(4 * size_t{p.width} * p.height, 0);
            PaintDial(p, colour);
        } else if (op == "needle") {
            if (!(words >> p.name >> p.width >> p.height) || !ReadColour(words, colour) || p.width == 0 ||
                p.height == 0 || p.width > kMaxGaugePicture || p.height > kMaxGaugePicture) {
                return Fail(error, number, "needle takes a name, a size of 1 to 1024 pixels and a colour");
            }
            p.rgba.resize(4 * size_t{p.width} * p.height);
            for (size_t i = 0; i < p.rgba.size(); i += 4) {
                std::copy(colour, colour + 4, p.rgba.begin() + static_cast<std::ptrdiff_t>(i));
            }
        } else {
            return Fail(error, number, "\"" + op + "\" is not a dial, a needle or a script line");
        }
        if (p.name.empty() || p.name.size() >= 28) {
            return Fail(error, number, "a picture's name has 1 to 27 characters");
        }
        gauges.pictures.push_back(std::move(p));
    }
    return true;
}

bool VMFBuildGaugeBank(const std::string& name, const VMFGauges& gauges, ByteBuffer& bank, std::string* error) {
    BankWriter writer;
    std::vector<MaterialDesc> materials;
    for (const VMFTexturePicture& picture : gauges.pictures) {
        if (!AddTexture(writer, picture, materials, error, kBankGaugeKind, kBankGaugeTexture)) {
            return false;
        }
    }
    if (!AddResources(writer, name, materials, error, kBankGaugeKind, kBankGaugeModel)) {
        return false;
    }
    // The script entry is added even when there are no pictures, in which case AddResources has
    // added nothing.
    writer.Add(name + ".ini", reinterpret_cast<const uint8_t*>(gauges.script.data()), gauges.script.size(),
               kBankGaugeScriptKind, kBankGaugeScript);
    return writer.Build(bank, error);
}
