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
// tools/avatarbankwriter) under the data folder DATA. Prints one file a line: path under DATA, size,
// "written" or "unchanged" (a file whose bytes are the same is not rewritten).
// sampledata formats DIR: writes one small sample of each binary format the data tools read and no
// other tool writes from text: DIR/Sample.xmb (XMB document), DIR/Sample.2dm (material resource
// image), DIR/Sample.dhk (physics package), DIR/Sample.xsb (skeleton block) and DIR/Sample.anm (clip
// block). Prints nothing unless it fails.
// sampledata sound SOURCES DATA: builds the vehicle sound banks of the texts of SOURCES (the text of
// tools/soundwriter/VehicleSoundBankWriter.h) under DATA/Sound/Vehicules/: "Common.txt" the common bank
// Common.bnk, every other <name>.txt the car bank <name>_audio.bnk. Prints one bank a line: path, size.
// sampledata challenges SOURCES DATA: builds every mission source "*.txt" of the folder SOURCES (the
// text of tools/missionwriter) into DATA/IGE/<name>.IGE, in name order. Prints one file a line: path
// under DATA, size, "written" or "unchanged" (a file whose bytes are the same is not rewritten).
// sampledata fx SOURCES DATA: builds the effect banks from the texts of the folder SOURCES:
// DATA/FX/radialblur.bnk, the radial blur's masks of "radialblur.txt" (one a line: name, size, where the
// blur begins and where it is full as fractions of the centre's distance to a corner; "#" starts a
// comment); DATA/FrontEnd/FontPlayers.bnk, the game fonts of "fonts.txt" (one a line: descriptor file
// name, font name, face with "_" for blanks, pixel height, "bold" or "regular", page name): each page
// rasterised through the font layer, its material and the font's descriptor. Prints one file a line:
// path, size.

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "animwriter/AnimBlockWriter.h"
#include "avatarbankwriter/AvatarBankWriter.h"
#include "bankwriter/BankWriter.h"
#include "islandbuilder/IslandBuilder.h"
#include "missionwriter/MissionWriter.h"
#include "toolinput/ToolInput.h"
#include "vmfbank/VMFBank.h"
#include "vehicledatawriter/TyreRecordWriter.h"
#include "physpackwriter/PhysPackWriter.h"
#include "qvFile/qvXtea.h"
#include "qvRender/qvRenderHash.h"
#include "qvRender/qvRenderShaderRegistry.h"
#include "qvStore/qvStore.h"
#include "font/Font.h"
#include "resimagebuilder/MaterialImageWriter.h"
#include "resimagebuilder/TextureImageWriter.h"
#include "soundwriter/VehicleSoundBankWriter.h"
#include "toolusage/ToolUsage.h"
#include "xmbwriter/XMBWriter.h"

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

bool ReadFontLines(const std::string& source, std::vector<FontLine>* fonts) {
    ByteBuffer text;
    std::string why;
    if (!ReadFileBytes(source, text, &why, kToolTextMax)) {
        fprintf(stderr, "sampledata: %s: %s\n", source.c_str(), why.c_str());
        return false;
    }
    const std::string all(text.begin(), text.end());
    size_t at = 0;
    int line = 0;
    while (at < all.size()) {
        size_t next = all.find('\n', at);
        next = next == std::string::npos ? all.size() : next;
        std::string row = all.substr(at, next - at);
        at = next + 1;
        ++line;
        row = row.substr(0, row.find('#'));
        if (row.find_first_not_of(" \t\r") == std::string::npos) {
            continue;
        }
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
    }
    return true;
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
        material.layers = {{slot}};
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

int BuildFxBanks(const std::filesystem::path& sources, const std::filesystem::path& data) {
    const std::string source = (sources / "radialblur.txt").string();
    ByteBuffer text;
    std::string why;
    if (!ReadFileBytes(source, text, &why, kToolTextMax)) {
        fprintf(stderr, "sampledata: %s: %s\n", source.c_str(), why.c_str());
        return 1;
    }
    BankWriter writer;
    int line = 0;
    size_t at = 0;
    const std::string all(text.begin(), text.end());
    while (at < all.size()) {
        size_t next = all.find('\n', at);
        next = next == std::string::npos ? all.size() : next;
        std::string row = all.substr(at, next - at);
        at = next + 1;
        ++line;
        row = row.substr(0, row.find('#'));
        char name[64] = {};
        int size = 0;
        double begin = 0.0;
        double end = 0.0;
        char extra = 0;
        if (row.find_first_not_of(" \t\r") == std::string::npos) {
            continue;
        }
        if (sscanf(row.c_str(), "%63s %d %lf %lf %c", name, &size, &begin, &end, &extra) != 4 || size < 1 ||
            size > kFxMaskSizeMax || begin < 0.0 || end <= begin) {
            fprintf(stderr, "sampledata: %s:%d: expected: name size begin end (size 1..%d, begin < end)\n",
                    source.c_str(), line, kFxMaskSizeMax);
            return 1;
        }
        TextureImageDesc desc;
        desc.key = qvRenderHashSum(name, static_cast<int32_t>(strlen(name)));  // the game's form of name keys
        desc.format = kFxTextureFormat;
        const std::vector<uint8_t> image = TextureBuildImage({RadialMask(size, begin, end)}, desc, &why);
        if (image.empty()) {
            fprintf(stderr, "sampledata: %s:%d: %s\n", source.c_str(), line, why.c_str());
            return 1;
        }
        writer.Add(name, image.data(), image.size(), kFxTextureKind, kFxTextureType);
    }
    ByteBuffer bank;
    if (!writer.Build(bank, &why)) {
        fprintf(stderr, "sampledata: radialblur.bnk: %s\n", why.c_str());
        return 1;
    }
    if (!WriteBank(data / "FX" / "radialblur.bnk", bank)) {
        return 1;
    }
    return BuildFontBank(sources, data);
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
                          "sampledata fx SOURCES DATA | sampledata sound SOURCES DATA | sampledata avatars SOURCES DATA",
                          "Builds the sample data: the boot bank of scripts the game reads at start, the "
                          "tyre bank, the sample movies, the sample island, the blueprint bank, the gauge banks, the AI's enciphered configuration files, the sample mission files, the effect banks, the vehicle sound banks, the avatar banks, and one sample of each binary format the data tools read."};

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
    if (argc == 4 && strcmp(argv[1], "avatars") == 0) {
        return BuildAvatarBanks(argv[2], argv[3]);
    }
    if (argc == 3 && strcmp(argv[1], "formats") == 0) {
        return BuildFormatSamples(argv[2]);
    }
    return ToolUsageError(kUsage);
}
