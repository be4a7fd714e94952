// sampledata flash SOURCES OUT: builds every movie source "*.vms" of the folder SOURCES into its bank,
// written as OUT/HiRes/<name>.bnk and OUT/LowRes/<name>.bnk, and the common bank OUT/common.bnk with the
// keyed panel texture the movies use. Prints one bank a line: path, size (tab-separated).
// sampledata boot BANK ROOT FILE...: writes the boot bank BANK holding each FILE, a path relative to the
// folder ROOT; an entry is named by that path with backslashes ("FX\FX.ini"), as the game's boot data
// finds it by its file name. Prints one entry a line: index, name, size (tab-separated).
// sampledata tyres BANK: writes the tyre bank of the sample tyres (index 5 the heavy-vehicle tyre) and
// prints one entry a line: index, name, size.
// sampledata island SOURCES DATA: builds the sample island from the text sources of the folder SOURCES
// under the data folder DATA: the level's banks, the car's vehicle banks and the tyre bank (the bytes
// of "tyres"). Prints one file a line: path under DATA, size, "written" or "unchanged" (a file whose
// bytes are the same is not rewritten).
// sampledata blueprints SOURCE BANK: writes the blueprint bank of the drawings of the text SOURCE: the
// 2-D model, each drawing's texture and the script entry naming each drawing's index. Prints one drawing
// a line: index, name, size of its picture in bytes.
// sampledata gauges SOURCE FRONTEND: writes the gauge bank of the text SOURCE (named after SOURCE without
// folder and extension) as FRONTEND/HiRes/Gauges/<name>.bnk and FRONTEND/LowRes/Gauges/<name>.bnk: the
// dial textures, their 2-D model and the script. Prints one bank a line: path, size.
// sampledata ai SOURCES DATA: enciphers the AI's configuration texts SOURCES/AIConfig.xml and
// SOURCES/AIBotPers.xml (chained XTEA with the table key and a fixed initial vector, so the bytes are
// the same on every build) into DATA/Database/. Prints one file a line: path, size.
// sampledata avatars SOURCES DATA: builds the avatar banks of the text SOURCES/avatars.txt (the text of
// tools/avatarbankwriter) under the data folder DATA, and the preset banks DATA/Avatar/CONFIG/STYLES.bnk
// and PNJ.bnk, one tagged configuration "<name>.avt" for each source SOURCES/styles/<name>.txt and
// SOURCES/pnj/<name>.txt (the text of tools/avatarwriter), in name order. Prints one file a line: path under DATA, size,
// "written" or "unchanged" (a file whose bytes are the same is not rewritten).
// sampledata particles SOURCES DATA: builds DATA/FX/particles.bnk (SampleParticles.h) from the particle
// descriptions of SOURCES. Prints the bank's path and size.
// sampledata physicssound SOURCES DATA: builds DATA/Sound/Physics/SFXConfig.bin and Samples.bnk
// (SamplePhysicsSound.h) from SOURCES/SFXConfig.txt. Prints each file's path under DATA and size.
// sampledata formats DIR: writes one small sample of each binary format the data tools read and no
// other tool writes from text: DIR/Sample.xmb (XMB document), DIR/Sample.2dm (material resource
// image), DIR/Sample.dhk (physics package), DIR/Sample.xsb (skeleton block) and DIR/Sample.anm (clip
// block). Prints nothing unless it fails.
// sampledata sound SOURCES DATA: builds the vehicle sound banks of the texts of SOURCES (the text of
// tools/soundwriter/VehicleSoundBankWriter.h) under DATA/Sound/Vehicules/: "Common.txt" the common bank
// Common.bnk, every other <name>.txt the car bank <name>_audio.bnk. Prints one bank a line: path, size.
// sampledata voices SOURCES DATA: the sample voices, one short tone (16-bit mono WAV) for each file name of
// SOURCES/voices.txt, pitch and length by its line, under DATA/Sound/Voices/us/, or under the language folder
// a line names as "<ll>/<file>" (two lower-case letters). Prints one file a line: path under DATA, size.
// sampledata challenges SOURCES DATA: builds every mission source "*.txt" of the folder SOURCES (the
// text of tools/missionwriter) into DATA/IGE/<name>.IGE, in name order. Prints one file a line: path
// under DATA, size, "written" or "unchanged" (a file whose bytes are the same is not rewritten).
// sampledata fx SOURCES DATA: builds the effect banks from the texts of the folder SOURCES:
// DATA/FX/radialblur.bnk, the radial blur's masks of "radialblur.txt" (one a line: name, size, where the
// blur begins and where it is full as fractions of the centre's distance to a corner; "#" starts a
// comment); DATA/FrontEnd/FontPlayers.bnk, the game fonts of "fonts.txt" (one a line: descriptor file
// name, font name, face with "_" for blanks, pixel height, "bold" or "regular", page name): each page
// rasterised through the font layer, its material and the font's descriptor; the effect pictures of
// "pictures.txt" (one a line: file under DATA, texture name, pattern, size, AARRGGBB colour): FX/sun.bnk,
// FX/SkidMarks.bnk with the skid model, and the grass sheets FX/setgrass.2DB and FX/setbush.2DB; the 3-D
// clouds FX/clouds.bnk (a puff's picture, its materials, the model "CLOUDS" and the sky objects "Cirrus"
// and "Stratus"); the sky dome FX/dome.bnk (the day periods' skies, the dome's material, its model "DOME"
// and the distant hills "RANDOM"); the GPS map's
// globe FX/Earth.bnk (a picture of the island on the sea, the globe's model, the hierarchy "Isles" whose
// node "Earth" is the globe); the front end's
// texture pages of "pages.txt" (one picture a line: bank under DATA, name, pattern, width,
// height, AARRGGBB colour): FrontEnd/AllRes/LogoTexturePage.bnk and FrontEnd/AllRes/FlagPage.bnk, each
// with the model of its materials. Prints one file a line: path, size.

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "animwriter/AnimBlockWriter.h"
#include "avatarbankwriter/AvatarBankWriter.h"
#include "avatarwriter/AvatarConfigSource.h"
#include "bankwriter/BankWriter.h"
#include "interiorwriter/InteriorWriter.h"
#include "islandbuilder/IslandBuilder.h"
#include "missionwriter/MissionWriter.h"
#include "toolinput/ToolInput.h"
#include "vmfbank/VMFBank.h"
#include "vehicledatawriter/TyreRecordWriter.h"
#include "physpackwriter/PhysPackWriter.h"
#include "qvFile/qvXtea.h"
#include "qvRender/qvRenderHash.h"
#include "qvRender/qvRenderShaderRegistry.h"
#include "qvRender/qvRenderTexAnim.h"
#include "qvStore/qvStore.h"
#include "font/Font.h"
#include "resimagebuilder/MaterialImageWriter.h"
#include "resimagebuilder/ObjectBankWriter.h"
#include "resimagebuilder/ResImageBuilder.h"
#include "resimagebuilder/TextureImageWriter.h"
#include "soundwriter/VehicleSoundBankWriter.h"
#include "toolusage/ToolUsage.h"
#include "xmbwriter/XMBWriter.h"
#include "SampleParticles.h"
#include "SamplePhysicsSound.h"

namespace {

std::string EntryName(std::string path) {
    for (char& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    return path;
}

int BuildBootBank(const char* bankPath, const std::string& root, int count, char** files) {
    BankWriter bank;
    for (int i = 0; i < count; ++i) {
        ByteBuffer data;
        const std::string source = root + "/" + files[i];
        std::string why;
        if (!ReadFileBytes(source, data, &why)) {
            fprintf(stderr, "sampledata: %s: %s\n", source.c_str(), why.c_str());
            return 1;
        }
        const std::string name = EntryName(files[i]);
        bank.Add(name, data.data(), data.size());
        printf("%d\t%s\t%zu\n", i, name.c_str(), data.size());
    }
    ByteBuffer image;
    std::string error;
    if (!bank.Build(image, &error)) {
        fprintf(stderr, "sampledata: %s: %s\n", bankPath, error.c_str());
        return 1;
    }
    if (!WriteFileBytes(bankPath, image)) {
        fprintf(stderr, "sampledata: %s: cannot write the file\n", bankPath);
        return 1;
    }
    return 0;
}

constexpr const char* kPanelKey = "C0FFEE01";  // the key the sample movies name the common panel by
constexpr uint32_t kPanelSize = 32;

// The common panel: a frame around a vertical gradient.
VMFTexturePicture Panel() {
    VMFTexturePicture panel{kPanelKey, kPanelSize, kPanelSize, {}};
    for (uint32_t y = 0; y < kPanelSize; ++y) {
        for (uint32_t x = 0; x < kPanelSize; ++x) {
            const bool border = x < 2 || y < 2 || x >= kPanelSize - 2 || y >= kPanelSize - 2;
            const uint8_t shade = static_cast<uint8_t>(64 + y * 4);
            const uint8_t texel[4] = {border ? uint8_t{230} : uint8_t{40}, border ? uint8_t{200} : shade,
                                      border ? uint8_t{40} : uint8_t{160}, 255};
            panel.rgba.insert(panel.rgba.end(), texel, texel + 4);
        }
    }
    return panel;
}

bool WriteBank(const std::filesystem::path& path, const ByteBuffer& bank) {
    std::filesystem::create_directories(path.parent_path());
    if (!WriteFileBytes(path.string(), bank)) {
        fprintf(stderr, "sampledata: %s: cannot write the file\n", path.string().c_str());
        return false;
    }
    printf("%s\t%zu\n", path.string().c_str(), bank.size());
    return true;
}

int BuildFlash(const std::filesystem::path& sources, const std::filesystem::path& out) {
    ByteBuffer common;
    std::string error;
    if (!VMFBuildSharedBank({Panel()}, common, &error) || !WriteBank(out / "common.bnk", common)) {
        fprintf(stderr, "sampledata: common.bnk: %s\n", error.c_str());
        return 1;
    }
    std::vector<std::filesystem::path> movies;
    std::error_code code;
    for (const auto& entry : std::filesystem::directory_iterator(sources, code)) {
        if (entry.path().extension() == ".vms") {
            movies.push_back(entry.path());
        }
    }
    if (code) {
        fprintf(stderr, "sampledata: %s: %s\n", sources.string().c_str(), code.message().c_str());
        return 1;
    }
    std::sort(movies.begin(), movies.end());
    for (const auto& movie : movies) {
        ByteBuffer text;
        ByteBuffer bank;
        const std::string name = movie.stem().string();
        if (!ReadFileBytes(movie.string(), text, &error, kToolTextMax) ||
            !VMFBuildMovieBank(name, std::string(text.begin(), text.end()), sources.string(), bank, &error)) {
            fprintf(stderr, "sampledata: %s: %s\n", movie.string().c_str(), error.c_str());
            return 1;
        }
        for (const char* resolution : {"HiRes", "LowRes"}) {
            if (!WriteBank(out / resolution / (name + ".bnk"), bank)) {
                return 1;
            }
        }
    }
    return 0;
}

int BuildTyreBankFile(const char* bankPath) {
    const std::vector<TyreRecordSpec> tyres = SampleTyres();
    ByteBuffer image;
    std::string error;
    if (!BuildTyreBank(tyres, image, &error)) {
        fprintf(stderr, "sampledata: %s: %s\n", bankPath, error.c_str());
        return 1;
    }
    if (!WriteFileBytes(bankPath, image)) {
        fprintf(stderr, "sampledata: %s: cannot write the file\n", bankPath);
        return 1;
    }
    for (size_t i = 0; i < tyres.size(); ++i) {
        printf("%zu\ttyre%02zu\t%zu\n", i, i, kTyreRecordBytes);
    }
    return 0;
}


// The blueprint bank of the drawings of the text SOURCE; one drawing a line: index, name, size in bytes.
int BuildBlueprints(const char* source, const char* bankPath) {
    constexpr uint64_t kSourceLimit = 1u << 20;
    std::vector<uint8_t> text;
    std::string error;
    std::vector<VMFBlueprint> drawings;
    ByteBuffer bank;
    if (!ToolReadInput(source, kSourceLimit, text, error) ||
        !VMFParseBlueprints(std::string(text.begin(), text.end()), drawings, &error) ||
        !VMFBuildBlueprintBank(drawings, bank, &error)) {
        fprintf(stderr, "sampledata: %s: %s\n", source, error.c_str());
        return 1;
    }
    if (!WriteFileBytes(bankPath, bank)) {
        fprintf(stderr, "sampledata: %s: cannot write the file\n", bankPath);
        return 1;
    }
    for (const VMFBlueprint& b : drawings) {
        printf("%d\t%s\t%zu\n", b.index, b.picture.name.c_str(), b.picture.rgba.size());
    }
    return 0;
}

// The gauge bank of the text SOURCE under both resolutions of FRONTEND; one bank a line: path, size.
int BuildGauges(const char* source, const char* frontEnd) {
    constexpr uint64_t kSourceLimit = 1u << 20;
    std::vector<uint8_t> text;
    std::string error;
    VMFGauges gauges;
    ByteBuffer bank;
    const std::string name = std::filesystem::path(source).stem().string();
    if (!ToolReadInput(source, kSourceLimit, text, error) ||
        !VMFParseGauges(std::string(text.begin(), text.end()), gauges, &error) ||
        !VMFBuildGaugeBank(name, gauges, bank, &error)) {
        fprintf(stderr, "sampledata: %s: %s\n", source, error.c_str());
        return 1;
    }
    for (const char* res : {"HiRes", "LowRes"}) {
        const std::filesystem::path folder = std::filesystem::path(frontEnd) / res / "Gauges";
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        const std::string path = (folder / (name + ".bnk")).string();
        if (!WriteFileBytes(path, bank)) {
            fprintf(stderr, "sampledata: %s: cannot write the file\n", path.c_str());
            return 1;
        }
        printf("%s\t%zu\n", path.c_str(), bank.size());
    }
    return 0;
}

bool WriteSample(const std::string& path, const std::vector<uint8_t>& bytes, const std::string& error) {
    if (bytes.empty()) {
        fprintf(stderr, "sampledata: %s: %s\n", path.c_str(), error.empty() ? "nothing to write" : error.c_str());
        return false;
    }
    if (!WriteFileBytes(path, bytes)) {
        fprintf(stderr, "sampledata: %s: cannot write the file\n", path.c_str());
        return false;
    }
    return true;
}

std::vector<uint8_t> SampleXMB(std::string* error) {
    XMBWriter w;
    const int root = w.Root("Sample");
    w.Text(root, "Name", "Marovane sample");
    w.Int(root, "Version", XMB_UINT16, 1);
    w.Real(root, "Scale", XMB_FLOAT, 0.5);
    const int wheels = w.Array(root, "Wheels", XMB_OBJECT);
    for (int i = 0; i < 2; ++i) {
        w.Real(w.Object(wheels, ""), "Radius", XMB_FLOAT, 0.3 + 0.05 * i);
    }
    std::vector<uint8_t> image;
    if (!w.Write(image, false)) {
        *error = w.Error();
        image.clear();
    }
    return image;
}

std::vector<uint8_t> SampleMaterials(std::string* error) {
    MaterialDesc material;
    material.key = 0x5A3E1001u;
    material.family = 0x5A3E2002u;
    material.layers = {{{0x5A3E3003u, 0}}};
    material.parameters = {{7, 2, {1, 1, 1, 1}}};
    return MaterialBuildImage({material}, error);
}

std::vector<uint8_t> SamplePhysics() {
    PhysPackWriter w;
    PhysSystemWriter& system = w.System();
    const float half[3] = {1.0f, 0.5f, 2.0f};
    PhysSystemWriter::Body body;
    body.shape = system.AddBox(half, 0.05f);
    w.AddBody("CRATE", body);
    return w.Write();
}

std::vector<uint8_t> SampleSkeleton() {
    std::vector<uint8_t> block;
    WriteAnimSkeletonBlock(AnimChainSkeleton(4), block);
    return block;
}

std::vector<uint8_t> SampleClip() {
    std::vector<uint8_t> block;
    WriteAnimClipBlock(AnimSampleClip(), block);
    return block;
}

int BuildFormatSamples(const std::string& folder) {
    std::string error;
    const bool ok = WriteSample(folder + "/Sample.xmb", SampleXMB(&error), error) &&
                    WriteSample(folder + "/Sample.2dm", SampleMaterials(&error), error) &&
                    WriteSample(folder + "/Sample.dhk", SamplePhysics(), "") &&
                    WriteSample(folder + "/Sample.xsb", SampleSkeleton(), "") &&
                    WriteSample(folder + "/Sample.anm", SampleClip(), "");
    return ok ? 0 : 1;
}

int BuildIslandData(const std::string& sources, std::string data) {
    if (!data.empty() && data.back() != '/') {
        data += '/';
    }
    std::vector<IslandFile> files;
    std::string error;
    if (!BuildIsland(sources, data, &files, &error)) {
        fprintf(stderr, "sampledata: island: %s\n", error.c_str());
        return 1;
    }
    for (const IslandFile& f : files) {
        printf("%s\t%zu\t%s\n", f.path.c_str(), f.size, f.written ? "written" : "unchanged");
    }
    return 0;
}

// The shipped AI files are enciphered; the seed fixes their initial vector.
constexpr uint32_t kAiFileSeed = 0x41493031u;

int BuildAiFiles(const std::filesystem::path& sources, const std::filesystem::path& data) {
    for (const char* name : {"AIConfig.xml", "AIBotPers.xml"}) {
        ByteBuffer text;
        std::string why;
        const std::string source = (sources / name).string();
        if (!ReadFileBytes(source, text, &why, kToolTextMax)) {
            fprintf(stderr, "sampledata: %s: %s\n", source.c_str(), why.c_str());
            return 1;
        }
        text.push_back(0);  // the reader takes the text up to its zero
        qvXteaContext context;
        context.SetKey(kXteaTableKey);
        if (!qvXteaEncipherChainedSeeded(context, text.data(), static_cast<uint32_t>(text.size()), kAiFileSeed)) {
            fprintf(stderr, "sampledata: %s: cannot encipher the text\n", source.c_str());
            return 1;
        }
        const ByteBuffer enciphered(context.data, context.data + context.GetLength());
        context.FreeData();
        if (!WriteBank(data / "Database" / name, enciphered)) {
            return 1;
        }
    }
    return 0;
}

int BuildChallenges(const std::filesystem::path& sources, const std::filesystem::path& data) {
    std::error_code code;
    std::vector<std::filesystem::path> texts;
    for (const auto& entry : std::filesystem::directory_iterator(sources, code)) {
        if (entry.path().extension() == ".txt") {
            texts.push_back(entry.path());
        }
    }
    if (code) {
        fprintf(stderr, "sampledata: %s: %s\n", sources.string().c_str(), code.message().c_str());
        return 1;
    }
    std::sort(texts.begin(), texts.end());
    std::filesystem::create_directories(data / "IGE", code);
    for (const std::filesystem::path& text : texts) {
        ByteBuffer source;
        std::string why;
        if (!ReadFileBytes(text.string(), source, &why, kToolTextMax)) {
            fprintf(stderr, "sampledata: %s: %s\n", text.string().c_str(), why.c_str());
            return 1;
        }
        ByteBuffer image;
        if (!BuildMissionImage(std::string(source.begin(), source.end()), image, &why)) {
            fprintf(stderr, "sampledata: %s: %s\n", text.string().c_str(), why.c_str());
            return 1;
        }
        const std::string relative = "IGE/" + text.stem().string() + ".IGE";
        const std::filesystem::path path = data / relative;
        ByteBuffer old;
        const bool same = std::filesystem::exists(path, code) && ReadFileBytes(path.string(), old) && old == image;
        if (!same && !WriteFileBytes(path.string(), image)) {
            fprintf(stderr, "sampledata: %s: cannot write\n", path.string().c_str());
            return 1;
        }
        printf("%s\t%zu\t%s\n", relative.c_str(), image.size(), same ? "unchanged" : "written");
    }
    return 0;
}

// The interior banks, one a room source of sample/interiors: Data/Interior/<name>.bnk, each rewritten
// only when its bytes change.
int BuildInteriors(const std::filesystem::path& sources, const std::filesystem::path& data) {
    std::error_code code;
    std::vector<std::filesystem::path> texts;
    for (const auto& entry : std::filesystem::directory_iterator(sources, code)) {
        if (entry.path().extension() == ".txt") {
            texts.push_back(entry.path());
        }
    }
    if (code) {
        fprintf(stderr, "sampledata: %s: %s\n", sources.string().c_str(), code.message().c_str());
        return 1;
    }
    std::sort(texts.begin(), texts.end());
    std::filesystem::create_directories(data / "Interior", code);
    for (const std::filesystem::path& text : texts) {
        ByteBuffer source;
        std::string why;
        if (!ReadFileBytes(text.string(), source, &why, kToolTextMax)) {
            fprintf(stderr, "sampledata: %s: %s\n", text.string().c_str(), why.c_str());
            return 1;
        }
        InteriorRoomSpec room;
        room.name = text.stem().string();
        ByteBuffer image;
        if (!ParseInteriorRoom(std::string(source.begin(), source.end()), &room, &why) ||
            !BuildInteriorBank(room, &image, &why)) {
            fprintf(stderr, "sampledata: %s: %s\n", text.string().c_str(), why.c_str());
            return 1;
        }
        const std::string relative = "Interior/" + room.name + ".bnk";
        const std::filesystem::path path = data / relative;
        ByteBuffer old;
        const bool same = std::filesystem::exists(path, code) && ReadFileBytes(path.string(), old) && old == image;
        if (!same && !WriteFileBytes(path.string(), image)) {
            fprintf(stderr, "sampledata: %s: cannot write\n", path.string().c_str());
            return 1;
        }
        printf("%s\t%zu\t%s\n", relative.c_str(), image.size(), same ? "unchanged" : "written");
    }
    return 0;
}

// Bank entries of the effect textures: kind 15, type 3.
constexpr uint16_t kFxTextureKind = 15;
constexpr uint16_t kFxTextureType = 3;
constexpr int kFxMaskSizeMax = 1024;
constexpr int32_t kFxTextureFormat = 1;  // A8R8G8B8: the masks' alpha is what the blur reads

// White, with an alpha that rises smoothly from the begin distance to the end distance (fractions of the
// centre's distance to a corner).
TexturePixels RadialMask(int size, double begin, double end) {
    TexturePixels pixels;
    pixels.width = pixels.height = static_cast<uint32_t>(size);
    const double half = size / 2.0;
    const double corner = std::sqrt(2.0) * half;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double dx = x + 0.5 - half;
            const double dy = y + 0.5 - half;
            const double t = std::clamp((std::sqrt(dx * dx + dy * dy) / corner - begin) / (end - begin), 0.0, 1.0);
            const uint32_t alpha = static_cast<uint32_t>(std::lround(t * t * (3.0 - 2.0 * t) * 255.0));
            pixels.argb.push_back(alpha << 24 | 0x00FFFFFFu);
        }
    }
    return pixels;
}

// ---- the game fonts ----

constexpr uint16_t kFontEntryKind = 1;
constexpr uint16_t kFontTextureType = 3;
constexpr uint16_t kFontModelType = 2;
constexpr uint16_t kFontDescriptorKind = 3;
constexpr uint16_t kFontDescriptorType = 7;
constexpr int kFontFirstCode = 32;
constexpr int kFontCodes = 256;
constexpr int kFontColumns = 16;
constexpr int kFontPixelsMax = 128;
constexpr int32_t kFontPageFormat = 1;  // A8R8G8B8: white, the glyphs' coverage as alpha
constexpr char kFontDescriptorForm[] = "IFontDesc1.1";

struct FontLine {
    std::string file;
    std::string name;
    std::string face;
    int pixels = 0;
    bool bold = false;
    std::string page;
};

struct FontGlyphCell {
    int code = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int advance = 0;
};

uint32_t NextPowerOfTwo(uint32_t n) {
    uint32_t p = 1;
    while (p < n) {
        p <<= 1;
    }
    return p;
}

struct FaceCloser {
    void operator()(FontFace* face) const { FontClose(face); }
};

// The page of codes 32 to 255 in cells of 16 columns, and each glyph's cell.
bool RasteriseFontPage(const FontLine& font, TexturePixels* page, std::vector<FontGlyphCell>* cells, std::string* why) {
    FontDesc desc;
    desc.face = font.face.c_str();
    desc.pixelHeight = font.pixels;
    desc.bold = font.bold;
    std::unique_ptr<FontFace, FaceCloser> face(FontOpen(desc));
    if (!face) {
        *why = std::string("the face cannot be opened: ") + FontLastError();
        return false;
    }
    int cellWidth = 0;
    int cellHeight = 0;
    std::vector<FontExtent> extents(kFontCodes);
    for (int code = kFontFirstCode; code < kFontCodes; ++code) {
        const char ch = static_cast<char>(code);
        if (FontMeasureText(face.get(), &ch, 1, &extents[code])) {
            cellWidth = std::max(cellWidth, extents[code].width);
            cellHeight = std::max(cellHeight, extents[code].height);
        }
    }
    if (cellWidth <= 0 || cellHeight <= 0) {
        *why = "the face gives no glyph";
        return false;
    }
    const int rows = (kFontCodes - kFontFirstCode + kFontColumns - 1) / kFontColumns;
    page->width = NextPowerOfTwo(static_cast<uint32_t>(kFontColumns * cellWidth));
    page->height = NextPowerOfTwo(static_cast<uint32_t>(rows * cellHeight));
    std::vector<uint8_t> coverage(static_cast<size_t>(page->width) * page->height, 0);
    const FontSurface surface{coverage.data(), static_cast<int32_t>(page->width), static_cast<int32_t>(page->height),
                              static_cast<int32_t>(page->width)};
    for (int code = kFontFirstCode; code < kFontCodes; ++code) {
        const int at = code - kFontFirstCode;
        FontGlyphCell cell{code, (at % kFontColumns) * cellWidth, (at / kFontColumns) * cellHeight,
                           extents[code].width, cellHeight, extents[code].width};
        const char ch = static_cast<char>(code);
        if (cell.width > 0 && !FontDrawText(face.get(), &ch, 1, cell.x, cell.y, surface)) {
            *why = "the rasteriser failed";
            return false;
        }
        cells->push_back(cell);
    }
    page->argb.resize(coverage.size());
    for (size_t i = 0; i < coverage.size(); ++i) {
        page->argb[i] = uint32_t{coverage[i]} << 24 | 0x00FFFFFFu;
    }
    return true;
}

// The descriptor: form id, font name, page name, glyph count, then per glyph the code and seven values.
std::vector<uint8_t> FontDescriptor(const FontLine& font, const std::vector<FontGlyphCell>& cells) {
    qvStore store;
    store.begin_write_name(kFontDescriptorForm);
    store.push_string(font.name.c_str());
    store.push_string(font.page.c_str());
    store.push_int(static_cast<int32_t>(cells.size()));
    for (const FontGlyphCell& c : cells) {
        const int32_t values[] = {c.code, c.x, c.y, c.width, c.height, 0, 0, c.advance};
        for (int32_t v : values) {
            store.push_int(v);
        }
    }
    if (store.has_error()) {
        return {};
    }
    return std::vector<uint8_t>(store.data, store.data + store.size);
}

// Reads a text source a line at a time: the text of each line before a '#', blank lines passed over, goes to
// take(line number, text), which answers false to stop. False when the file cannot be read (said on stderr)
// or take stopped.
bool ForEachSourceRow(const std::string& source, const std::function<bool(int, const std::string&)>& take) {
    ByteBuffer text;
    std::string why;
    if (!ReadFileBytes(source, text, &why, kToolTextMax)) {
        fprintf(stderr, "sampledata: %s: %s\n", source.c_str(), why.c_str());
        return false;
    }
    const std::string all(text.begin(), text.end());
    size_t at = 0;
    for (int line = 1; at < all.size(); ++line) {
        size_t next = all.find('\n', at);
        next = next == std::string::npos ? all.size() : next;
        std::string row = all.substr(at, next - at);
        row = row.substr(0, row.find('#'));
        at = next + 1;
        if (row.find_first_not_of(" \t\r") == std::string::npos) {
            continue;
        }
        if (!take(line, row)) {
            return false;
        }
    }
    return true;
}

bool ReadFontLines(const std::string& source, std::vector<FontLine>* fonts) {
    return ForEachSourceRow(source, [&](int line, const std::string& row) {
        char file[64] = {};
        char name[64] = {};
        char face[64] = {};
        char weight[16] = {};
        char page[16] = {};
        char extra = 0;
        FontLine font;
        if (sscanf(row.c_str(), "%63s %63s %63s %d %15s %15s %c", file, name, face, &font.pixels, weight, page,
                   &extra) != 6 ||
            font.pixels < 1 || font.pixels > kFontPixelsMax || strlen(page) > 8 ||
            (strcmp(weight, "bold") != 0 && strcmp(weight, "regular") != 0)) {
            fprintf(stderr,
                    "sampledata: %s:%d: expected: file name face pixels bold|regular page (pixels 1..%d, page of at "
                    "most 8 characters)\n",
                    source.c_str(), line, kFontPixelsMax);
            return false;
        }
        font.file = file;
        font.name = name;
        font.face = face;
        std::replace(font.face.begin(), font.face.end(), '_', ' ');
        font.bold = strcmp(weight, "bold") == 0;
        font.page = page;
        fonts->push_back(font);
        return true;
    });
}

// FrontEnd/FontPlayers.bnk: the font model (one material a page), the pages, the descriptors.
int BuildFontBank(const std::filesystem::path& sources, const std::filesystem::path& data) {
    const std::string source = (sources / "fonts.txt").string();
    std::vector<FontLine> fonts;
    if (!ReadFontLines(source, &fonts)) {
        return 1;
    }
    std::vector<MaterialDesc> materials;
    std::vector<std::vector<uint8_t>> pages;
    std::vector<std::vector<uint8_t>> descriptors;
    for (const FontLine& font : fonts) {
        TexturePixels page;
        std::vector<FontGlyphCell> cells;
        std::string why;
        if (!RasteriseFontPage(font, &page, &cells, &why)) {
            fprintf(stderr, "sampledata: %s: %s: %s\n", source.c_str(), font.name.c_str(), why.c_str());
            return 1;
        }
        const uint64_t key = qvRenderHashSum(font.page.c_str(), static_cast<int32_t>(font.page.size()));
        TextureImageDesc desc;
        desc.key = key;
        desc.format = kFontPageFormat;
        pages.push_back(TextureBuildImage({page}, desc, &why));
        descriptors.push_back(FontDescriptor(font, cells));
        if (pages.back().empty() || descriptors.back().empty()) {
            fprintf(stderr, "sampledata: %s: %s: %s\n", source.c_str(), font.name.c_str(),
                    why.empty() ? "the descriptor cannot be written" : why.c_str());
            return 1;
        }
        MaterialDesc material;
        material.key = key;
        material.name = font.page;
        material.family = kRenderFamilyDefault;
        MaterialSlotDesc slot;
        slot.texture = key;
        slot.sampling = {0, 1, 2, 2};  // linear, no mips, clamped
        material.layers = {{slot, slot}};
        material.blend = {5, 6, 1};  // source alpha over the picture
        materials.push_back(material);
    }
    std::string why;
    const std::vector<uint8_t> model = MaterialBuildImage(materials, &why);
    if (model.empty()) {
        fprintf(stderr, "sampledata: FontPlayers.bnk: %s\n", why.c_str());
        return 1;
    }
    BankWriter writer;
    writer.Add("FONTS\\FontPlayers.2dm", model.data(), model.size(), kFontEntryKind, kFontModelType);
    for (size_t i = 0; i < fonts.size(); ++i) {
        writer.Add("FONTS\\" + fonts[i].page + ".2db", pages[i].data(), pages[i].size(), kFontEntryKind,
                   kFontTextureType);
    }
    for (size_t i = 0; i < fonts.size(); ++i) {
        writer.Add("FONTS\\" + fonts[i].file, descriptors[i].data(), descriptors[i].size(), kFontDescriptorKind,
                   kFontDescriptorType);
    }
    ByteBuffer bank;
    if (!writer.Build(bank, &why)) {
        fprintf(stderr, "sampledata: FontPlayers.bnk: %s\n", why.c_str());
        return 1;
    }
    return WriteBank(data / "FrontEnd" / "FontPlayers.bnk", bank) ? 0 : 1;
}

// ---- the effect pictures of the shared render resources ----

constexpr uint16_t kSunBankKind = 15;
constexpr uint16_t kSkidBankKind = 2;
constexpr uint16_t kFxPictureType = 3;
constexpr uint16_t kFxModelType = 2;
constexpr int kFxPictureSizeMax = 1024;
constexpr int kFxSheetColumns = 4;
// The skid model's material: the marks' shader family, its two textures in its one layer.
constexpr uint64_t kSkidModelFamily = 0xD3D2B1CFCF77C0C0ull;
constexpr char kSkidModelName[] = "SKIDMARK";

// A fixed pseudo-random value in [0, 1) of a few integers: the pictures are the same on every build.
double FxNoise(uint32_t a, uint32_t b, uint32_t c) {
    uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return (h & 0xFFFFFFu) / 16777216.0;
}

uint32_t FxScaleAlpha(uint32_t colour, double alpha) {
    const uint32_t a = static_cast<uint32_t>(std::lround(std::clamp(alpha, 0.0, 1.0) * (colour >> 24)));
    return a << 24 | (colour & 0x00FFFFFFu);
}

uint32_t FxShade(uint32_t colour, double light, double alpha) {
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const double c = ((colour >> shift) & 0xFFu) * light;
        out |= static_cast<uint32_t>(std::lround(std::clamp(c, 0.0, 255.0))) << shift;
    }
    return (FxScaleAlpha(colour, alpha) & 0xFF000000u) | out;
}

// A round glow: full at the centre, falling smoothly to nothing at the edge.
TexturePixels FxGlow(int size, uint32_t colour) {
    TexturePixels p{static_cast<uint32_t>(size), static_cast<uint32_t>(size), {}};
    const double half = size / 2.0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double r = std::hypot(x + 0.5 - half, y + 0.5 - half) / half;
            const double t = std::clamp(1.0 - r, 0.0, 1.0);
            p.argb.push_back(FxScaleAlpha(colour, t * t * (3.0 - 2.0 * t)));
        }
    }
    return p;
}

// Tyre tread along the texture's height: eight ribs, grooves between them, worn unevenly.
TexturePixels FxTread(int size, uint32_t colour) {
    TexturePixels p{static_cast<uint32_t>(size), static_cast<uint32_t>(size), {}};
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double across = (x + 0.5) / size * 8.0;
            const double rib = 0.5 + 0.5 * std::cos((across - std::floor(across) - 0.5) * 2.0 * 3.14159265358979);
            const double edge = std::min(1.0, std::min(x + 0.5, size - x - 0.5) / (size / 8.0));
            const double wear = 0.7 + 0.3 * FxNoise(static_cast<uint32_t>(x), static_cast<uint32_t>(y / 4), 1);
            p.argb.push_back(FxScaleAlpha(colour, (0.35 + 0.65 * rib) * edge * wear));
        }
    }
    return p;
}

// A sheet of 4 x 4 cells: grass blades (tapering strokes from the cell's bottom, leaning) or bushes
// (overlapping shaded discs), each cell its own draw; the background is clear.
TexturePixels FxSheet(int size, uint32_t colour, bool bushes) {
    TexturePixels p{static_cast<uint32_t>(size), static_cast<uint32_t>(size), std::vector<uint32_t>(static_cast<size_t>(size) * static_cast<size_t>(size), 0u)};
    const int cell = size / kFxSheetColumns;
    for (int c = 0; c < kFxSheetColumns * kFxSheetColumns; ++c) {
        const int cx = c % kFxSheetColumns * cell;
        const int cy = c / kFxSheetColumns * cell;
        const int strokes = bushes ? 7 : 9 + c % 5;
        for (int s = 0; s < strokes; ++s) {
            const double u = FxNoise(static_cast<uint32_t>(c), static_cast<uint32_t>(s), 2);
            const double v = FxNoise(static_cast<uint32_t>(c), static_cast<uint32_t>(s), 3);
            const double light = 0.6 + 0.5 * FxNoise(static_cast<uint32_t>(c), static_cast<uint32_t>(s), 4);
            for (int y = 0; y < cell; ++y) {
                for (int x = 0; x < cell; ++x) {
                    const double fx = (x + 0.5) / cell;
                    const double fy = (y + 0.5) / cell;  // 0 at the cell's top
                    double cover = 0.0;
                    if (bushes) {
                        const double ox = 0.25 + 0.5 * u;
                        const double oy = 0.45 + 0.3 * v;
                        const double r = 0.18 + 0.1 * light;
                        cover = std::clamp((r - std::hypot(fx - ox, fy - oy)) * cell / 2.0, 0.0, 1.0);
                    } else {
                        const double height = 0.45 + 0.5 * v;
                        const double up = 1.0 - fy;  // 0 at the bottom
                        if (up < height) {
                            const double along = up / height;
                            const double centre = 0.1 + 0.8 * u + (u - 0.5) * 0.3 * along * along;
                            const double width = 0.035 * (1.0 - along) + 0.004;
                            cover = std::clamp((width - std::fabs(fx - centre)) * cell, 0.0, 1.0);
                        }
                    }
                    if (cover > 0.0) {
                        uint32_t& pixel = p.argb[static_cast<size_t>((cy + y) * size + cx + x)];
                        const double shade = bushes ? light * (1.1 - 0.5 * fy) : light * (0.6 + 0.5 * (1.0 - fy));
                        const uint32_t drawn = FxShade(colour, shade, cover);
                        if ((drawn >> 24) >= (pixel >> 24)) {
                            pixel = drawn;
                        }
                    }
                }
            }
        }
    }
    return p;
}

struct FxPictureLine {
    std::string file;
    std::string name;
    std::string pattern;
    int size = 0;
    uint32_t colour = 0;
};

bool ReadFxPictureLines(const std::string& source, std::vector<FxPictureLine>* lines) {
    return ForEachSourceRow(source, [&](int line, const std::string& row) {
        char file[128] = {};
        char name[64] = {};
        char pattern[16] = {};
        int size = 0;
        unsigned colour = 0;
        char extra = 0;
        const bool known = sscanf(row.c_str(), "%127s %63s %15s %d %x %c", file, name, pattern, &size, &colour, &extra) == 5;
        const std::string kind = pattern;
        if (!known || size < 4 || size > kFxPictureSizeMax || (size & (size - 1)) != 0 ||
            (kind != "glow" && kind != "tread" && kind != "blades" && kind != "bushes")) {
            fprintf(stderr,
                    "sampledata: %s:%d: expected: file name glow|tread|blades|bushes size AARRGGBB (size a power of "
                    "two, 4..%d)\n",
                    source.c_str(), line, kFxPictureSizeMax);
            return false;
        }
        lines->push_back({file, name, kind, size, colour});
        return true;
    });
}

// The texture image of a line, keyed by its name.
std::vector<uint8_t> FxPictureImage(const FxPictureLine& line, std::string* why) {
    TexturePixels pixels = line.pattern == "glow"    ? FxGlow(line.size, line.colour)
                           : line.pattern == "tread" ? FxTread(line.size, line.colour)
                                                     : FxSheet(line.size, line.colour, line.pattern == "bushes");
    TextureImageDesc desc;
    desc.key = qvRenderHashSum(line.name.c_str(), static_cast<int32_t>(line.name.size()));
    desc.format = kFxTextureFormat;
    return TextureBuildImage({pixels}, desc, why);
}

// The skid model: one material of the marks' family whose layer holds the bank's textures.
std::vector<uint8_t> FxSkidModel(const std::vector<std::string>& textures, std::string* why) {
    MaterialDesc material;
    material.key = qvRenderHashSum(kSkidModelName, static_cast<int32_t>(strlen(kSkidModelName)));
    material.name = kSkidModelName;
    material.family = kSkidModelFamily;
    std::vector<MaterialSlotDesc> slots;
    for (const std::string& name : textures) {
        MaterialSlotDesc slot;
        slot.texture = qvRenderHashSum(name.c_str(), static_cast<int32_t>(name.size()));
        slot.sampling = {0, 0, 2, 1};  // linear with mips, clamped across, repeated along
        slots.push_back(slot);
    }
    material.layers = {slots};
    return MaterialBuildImage({material}, why);
}

// Each file of "pictures.txt": a bank of its textures (the sun's of kind 15; the skid marks' of kind 2
// with the skid model), or a lone texture image.
int BuildFxPictures(const std::filesystem::path& sources, const std::filesystem::path& data) {
    const std::string source = (sources / "pictures.txt").string();
    std::vector<FxPictureLine> lines;
    if (!ReadFxPictureLines(source, &lines)) {
        return 1;
    }
    std::vector<std::string> files;
    for (const FxPictureLine& line : lines) {
        if (std::find(files.begin(), files.end(), line.file) == files.end()) {
            files.push_back(line.file);
        }
    }
    for (const std::string& file : files) {
        const bool skid = std::filesystem::path(file).filename() == "SkidMarks.bnk";
        const bool bank = std::filesystem::path(file).extension() == ".bnk";
        BankWriter writer;
        std::vector<std::string> names;
        ByteBuffer bytes;
        std::string why;
        for (const FxPictureLine& line : lines) {
            if (line.file != file) {
                continue;
            }
            const std::vector<uint8_t> image = FxPictureImage(line, &why);
            if (image.empty()) {
                fprintf(stderr, "sampledata: %s: %s: %s\n", source.c_str(), line.name.c_str(), why.c_str());
                return 1;
            }
            if (!bank) {
                if (!bytes.empty()) {
                    fprintf(stderr, "sampledata: %s: %s holds one texture\n", source.c_str(), file.c_str());
                    return 1;
                }
                bytes.assign(image.begin(), image.end());
                continue;
            }
            writer.Add("FX\\" + line.name + ".2db", image.data(), image.size(), skid ? kSkidBankKind : kSunBankKind,
                       kFxPictureType);
            names.push_back(line.name);
        }
        if (skid) {
            const std::vector<uint8_t> model = FxSkidModel(names, &why);
            if (model.empty()) {
                fprintf(stderr, "sampledata: %s: %s\n", file.c_str(), why.c_str());
                return 1;
            }
            writer.Add("FX\\SkidMarks.2dm", model.data(), model.size(), kSkidBankKind, kFxModelType);
        }
        if (bank && !writer.Build(bytes, &why)) {
            fprintf(stderr, "sampledata: %s: %s\n", file.c_str(), why.c_str());
            return 1;
        }
        if (!WriteBank(data / file, bytes)) {
            return 1;
        }
    }
    return 0;
}

// ---- the sky objects ----

// The game's key of a name (the summed form it names its resources by).
uint64_t SkyKey(const char* name) { return qvRenderHashSum(name, static_cast<int32_t>(strlen(name))); }


// The sky objects' shader family: their picture times their material's colour modulated by their
// instance's (the game's background sets both).
constexpr uint64_t kSkyObjectFamily = 0x5C1D0DE3B17E5A18ull;
// The island's middle, where the sky objects are centred (their parts turn about it).
constexpr float kSkyObjectCentre[3] = {8192.0f, 0.0f, 8192.0f};

// One turning ring of a sky object's part: quads facing the centre, round it at a radius, rising from
// `low` by `rise` per quad; `phase` turns the first one. The node's name ends in the digits of its speed.
struct SkyRing {
    const char* node;
    int quads;
    float radius;
    float low;
    float rise;
    float halfWidth;
    float height;
    float phase;  // in quads
};

MeshDesc SkyRingMesh(const SkyRing& ring, uint16_t material) {
    MeshDesc mesh;
    mesh.material = material;
    const double pi = 3.14159265358979;
    for (int i = 0; i < ring.quads; ++i) {
        const double a = (i + ring.phase) * 2.0 * pi / ring.quads;
        const float cx = static_cast<float>(ring.radius * std::cos(a));
        const float cz = static_cast<float>(ring.radius * std::sin(a));
        const float rx = static_cast<float>(-std::sin(a)) * ring.halfWidth;
        const float rz = static_cast<float>(std::cos(a)) * ring.halfWidth;
        const float low = ring.low + ring.rise * static_cast<float>(i);
        const float high = low + ring.height;
        const uint32_t first = static_cast<uint32_t>(mesh.colours.size());
        const float corners[4][4] = {{-1, 0, 0, 1}, {1, 0, 1, 1}, {-1, 1, 0, 0}, {1, 1, 1, 0}};
        for (const auto& c : corners) {
            mesh.positions.insert(mesh.positions.end(), {cx + c[0] * rx, c[1] != 0.0f ? high : low, cz + c[0] * rz});
            mesh.colours.push_back(0xFFFFFFFFu);
            mesh.texCoords.insert(mesh.texCoords.end(), {c[2], c[3]});
        }
        mesh.indices.insert(mesh.indices.end(), {first, first + 2, first + 1, first + 1, first + 2, first + 3});
    }
    return mesh;
}

// The parts of a bank's sky objects: materials, meshes, objects, templates and hierarchies.
struct SkyObjectModel {
    std::vector<MaterialDesc> materials;
    std::vector<MeshDesc> meshes;
    ObjectBankWriter objects;

    // A sky-object material drawing `picture` (clamped across, as each quad holds one whole picture).
    void AddMaterial(const char* name, const char* picture) {
        MaterialDesc material;
        material.key = SkyKey(name);
        material.name = name;
        material.family = kSkyObjectFamily;
        MaterialSlotDesc slot;
        slot.texture = SkyKey(picture);
        slot.sampling = {0, 0, 2, 2};  // linear with mips, clamped on both axes
        material.layers = {{slot}};
        materials.push_back(material);
    }
    // An empty node's template (no object of its own).
    void AddEmptyTemplate(const std::string& name) {
        TemplateDesc templ;
        templ.key = SkyKey(name.c_str());
        objects.AddTemplate(templ);
    }
    // The object "name" with its parts name_N and name_F, each holding its rings as children; the root
    // at the island's middle.
    void AddObject(const std::string& name, const char* material, const std::vector<SkyRing>& nearRings,
                   const std::vector<SkyRing>& farRings) {
        HierarchyDesc hierarchy;
        hierarchy.key = SkyKey(name.c_str());
        HierarchyElementDesc root;
        root.templateKey = hierarchy.key;
        root.descendants = static_cast<uint16_t>(2 + nearRings.size() + farRings.size());
        root.matrix[12] = kSkyObjectCentre[0];
        root.matrix[13] = kSkyObjectCentre[1];
        root.matrix[14] = kSkyObjectCentre[2];
        hierarchy.elements.push_back(root);
        AddEmptyTemplate(name);
        for (const auto& [suffix, rings] : {std::pair{"_N", &nearRings}, std::pair{"_F", &farRings}}) {
            HierarchyElementDesc part;
            part.templateKey = SkyKey((name + suffix).c_str());
            part.descendants = static_cast<uint16_t>(rings->size());
            hierarchy.elements.push_back(part);
            AddEmptyTemplate(name + suffix);
            for (const SkyRing& ring : *rings) {
                hierarchy.elements.push_back(AddRing(ring, material));
            }
        }
        objects.AddHierarchy(hierarchy);
    }
    HierarchyElementDesc AddRing(const SkyRing& ring, const char* material) {
        const uint64_t key = SkyKey(ring.node);
        TemplateDesc templ;
        templ.key = key;
        templ.materials = {SkyKey(material)};
        LevelDesc level;
        level.object = key;
        templ.levels.push_back(level);
        ObjectDesc object;
        object.key = key;
        object.radius = ring.radius + ring.halfWidth;
        object.meshes.push_back(SkyRingMesh(ring, TemplateMaterialNumber(templ.materials, SkyKey(material))));
        meshes.push_back(object.meshes.back());
        objects.AddObject(object);
        objects.AddTemplate(templ);
        HierarchyElementDesc element;
        element.templateKey = key;
        return element;
    }
};

// The distant hills of "RANDOM": a band of ridges, opaque below the ridge line and see-through above.
constexpr char kHillsPicture[] = "Hills";
constexpr uint32_t kHillsWidth = 256;
constexpr uint32_t kHillsHeight = 32;
constexpr uint32_t kHillsColour = 0xFF6E8296;  // blue-grey, far away

TexturePixels HillsPixels() {
    TexturePixels p{kHillsWidth, kHillsHeight, {}};
    const double pi = 3.14159265358979;
    for (uint32_t y = 0; y < kHillsHeight; ++y) {
        for (uint32_t x = 0; x < kHillsWidth; ++x) {
            const double u = (x + 0.5) / kHillsWidth * 2.0 * pi;
            const double ridge = 0.45 + 0.25 * std::sin(3.0 * u) + 0.15 * std::sin(7.0 * u + 1.3) +
                                 0.08 * std::sin(17.0 * u + 0.4);
            const double up = 1.0 - (y + 0.5) / kHillsHeight;  // 1 at the top row
            p.argb.push_back(up < ridge ? kHillsColour : (kHillsColour & 0x00FFFFFFu));
        }
    }
    return p;
}

// ---- the sky dome ----

constexpr uint16_t kDomeBankKind = 15;
constexpr uint16_t kDomeObjectsType = 0;
constexpr uint16_t kDomeGeometryType = 1;

// The model of an effect bank (its material model, geometry and object bank, kind 15, named
// "FX\<materials>.2dm", "FX\<meshes>.2DG" and "FX\<meshes>.2DO") after its pictures; then the bank is
// built and written as DATA/FX/<file>. Non-zero (reported) when a part is empty or the bank does not build.
int WriteFxModelBank(BankWriter& writer, const std::filesystem::path& data, const std::string& file,
                     const std::string& materials, const std::string& meshes, const std::vector<uint8_t>& model,
                     const std::vector<uint8_t>& geometry, const std::vector<uint8_t>& objects,
                     const std::string& why) {
    if (model.empty() || objects.empty() || geometry.empty()) {
        fprintf(stderr, "sampledata: %s: the model is not consistent %s\n", file.c_str(), why.c_str());
        return 1;
    }
    writer.Add("FX\\" + materials + ".2dm", model.data(), model.size(), kDomeBankKind, kFxModelType);
    writer.Add("FX\\" + meshes + ".2DG", geometry.data(), geometry.size(), kDomeBankKind, kDomeGeometryType);
    writer.Add("FX\\" + meshes + ".2DO", objects.data(), objects.size(), kDomeBankKind, kDomeObjectsType);
    ByteBuffer bytes;
    std::string error;
    if (!writer.Build(bytes, &error)) {
        fprintf(stderr, "sampledata: %s: %s\n", file.c_str(), error.c_str());
        return 1;
    }
    return WriteBank(data / "FX" / file, bytes) ? 0 : 1;
}
constexpr char kDomeName[] = "DOME";
// The dome's material: the sky dome's shader family (two pictures blended by the first parameter).
constexpr uint64_t kDomeFamily = 0x5C1D0DE3A7B2E640ull;
constexpr uint32_t kDomeBlendParameter = 62;
constexpr float kDomeRadius = 100.0f;
constexpr int kDomeSegments = 32;  // around
constexpr int kDomeRings = 12;     // from the horizon up to the top
// The game stretches the dome by (30, 10, 30): a picture row is a direction's height above the horizon.
constexpr float kDomeStretchAcross = 30.0f;
constexpr float kDomeStretchUp = 10.0f;
constexpr uint32_t kSkyWidth = 8;
constexpr uint32_t kSkyHeight = 64;
constexpr uint32_t kSkyMips = 7;  // the whole chain

// The day periods' skies: a vertical gradient from the horizon (picture's bottom row) to the top (its
// first row) and a glow on the sun's side (towards +x, the picture's left half). No stars: a picture
// eight texels round the dome would draw each one as a long bright arc.
struct SkyPicture {
    const char* name;
    uint32_t zenith;
    uint32_t horizon;
    uint32_t glow;  // added on the sun's side near the horizon; 0 for none
};
constexpr SkyPicture kSkyPictures[] = {
    {"Sky_Clear", 0xFF2E6FC8, 0xFFB4D2EE, 0},
    {"Sky_Overcast", 0xFF7C8590, 0xFFBCC2C8, 0},
    {"Sky_Dusk", 0xFF30406E, 0xFFE89A5A, 0xFFFFC070},
    {"Sky_Night", 0xFF02040C, 0xFF101A30, 0},
};

uint32_t LerpArgb(uint32_t a, uint32_t b, double t) {
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const double ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
        out |= static_cast<uint32_t>(std::lround(ca + (cb - ca) * t)) << shift;
    }
    return out;
}

TexturePixels SkyPixels(const SkyPicture& sky) {
    TexturePixels p{kSkyWidth, kSkyHeight, {}};
    for (uint32_t y = 0; y < kSkyHeight; ++y) {
        const double up = 1.0 - (y + 0.5) / kSkyHeight;  // 1 at the top, 0 at the horizon
        for (uint32_t x = 0; x < kSkyWidth; ++x) {
            uint32_t c = LerpArgb(sky.horizon, sky.zenith, up);
            if (sky.glow != 0) {
                const double side = std::max(0.0, std::cos((x + 0.5) / kSkyWidth * 2.0 * 3.14159265358979));
                c = LerpArgb(c, sky.glow, side * std::max(0.0, 1.0 - up * 3.0) * 0.6);
            }
            p.argb.push_back(c);
        }
    }
    return p;
}

// The hemisphere: rings from the horizon to the top, each picture row where a viewer at its centre sees
// that height once the game has stretched it.
MeshDesc DomeMesh(uint16_t material) {
    MeshDesc mesh;
    mesh.material = material;
    const double pi = 3.14159265358979;
    for (int ring = 0; ring <= kDomeRings; ++ring) {
        const double e = ring * 0.5 * pi / kDomeRings;
        const double seen = std::atan2(std::sin(e) * kDomeStretchUp, std::cos(e) * kDomeStretchAcross);
        for (int s = 0; s <= kDomeSegments; ++s) {
            const double a = s * 2.0 * pi / kDomeSegments;
            mesh.positions.insert(mesh.positions.end(),
                                  {static_cast<float>(kDomeRadius * std::cos(e) * std::cos(a)),
                                   static_cast<float>(kDomeRadius * std::sin(e)),
                                   static_cast<float>(kDomeRadius * std::cos(e) * std::sin(a))});
            mesh.colours.push_back(0xFFFFFFFFu);
            mesh.texCoords.insert(mesh.texCoords.end(), {static_cast<float>(s) / kDomeSegments,
                                                         static_cast<float>(1.0 - seen / (0.5 * pi))});
        }
    }
    const uint32_t row = kDomeSegments + 1;
    for (uint32_t ring = 0; ring < kDomeRings; ++ring) {
        for (uint32_t s = 0; s < kDomeSegments; ++s) {
            const uint32_t a = ring * row + s, b = a + 1, c = a + row, d = c + 1;
            mesh.indices.insert(mesh.indices.end(), {a, c, b, b, c, d});
        }
    }
    return mesh;
}

// FX/dome.bnk: the period skies (and their "_HDR" twins), the dome's material naming the clear sky in
// both of its slots (the game puts the periods' pictures there), and the dome model: object, template
// and the hierarchy "DOME".
int BuildFxDome(const std::filesystem::path& data) {
    BankWriter writer;
    std::string why;
    for (const SkyPicture& sky : kSkyPictures) {
        for (const std::string& name : {std::string(sky.name), std::string(sky.name) + "_HDR"}) {
            TextureImageDesc desc;
            desc.key = SkyKey(name.c_str());
            desc.format = kFxTextureFormat;
            desc.mips = kSkyMips;
            const std::vector<uint8_t> image = TextureBuildImage({SkyPixels(sky)}, desc, &why);
            if (image.empty()) {
                fprintf(stderr, "sampledata: dome.bnk: %s: %s\n", name.c_str(), why.c_str());
                return 1;
            }
            writer.Add("FX\\" + name + ".2db", image.data(), image.size(), kDomeBankKind, kFxPictureType);
        }
    }
    const uint64_t key = SkyKey(kDomeName);
    MaterialDesc material;
    material.key = key;
    material.name = kDomeName;
    material.family = kDomeFamily;
    MaterialSlotDesc slot;
    slot.texture = SkyKey(kSkyPictures[0].name);
    slot.sampling = {0, 0, 0, 2};  // linear with mips, around repeated, up clamped
    material.layers = {{slot, slot}};
    MaterialParameterDesc blend;
    blend.identifier = kDomeBlendParameter;
    const float first[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    blend.data.assign(reinterpret_cast<const uint8_t*>(first), reinterpret_cast<const uint8_t*>(first) + sizeof first);
    material.parameters = {blend};
    TemplateDesc templ;
    templ.key = key;
    templ.materials = {key};
    LevelDesc level;
    level.object = key;
    templ.levels.push_back(level);
    const MeshDesc mesh = DomeMesh(TemplateMaterialNumber(templ.materials, key));
    ObjectDesc object;
    object.key = key;
    object.radius = kDomeRadius;
    object.meshes.push_back(mesh);
    HierarchyDesc hierarchy;
    hierarchy.key = key;
    HierarchyElementDesc element;
    element.templateKey = key;
    hierarchy.elements.push_back(element);
    // "RANDOM": the hills round the island's horizon, one band that does not turn.
    TextureImageDesc hillsDesc;
    hillsDesc.key = SkyKey(kHillsPicture);
    hillsDesc.format = kFxTextureFormat;
    const std::vector<uint8_t> hills = TextureBuildImage({HillsPixels()}, hillsDesc, &why);
    if (hills.empty()) {
        fprintf(stderr, "sampledata: dome.bnk: %s: %s\n", kHillsPicture, why.c_str());
        return 1;
    }
    writer.Add(std::string("FX\\") + kHillsPicture + ".2db", hills.data(), hills.size(), kDomeBankKind,
               kFxPictureType);
    SkyObjectModel decor;
    decor.AddMaterial(kHillsPicture, kHillsPicture);
    decor.AddObject("RANDOM", kHillsPicture, {}, {{"RANDOMF", 24, 30000.0f, -300.0f, 0.0f, 4000.0f, 4200.0f, 0.0f}});
    std::vector<MaterialDesc> materials = {material};
    materials.insert(materials.end(), decor.materials.begin(), decor.materials.end());
    const std::vector<uint8_t> model = MaterialBuildImage(materials, &why);
    std::vector<MeshDesc> meshes = {mesh};
    meshes.insert(meshes.end(), decor.meshes.begin(), decor.meshes.end());
    ObjectBankWriter& objects = decor.objects;
    objects.AddObject(object);
    objects.AddTemplate(templ);
    objects.AddHierarchy(hierarchy);
    return WriteFxModelBank(writer, data, "dome.bnk", "dome", "DOME", model, BuildGeometryImage(meshes),
                            objects.Build(), why);
}

// ---- the 3-D clouds ----

constexpr char kCloudPicture[] = "Cloud_Puff";
constexpr uint32_t kCloudColour = 0xE0F4F6FAu;  // white, a little see-through
constexpr int kCloudPictureSize = 64;
constexpr char kCloudsName[] = "CLOUDS";  // the model, its material and its hierarchy
constexpr char kSkyPuffMaterial[] = "SkyPuff";
constexpr int kCloudPuffs = 6;           // around the sky, facing its centre
constexpr float kCloudDistance = 80.0f;  // inside the dome's radius
constexpr float kCloudHalfWidth = 16.0f;
constexpr float kCloudHeight = 14.0f;    // of the lowest puff above the horizon

// The puffs: one quad each, round the centre at a slowly rising height.
MeshDesc CloudsMesh(uint16_t material) {
    MeshDesc mesh;
    mesh.material = material;
    const double pi = 3.14159265358979;
    for (int i = 0; i < kCloudPuffs; ++i) {
        const double a = (i + 0.25) * 2.0 * pi / kCloudPuffs;
        const float cx = static_cast<float>(kCloudDistance * std::cos(a));
        const float cz = static_cast<float>(kCloudDistance * std::sin(a));
        const float rx = static_cast<float>(-std::sin(a)) * kCloudHalfWidth;
        const float rz = static_cast<float>(std::cos(a)) * kCloudHalfWidth;
        const float low = kCloudHeight + 2.0f * static_cast<float>(i);
        const float high = low + kCloudHalfWidth;
        const uint32_t first = static_cast<uint32_t>(mesh.colours.size());
        const float corners[4][4] = {{-1, 0, 0, 1}, {1, 0, 1, 1}, {-1, 1, 0, 0}, {1, 1, 1, 0}};
        for (const auto& c : corners) {
            mesh.positions.insert(mesh.positions.end(), {cx + c[0] * rx, c[1] != 0.0f ? high : low, cz + c[0] * rz});
            mesh.colours.push_back(0xFFFFFFFFu);
            mesh.texCoords.insert(mesh.texCoords.end(), {c[2], c[3]});
        }
        mesh.indices.insert(mesh.indices.end(), {first, first + 2, first + 1, first + 1, first + 2, first + 3});
    }
    return mesh;
}

// FX/clouds.bnk: the puff's picture, its material and the model "CLOUDS" (object, template and
// hierarchy), a sky object the day periods can name.
int BuildFxClouds(const std::filesystem::path& data) {
    BankWriter writer;
    std::string why;
    TextureImageDesc desc;
    desc.key = SkyKey(kCloudPicture);
    desc.format = kFxTextureFormat;
    const std::vector<uint8_t> picture = TextureBuildImage({FxGlow(kCloudPictureSize, kCloudColour)}, desc, &why);
    if (picture.empty()) {
        fprintf(stderr, "sampledata: clouds.bnk: %s: %s\n", kCloudPicture, why.c_str());
        return 1;
    }
    writer.Add(std::string("FX\\") + kCloudPicture + ".2db", picture.data(), picture.size(), kDomeBankKind,
               kFxPictureType);
    const uint64_t key = SkyKey(kCloudsName);
    MaterialDesc material;
    material.key = key;
    material.name = kCloudsName;
    material.family = kRenderFamilyDefault;
    MaterialSlotDesc slot;
    slot.texture = desc.key;
    slot.sampling = {0, 0, 2, 2};  // linear with mips, clamped on both axes
    material.layers = {{slot}};
    TemplateDesc templ;
    templ.key = key;
    templ.materials = {key};
    LevelDesc level;
    level.object = key;
    templ.levels.push_back(level);
    const MeshDesc mesh = CloudsMesh(TemplateMaterialNumber(templ.materials, key));
    ObjectDesc object;
    object.key = key;
    object.radius = kCloudDistance + kCloudHalfWidth;
    object.meshes.push_back(mesh);
    HierarchyDesc hierarchy;
    hierarchy.key = key;
    HierarchyElementDesc element;
    element.templateKey = key;
    hierarchy.elements.push_back(element);
    // The day periods' 3-D clouds: near rings low and close, far rings high and far, each turning at the
    // speed its name ends in.
    SkyObjectModel sky;
    sky.AddMaterial(kSkyPuffMaterial, kCloudPicture);
    sky.AddObject("Cirrus", kSkyPuffMaterial,
                  {{"CirN2", 7, 9000.0f, 1400.0f, 120.0f, 2600.0f, 1300.0f, 0.0f},
                   {"CirN3", 5, 12000.0f, 1900.0f, 150.0f, 3000.0f, 1400.0f, 0.5f}},
                  {{"CirF1", 10, 26000.0f, 3600.0f, 200.0f, 5200.0f, 2200.0f, 0.25f}});
    sky.AddObject("Stratus", kSkyPuffMaterial,
                  {{"StrN1", 9, 8000.0f, 1100.0f, 60.0f, 3400.0f, 1100.0f, 0.0f},
                   {"StrN2", 8, 11000.0f, 1500.0f, 80.0f, 4200.0f, 1200.0f, 0.5f}},
                  {{"StrF1", 12, 24000.0f, 2800.0f, 100.0f, 6800.0f, 2000.0f, 0.3f}});
    std::vector<MaterialDesc> materials = {material};
    materials.insert(materials.end(), sky.materials.begin(), sky.materials.end());
    const std::vector<uint8_t> model = MaterialBuildImage(materials, &why);
    std::vector<MeshDesc> meshes = {mesh};
    meshes.insert(meshes.end(), sky.meshes.begin(), sky.meshes.end());
    ObjectBankWriter& objects = sky.objects;
    objects.AddObject(object);
    objects.AddTemplate(templ);
    objects.AddHierarchy(hierarchy);
    return WriteFxModelBank(writer, data, "clouds.bnk", "clouds", "CLOUDS", model, BuildGeometryImage(meshes),
                            objects.Build(), why);
}

// ---- the globe of the GPS map ----

constexpr char kEarthHierarchy[] = "Isles";
constexpr char kEarthNode[] = "Earth";
constexpr char kEarthPicture[] = "EarthMap";
constexpr float kEarthRadius = 10.0f;
constexpr int kEarthSegments = 32;  // around
constexpr int kEarthRings = 16;     // from pole to pole
constexpr uint32_t kEarthMapWidth = 128;
constexpr uint32_t kEarthMapHeight = 64;
constexpr uint32_t kEarthSea = 0xFF1F4F8A;
constexpr uint32_t kEarthShore = 0xFFD8C890;
constexpr uint32_t kEarthLand = 0xFF4F8C2C;

// The globe's picture, around by up: open sea with the island near the equator, sand round its green.
TexturePixels EarthMapPixels() {
    TexturePixels p{kEarthMapWidth, kEarthMapHeight, {}};
    for (uint32_t y = 0; y < kEarthMapHeight; ++y) {
        for (uint32_t x = 0; x < kEarthMapWidth; ++x) {
            const double dx = (x + 0.5 - kEarthMapWidth * 0.5) / 10.0;
            const double dy = (y + 0.5 - kEarthMapHeight * 0.5) / 6.0;
            const double d = std::sqrt(dx * dx + dy * dy) + 0.25 * std::sin(3.0 * std::atan2(dy, dx));
            p.argb.push_back(d < 0.8 ? kEarthLand : d < 1.0 ? kEarthShore : kEarthSea);
        }
    }
    return p;
}

MeshDesc EarthMesh(uint16_t material) {
    MeshDesc mesh;
    mesh.material = material;
    const double pi = 3.14159265358979;
    for (int ring = 0; ring <= kEarthRings; ++ring) {
        const double up = pi * 0.5 - ring * pi / kEarthRings;
        for (int s = 0; s <= kEarthSegments; ++s) {
            const double a = s * 2.0 * pi / kEarthSegments;
            const float n[3] = {static_cast<float>(std::cos(up) * std::cos(a)), static_cast<float>(std::sin(up)),
                                static_cast<float>(std::cos(up) * std::sin(a))};
            for (float c : n) {
                mesh.positions.push_back(c * kEarthRadius);
            }
            mesh.normals.insert(mesh.normals.end(), {n[0], n[1], n[2]});
            mesh.texCoords.insert(mesh.texCoords.end(), {static_cast<float>(s) / kEarthSegments,
                                                         static_cast<float>(ring) / kEarthRings});
        }
    }
    const uint32_t row = kEarthSegments + 1;
    for (uint32_t ring = 0; ring < kEarthRings; ++ring) {
        for (uint32_t s = 0; s < kEarthSegments; ++s) {
            const uint32_t a = ring * row + s, b = a + 1, c = a + row, d = c + 1;
            mesh.indices.insert(mesh.indices.end(), {a, c, b, b, c, d});
        }
    }
    return mesh;
}

// FX/Earth.bnk: the globe's picture, the materials of the globe and of the hierarchy's root, the globe's
// object and the hierarchy "Isles": its root (no object of its own) and the node "Earth", the globe.
int BuildFxEarth(const std::filesystem::path& data) {
    BankWriter writer;
    std::string why;
    TextureImageDesc desc;
    desc.key = SkyKey(kEarthPicture);
    desc.format = kFxTextureFormat;
    const std::vector<uint8_t> picture = TextureBuildImage({EarthMapPixels()}, desc, &why);
    if (picture.empty()) {
        fprintf(stderr, "sampledata: Earth.bnk: %s: %s\n", kEarthPicture, why.c_str());
        return 1;
    }
    writer.Add(std::string("FX\\") + kEarthPicture + ".2db", picture.data(), picture.size(), kDomeBankKind,
               kFxPictureType);
    const uint64_t globeKey = SkyKey(kEarthNode);
    const uint64_t rootKey = SkyKey(kEarthHierarchy);
    std::vector<MaterialDesc> materials;
    for (const auto& [key, name] : {std::pair{globeKey, kEarthNode}, std::pair{rootKey, kEarthHierarchy}}) {
        MaterialDesc material;
        material.key = key;
        material.name = name;
        material.family = kRenderFamilyDefault;
        MaterialSlotDesc slot;
        slot.texture = desc.key;
        slot.sampling = {0, 0, 0, 2};  // linear with mips, around repeated, up clamped
        material.layers = {{slot, slot}};
        materials.push_back(material);
    }
    const std::vector<uint8_t> model = MaterialBuildImage(materials, &why);
    TemplateDesc globe;
    globe.key = globeKey;
    globe.materials = {globeKey};
    LevelDesc level;
    level.object = globeKey;
    globe.levels.push_back(level);
    TemplateDesc root;
    root.key = rootKey;
    root.materials = {rootKey};
    const MeshDesc mesh = EarthMesh(TemplateMaterialNumber(globe.materials, globeKey));
    ObjectDesc object;
    object.key = globeKey;
    object.radius = kEarthRadius;
    object.meshes.push_back(mesh);
    HierarchyDesc hierarchy;
    hierarchy.key = rootKey;
    HierarchyElementDesc top;
    top.templateKey = rootKey;
    top.descendants = 1;
    HierarchyElementDesc node;
    node.templateKey = globeKey;
    hierarchy.elements = {top, node};
    ObjectBankWriter objects;
    objects.AddObject(object);
    objects.AddTemplate(globe);
    objects.AddTemplate(root);
    objects.AddHierarchy(hierarchy);
    return WriteFxModelBank(writer, data, "Earth.bnk", "Earth", "Earth", model, BuildGeometryImage({mesh}),
                            objects.Build(), why);
}

// ---- the sea's pictures and the river ----

constexpr uint16_t kRiverBankKind = 1;
constexpr uint16_t kRiverAnimationType = 15;
constexpr uint32_t kOceanDetailSize = 64;
constexpr uint32_t kLakeWidth = 8;
constexpr uint32_t kLakeHeight = 64;
constexpr uint32_t kRiverWaveSize = 32;
constexpr char kRiverWave[] = "vague_flow";
constexpr char kRiverMaterial[] = "vague";

// The tiling normals of small crossing swells: x and y of the normal in red and green about 128, z in
// blue. Whole periods across the picture, so that it tiles.
TexturePixels OceanDetailPixels() {
    TexturePixels p{kOceanDetailSize, kOceanDetailSize, {}};
    const double k = 2.0 * 3.14159265358979 / kOceanDetailSize;
    for (uint32_t y = 0; y < kOceanDetailSize; ++y) {
        for (uint32_t x = 0; x < kOceanDetailSize; ++x) {
            const double dx = 0.35 * std::cos(k * (3 * x + y)) + 0.2 * std::cos(k * (5 * y - 2 * x));
            const double dy = 0.35 * std::cos(k * (2 * y - x)) + 0.2 * std::sin(k * (4 * x + 3 * y));
            const double len = std::sqrt(dx * dx + dy * dy + 1.0);
            const auto channel = [](double v) { return static_cast<uint32_t>(std::lround(127.5 + 127.5 * v)); };
            p.argb.push_back(0xFF000000u | channel(dx / len) << 16 | channel(dy / len) << 8 | channel(1.0 / len));
        }
    }
    return p;
}

// The lakes' surroundings: a sky gradient over a darker shore band at the bottom.
TexturePixels LakePixels() {
    TexturePixels p{kLakeWidth, kLakeHeight, {}};
    for (uint32_t y = 0; y < kLakeHeight; ++y) {
        const double up = 1.0 - (y + 0.5) / kLakeHeight;
        const uint32_t c = up < 0.2 ? LerpArgb(0xFF2F4A2A, 0xFF6F8A9A, up / 0.2) : LerpArgb(0xFFB4D2EE, 0xFF2E6FC8, up);
        p.argb.insert(p.argb.end(), kLakeWidth, c);
    }
    return p;
}

// The river's waves: light ripples across a green-blue water, repeating along the flow.
TexturePixels RiverWavePixels() {
    TexturePixels p{kRiverWaveSize, kRiverWaveSize, {}};
    const double k = 2.0 * 3.14159265358979 / kRiverWaveSize;
    for (uint32_t y = 0; y < kRiverWaveSize; ++y) {
        for (uint32_t x = 0; x < kRiverWaveSize; ++x) {
            const double ripple = 0.5 + 0.5 * std::sin(k * (2 * y + std::sin(k * x) * 3.0));
            p.argb.push_back(LerpArgb(0xC0306A78, 0xE09CC8D0, ripple * ripple));
        }
    }
    return p;
}

bool AddFxTexture(BankWriter& writer, const char* name, const TexturePixels& pixels, uint16_t kind, uint32_t mips,
                  const char* bank) {
    TextureImageDesc desc;
    desc.key = SkyKey(name);
    desc.format = kFxTextureFormat;
    desc.mips = mips;
    std::string why;
    const std::vector<uint8_t> image = TextureBuildImage({pixels}, desc, &why);
    if (image.empty()) {
        fprintf(stderr, "sampledata: %s: %s: %s\n", bank, name, why.c_str());
        return false;
    }
    writer.Add(std::string("FX\\") + name + ".2db", image.data(), image.size(), kind, kFxPictureType);
    return true;
}

bool WriteFxBank(BankWriter& writer, const std::filesystem::path& path) {
    ByteBuffer bytes;
    std::string why;
    if (!writer.Build(bytes, &why)) {
        fprintf(stderr, "sampledata: %s: %s\n", path.string().c_str(), why.c_str());
        return false;
    }
    return WriteBank(path, bytes);
}

// FX/Ocean.bnk: the sea's "detail" normals and the lakes' "envmaplake". FX/river.bnk: the wave picture,
// its flow animation and the river model, whose first material "vague" shows the waves.
int BuildFxOcean(const std::filesystem::path& data) {
    BankWriter ocean;
    if (!AddFxTexture(ocean, "detail", OceanDetailPixels(), kDomeBankKind, 7, "Ocean.bnk") ||
        !AddFxTexture(ocean, "envmaplake", LakePixels(), kDomeBankKind, 1, "Ocean.bnk") ||
        !WriteFxBank(ocean, data / "FX" / "Ocean.bnk")) {
        return 1;
    }
    BankWriter river;
    if (!AddFxTexture(river, kRiverWave, RiverWavePixels(), kRiverBankKind, 6, "river.bnk")) {
        return 1;
    }
    TexAnimWriter animation;
    animation.Header(kRenderTexAnimVersion, SkyKey(kRiverWave));
    animation.Record(ResImageTag("DATA"), std::vector<uint8_t>(8, 0));
    animation.End();
    river.Add(std::string("FX\\") + kRiverWave + ".anm", animation.Bytes().data(), animation.Bytes().size(),
              kRiverBankKind, kRiverAnimationType);
    MaterialDesc vague;
    vague.key = SkyKey(kRiverMaterial);
    vague.name = kRiverMaterial;
    vague.family = kRenderFamilyDefault;
    MaterialSlotDesc slot;
    slot.texture = SkyKey(kRiverWave);
    slot.animation = SkyKey(kRiverWave);
    slot.sampling = {0, 0, 1, 1};  // linear with mips, repeated both ways
    vague.layers = {{slot}};
    vague.blend = {5, 6, 0};  // blended by the waves' alpha
    std::string why;
    const std::vector<uint8_t> model = MaterialBuildImage({vague}, &why);
    if (model.empty()) {
        fprintf(stderr, "sampledata: river.bnk: %s\n", why.c_str());
        return 1;
    }
    river.Add("FX\\river.2dm", model.data(), model.size(), kRiverBankKind, kFxModelType);
    return WriteFxBank(river, data / "FX" / "river.bnk") ? 0 : 1;
}

// ---- the front end's texture pages ----

constexpr uint16_t kPageBankKind = 1;
constexpr uint16_t kPageTextureType = 3;
constexpr uint16_t kPageModelType = 2;
constexpr int kFlagCellWidth = 64;
constexpr int kFlagCellHeight = 32;
constexpr int kFlagBlankCell = 93;

// A brand's badge: a plate of the colour with rounded corners, a lighter band across its middle.
TexturePixels PageBadge(int width, int height, uint32_t colour) {
    TexturePixels p{static_cast<uint32_t>(width), static_cast<uint32_t>(height), {}};
    const double radius = height / 4.0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double dx = std::max(0.0, std::max(radius - (x + 0.5), x + 0.5 - (width - radius)));
            const double dy = std::max(0.0, std::max(radius - (y + 0.5), y + 0.5 - (height - radius)));
            const double cover = std::clamp(radius - std::hypot(dx, dy) + 0.5, 0.0, 1.0);
            const bool band = y >= height * 2 / 5 && y < height * 3 / 5 && x >= width / 8 && x < width * 7 / 8;
            p.argb.push_back(FxShade(colour, band ? 1.8 : 1.0, cover));
        }
    }
    return p;
}

// The flags' sheet: every cell a flag of three bands (upright or across, by the cell's number) of
// colours drawn from a fixed palette; cell 93 is blank white.
TexturePixels PageFlags(int width, int height) {
    constexpr uint32_t kPalette[] = {0xFF0A3A8C, 0xFFF2F2F2, 0xFFC8102E, 0xFF009246, 0xFFFFCD00, 0xFF000000, 0xFF00A3E0, 0xFFFF7900};
    constexpr int kColours = static_cast<int>(sizeof kPalette / sizeof kPalette[0]);
    TexturePixels p{static_cast<uint32_t>(width), static_cast<uint32_t>(height), {}};
    const int columns = width / kFlagCellWidth;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int cell = y / kFlagCellHeight * columns + x / kFlagCellWidth;
            const int cx = x % kFlagCellWidth;
            const int cy = y % kFlagCellHeight;
            const bool border = cx == 0 || cy == 0 || cx == kFlagCellWidth - 1 || cy == kFlagCellHeight - 1;
            if (cell == kFlagBlankCell) {
                p.argb.push_back(border ? 0xFF606060u : 0xFFFFFFFFu);
                continue;
            }
            const bool upright = cell % 2 == 0;
            const int band = upright ? cx * 3 / kFlagCellWidth : cy * 3 / kFlagCellHeight;
            const int first = cell % kColours;
            const int step = 1 + cell / kColours % (kColours - 1);
            p.argb.push_back(border ? 0xFF303030u : kPalette[(first + band * step) % kColours]);
        }
    }
    return p;
}

struct PageLine {
    std::string file;
    std::string name;
    std::string pattern;
    int width = 0;
    int height = 0;
    uint32_t colour = 0;
};

bool ReadPageLines(const std::string& source, std::vector<PageLine>* lines) {
    return ForEachSourceRow(source, [&](int line, const std::string& row) {
        char file[128] = {};
        char name[64] = {};
        char pattern[16] = {};
        int width = 0;
        int height = 0;
        unsigned colour = 0;
        char extra = 0;
        const bool read =
            sscanf(row.c_str(), "%127s %63s %15s %d %d %x %c", file, name, pattern, &width, &height, &colour, &extra) == 6;
        const std::string kind = pattern;
        const auto powerOfTwo = [](int n) { return n >= 4 && n <= kFxPictureSizeMax && (n & (n - 1)) == 0; };
        if (!read || !powerOfTwo(width) || !powerOfTwo(height) || (kind != "badge" && kind != "flags") ||
            (kind == "flags" && (width < kFlagCellWidth || height < kFlagCellHeight))) {
            fprintf(stderr,
                    "sampledata: %s:%d: expected: file name badge|flags width height AARRGGBB (powers of two, 4..%d; "
                    "flags at least one cell)\n",
                    source.c_str(), line, kFxPictureSizeMax);
            return false;
        }
        lines->push_back({file, name, kind, width, height, colour});
        return true;
    });
}

// Each bank of "pages.txt": its pictures (kind 1) and the model of their materials, keyed by their names.
int BuildPageBanks(const std::filesystem::path& sources, const std::filesystem::path& data) {
    const std::string source = (sources / "pages.txt").string();
    std::vector<PageLine> lines;
    if (!ReadPageLines(source, &lines)) {
        return 1;
    }
    std::vector<std::string> files;
    for (const PageLine& line : lines) {
        if (std::find(files.begin(), files.end(), line.file) == files.end()) {
            files.push_back(line.file);
        }
    }
    for (const std::string& file : files) {
        BankWriter writer;
        std::vector<MaterialDesc> materials;
        std::string why;
        for (const PageLine& line : lines) {
            if (line.file != file) {
                continue;
            }
            const uint64_t key = qvRenderHashSum(line.name.c_str(), static_cast<int32_t>(line.name.size()));
            TextureImageDesc desc;
            desc.key = key;
            desc.format = kFxTextureFormat;
            const TexturePixels pixels = line.pattern == "badge" ? PageBadge(line.width, line.height, line.colour)
                                                                 : PageFlags(line.width, line.height);
            const std::vector<uint8_t> image = TextureBuildImage({pixels}, desc, &why);
            if (image.empty()) {
                fprintf(stderr, "sampledata: %s: %s: %s\n", source.c_str(), line.name.c_str(), why.c_str());
                return 1;
            }
            writer.Add("PAGE\\" + line.name + ".2db", image.data(), image.size(), kPageBankKind, kPageTextureType);
            MaterialDesc material;
            material.key = key;
            material.family = kRenderFamilyDefault;
            MaterialSlotDesc slot;
            slot.texture = key;
            slot.sampling = {0, 1, 2, 2};  // linear, no mips, clamped
            material.layers = {{slot, slot}};
            material.blend = {5, 6, 1};  // source alpha over the picture
            materials.push_back(material);
        }
        const std::vector<uint8_t> model = MaterialBuildImage(materials, &why);
        if (model.empty()) {
            fprintf(stderr, "sampledata: %s: %s\n", file.c_str(), why.c_str());
            return 1;
        }
        writer.Add("PAGE\\page.2dm", model.data(), model.size(), kPageBankKind, kPageModelType);
        ByteBuffer bank;
        if (!writer.Build(bank, &why)) {
            fprintf(stderr, "sampledata: %s: %s\n", file.c_str(), why.c_str());
            return 1;
        }
        if (!WriteBank(data / file, bank)) {
            return 1;
        }
    }
    return 0;
}

int BuildFxBanks(const std::filesystem::path& sources, const std::filesystem::path& data) {
    const std::string source = (sources / "radialblur.txt").string();
    std::string why;
    BankWriter writer;
    const bool read = ForEachSourceRow(source, [&](int line, const std::string& row) {
        char name[64] = {};
        int size = 0;
        double begin = 0.0;
        double end = 0.0;
        char extra = 0;
        if (sscanf(row.c_str(), "%63s %d %lf %lf %c", name, &size, &begin, &end, &extra) != 4 || size < 1 ||
            size > kFxMaskSizeMax || begin < 0.0 || end <= begin) {
            fprintf(stderr, "sampledata: %s:%d: expected: name size begin end (size 1..%d, begin < end)\n",
                    source.c_str(), line, kFxMaskSizeMax);
            return false;
        }
        TextureImageDesc desc;
        desc.key = qvRenderHashSum(name, static_cast<int32_t>(strlen(name)));  // the game's form of name keys
        desc.format = kFxTextureFormat;
        const std::vector<uint8_t> image = TextureBuildImage({RadialMask(size, begin, end)}, desc, &why);
        if (image.empty()) {
            fprintf(stderr, "sampledata: %s:%d: %s\n", source.c_str(), line, why.c_str());
            return false;
        }
        writer.Add(name, image.data(), image.size(), kFxTextureKind, kFxTextureType);
        return true;
    });
    if (!read) {
        return 1;
    }
    ByteBuffer bank;
    if (!writer.Build(bank, &why)) {
        fprintf(stderr, "sampledata: radialblur.bnk: %s\n", why.c_str());
        return 1;
    }
    if (!WriteBank(data / "FX" / "radialblur.bnk", bank)) {
        return 1;
    }
    if (BuildFontBank(sources, data) != 0 || BuildFxPictures(sources, data) != 0 || BuildFxClouds(data) != 0 ||
        BuildFxDome(data) != 0 ||
        BuildFxEarth(data) != 0 || BuildFxOcean(data) != 0) {
        return 1;
    }
    return BuildPageBanks(sources, data);
}

// The vehicle sound banks of the texts SOURCES/<name>.txt: "Common.txt" makes Sound/Vehicules/Common.bnk,
// every other text the car bank Sound/Vehicules/<name>_audio.bnk.
int BuildVehicleSounds(const std::filesystem::path& sources, const std::filesystem::path& data) {
    std::error_code code;
    std::vector<std::filesystem::path> texts;
    for (const auto& entry : std::filesystem::directory_iterator(sources, code)) {
        if (entry.path().extension() == ".txt") {
            texts.push_back(entry.path());
        }
    }
    std::sort(texts.begin(), texts.end());
    const std::filesystem::path folder = data / "Sound" / "Vehicules";
    std::filesystem::create_directories(folder, code);
    for (const std::filesystem::path& text : texts) {
        ByteBuffer source;
        std::string why;
        if (!ReadFileBytes(text.string(), source, &why, kToolTextMax)) {
            fprintf(stderr, "sampledata: %s: %s\n", text.string().c_str(), why.c_str());
            return 1;
        }
        const bool common = text.stem() == "Common";
        ByteBuffer bank;
        if (!BuildVehicleSoundBank(std::string(source.begin(), source.end()), common, bank, &why)) {
            fprintf(stderr, "sampledata: %s: %s\n", text.string().c_str(), why.c_str());
            return 1;
        }
        const std::string name = common ? "Common.bnk" : text.stem().string() + "_audio.bnk";
        if (!WriteFileBytes((folder / name).string(), bank)) {
            fprintf(stderr, "sampledata: %s: cannot write\n", (folder / name).string().c_str());
            return 1;
        }
        printf("Sound/Vehicules/%s\t%zu\n", name.c_str(), bank.size());
    }
    return 0;
}

// The sample voices: one short tone a file, its pitch and length told apart by its line of
// SOURCES/voices.txt (one file name a line, optionally after a language folder "<ll>/"), under
// DATA/Sound/Voices/<ll>/ ("us" without one). A 16-bit mono WAV file each.
ByteBuffer VoiceTone(int32_t line) {
    constexpr uint32_t kRate = 22050;
    const double pitch = 300.0 + 12.0 * line;
    const uint32_t samples = kRate * static_cast<uint32_t>(20 + line % 11) / 100;  // 0.20 to 0.30 s
    ByteBuffer wav;
    const auto put32 = [&wav](uint32_t v) {
        for (int32_t i = 0; i < 4; ++i) {
            wav.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
    };
    const auto put16 = [&wav](uint32_t v) {
        wav.push_back(static_cast<uint8_t>(v));
        wav.push_back(static_cast<uint8_t>(v >> 8));
    };
    const auto tag = [&wav](const char* t) {
        for (int i = 0; i < 4; ++i) {
            wav.push_back(static_cast<uint8_t>(t[i]));
        }
    };
    tag("RIFF");
    put32(36 + samples * 2);
    tag("WAVE");
    tag("fmt ");
    put32(16);
    put16(1);  // PCM
    put16(1);  // mono
    put32(kRate);
    put32(kRate * 2);
    put16(2);
    put16(16);
    tag("data");
    put32(samples * 2);
    for (uint32_t n = 0; n < samples; ++n) {
        const double fade = std::min(1.0, std::min(n, samples - n) / 200.0);
        const double v = 8000.0 * fade * std::sin(2.0 * 3.14159265358979 * pitch * n / kRate);
        put16(static_cast<uint16_t>(static_cast<int16_t>(std::lround(v))));
    }
    return wav;
}

// "<ll>/": a language folder of two lower-case letters before the file name.
bool IsLanguageFolder(const std::string& name) {
    return name.size() > 3 && name[0] >= 'a' && name[0] <= 'z' && name[1] >= 'a' && name[1] <= 'z' && name[2] == '/';
}

int BuildVoices(const std::filesystem::path& sources, const std::filesystem::path& data) {
    ByteBuffer list;
    std::string why;
    const std::filesystem::path text = sources / "voices.txt";
    if (!ReadFileBytes(text.string(), list, &why, kToolTextMax)) {
        fprintf(stderr, "sampledata: %s: %s\n", text.string().c_str(), why.c_str());
        return 1;
    }
    const std::filesystem::path folder = data / "Sound" / "Voices" / "us";
    std::error_code code;
    std::filesystem::create_directories(folder, code);
    std::string names(list.begin(), list.end());
    int32_t line = 0;
    size_t at = 0;
    while (at < names.size()) {
        size_t end = names.find('\n', at);
        if (end == std::string::npos) {
            end = names.size();
        }
        std::string name = names.substr(at, end - at);
        at = end + 1;
        while (!name.empty() && (name.back() == '\r' || name.back() == ' ')) {
            name.pop_back();
        }
        if (name.empty() || name[0] == '#') {
            continue;
        }
        std::string language = "us";
        if (IsLanguageFolder(name)) {
            language = name.substr(0, 2);
            name = name.substr(3);
        }
        if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
            name.find("..") != std::string::npos) {
            fprintf(stderr, "sampledata: %s: \"%s\" is not a file name\n", text.string().c_str(), name.c_str());
            return 1;
        }
        const std::filesystem::path target = folder.parent_path() / language;
        std::filesystem::create_directories(target, code);
        const ByteBuffer wav = VoiceTone(line++);
        if (!WriteFileBytes((target / name).string(), wav)) {
            fprintf(stderr, "sampledata: %s: cannot write\n", (target / name).string().c_str());
            return 1;
        }
        printf("Sound/Voices/%s/%s\t%zu\n", language.c_str(), name.c_str(), wav.size());
    }
    return 0;
}

// A preset bank: every "<name>.txt" of the folder as the entry "<name>.avt" of the folder Avatar\CONFIG.
bool BuildAvatarPresetBank(const std::filesystem::path& folder, const std::string& bankPath, AvatarSampleBank* out,
                           std::string* why) {
    std::vector<std::filesystem::path> sources;
    std::error_code code;
    for (const auto& entry : std::filesystem::directory_iterator(folder, code)) {
        if (entry.path().extension() == ".txt") {
            sources.push_back(entry.path());
        }
    }
    std::sort(sources.begin(), sources.end());
    BankWriter writer;
    std::vector<std::vector<uint8_t>> images;
    images.reserve(sources.size());
    for (const std::filesystem::path& source : sources) {
        ByteBuffer text;
        std::vector<uint8_t> image;
        std::string reason;
        if (!ReadFileBytes(source.string(), text, &reason, kToolTextMax) ||
            !BuildAvatarTaggedImage(std::string(text.begin(), text.end()), image, &reason)) {
            *why = source.string() + ": " + reason;
            return false;
        }
        images.push_back(std::move(image));
        writer.Add("Avatar\\CONFIG\\" + source.stem().string() + ".avt", images.back().data(), images.back().size(), 0, 0);
    }
    out->path = bankPath;
    std::string reason;
    if (!writer.Build(out->image, &reason)) {
        *why = bankPath + ": " + reason;
        return false;
    }
    return true;
}

int BuildAvatarBanks(const std::string& sources, const std::string& data) {
    ByteBuffer text;
    std::string why;
    const std::string source = sources + "/avatars.txt";
    if (!ReadFileBytes(source, text, &why, kToolTextMax)) {
        fprintf(stderr, "sampledata: %s: %s\n", source.c_str(), why.c_str());
        return 1;
    }
    std::vector<AvatarSampleBank> banks;
    if (!AvatarBuildSampleBanks(std::string(text.begin(), text.end()), &banks, &why)) {
        fprintf(stderr, "sampledata: %s: %s\n", source.c_str(), why.c_str());
        return 1;
    }
    for (const auto& [folder, bankPath] : {std::pair<const char*, const char*>{"styles", "Avatar/CONFIG/STYLES.bnk"},
                                           std::pair<const char*, const char*>{"pnj", "Avatar/CONFIG/PNJ.bnk"}}) {
        AvatarSampleBank presets;
        if (!BuildAvatarPresetBank(std::filesystem::path(sources) / folder, bankPath, &presets, &why)) {
            fprintf(stderr, "sampledata: %s\n", why.c_str());
            return 1;
        }
        banks.push_back(std::move(presets));
    }
    for (const AvatarSampleBank& bank : banks) {
        const std::filesystem::path path = std::filesystem::path(data) / bank.path;
        std::error_code code;
        std::filesystem::create_directories(path.parent_path(), code);
        ByteBuffer old;
        const bool same = std::filesystem::exists(path, code) && ReadFileBytes(path.string(), old) && old == bank.image;
        if (!same && !WriteFileBytes(path.string(), bank.image)) {
            fprintf(stderr, "sampledata: %s: cannot write\n", path.string().c_str());
            return 1;
        }
        printf("%s\t%zu\t%s\n", bank.path.c_str(), bank.image.size(), same ? "unchanged" : "written");
    }
    return 0;
}

const ToolUsage kUsage = {"usage: sampledata boot BANK ROOT FILE... | sampledata tyres BANK | sampledata formats DIR | "
                          "sampledata flash SOURCES OUT | sampledata island SOURCES DATA | sampledata blueprints SOURCE BANK | "
                          "sampledata gauges SOURCE FRONTEND | sampledata ai SOURCES DATA | sampledata challenges SOURCES DATA | "
                          "sampledata fx SOURCES DATA | sampledata sound SOURCES DATA | sampledata avatars SOURCES DATA | "
                          "sampledata interiors SOURCES DATA | sampledata voices SOURCES DATA | sampledata particles SOURCES DATA | sampledata physicssound SOURCES DATA",
                          "Builds the sample data: the boot bank of scripts the game reads at start, the "
                          "tyre bank, the sample movies, the sample island, the blueprint bank, the gauge banks, the AI's enciphered configuration files, the sample mission files, the effect banks, the vehicle sound banks, the police radio's voices, the avatar banks, the interior banks of the show rooms, the particles bank, the collision sounds, and one sample of each binary format the data tools read."};

}  // namespace

int main(int argc, char** argv) {
    if (ToolAnswerHelp(argc, argv, kUsage)) {
        return kToolExitHelp;
    }
    ToolExitWhenMemoryRunsOut("sampledata");
    if (argc >= 4 && strcmp(argv[1], "boot") == 0) {
        return BuildBootBank(argv[2], argv[3], argc - 4, argv + 4);
    }
    if (argc == 4 && strcmp(argv[1], "flash") == 0) {
        return BuildFlash(argv[2], argv[3]);
    }
    if (argc == 3 && strcmp(argv[1], "tyres") == 0) {
        return BuildTyreBankFile(argv[2]);
    }
    if (argc == 4 && strcmp(argv[1], "island") == 0) {
        return BuildIslandData(argv[2], argv[3]);
    }
    if (argc == 4 && strcmp(argv[1], "blueprints") == 0) {
        return BuildBlueprints(argv[2], argv[3]);
    }
    if (argc == 4 && strcmp(argv[1], "gauges") == 0) {
        return BuildGauges(argv[2], argv[3]);
    }
    if (argc == 4 && strcmp(argv[1], "ai") == 0) {
        return BuildAiFiles(argv[2], argv[3]);
    }
    if (argc == 4 && strcmp(argv[1], "challenges") == 0) {
        return BuildChallenges(argv[2], argv[3]);
    }
    if (argc == 4 && strcmp(argv[1], "fx") == 0) {
        return BuildFxBanks(argv[2], argv[3]);
    }
    if (argc == 4 && strcmp(argv[1], "sound") == 0) {
        return BuildVehicleSounds(argv[2], argv[3]);
    }
    if (argc == 4 && strcmp(argv[1], "voices") == 0) {
        return BuildVoices(argv[2], argv[3]);
    }
    if (argc == 4 && strcmp(argv[1], "avatars") == 0) {
        return BuildAvatarBanks(argv[2], argv[3]);
    }
    if (argc == 4 && strcmp(argv[1], "interiors") == 0) {
        return BuildInteriors(argv[2], argv[3]);
    }
    if (argc == 4 && strcmp(argv[1], "particles") == 0) {
        return BuildParticlesBank(argv[2], argv[3]);
    }
    if (argc == 4 && strcmp(argv[1], "physicssound") == 0) {
        return BuildPhysicsSound(argv[2], argv[3]);
    }
    if (argc == 3 && strcmp(argv[1], "formats") == 0) {
        return BuildFormatSamples(argv[2]);
    }
    return ToolUsageError(kUsage);
}
