/*
 * Draws a small set of particle textures in code, describes the materials that use them, compiles
 * the text particle descriptions found in a folder, and packs the lot into one bank. Textures and
 * materials are tied together by hashed names rather than by position. Each stage returns an empty
 * result or false on failure and leaves the reason in a shared string, and the first failure stops
 * the build. The bank is assembled in memory and goes to disk only once it is complete.
 */
#include "SampleParticles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "bankwriter/BankWriter.h"
#include "prtwriter/PrtWriter.h"
#include "qvRender/qvRenderHash.h"
#include "qvRender/qvRenderShaderRegistry.h"
#include "resimagebuilder/MaterialImageWriter.h"
#include "resimagebuilder/TextureImageWriter.h"
#include "toolinput/ToolInput.h"

namespace {

constexpr uint16_t kParticlesGroup = 15;
constexpr uint16_t kTextureType = 3;
constexpr uint16_t kMaterialType = 2;
constexpr uint16_t kPrtType = 18;
constexpr int32_t kTextureFormat = 1;  // A8R8G8B8
// Tied to the mip count of 7 set below: 64, 32, 16, 8, 4, 2, 1. It must also stay even, since the
// leaf sheet splits it into two cells a side.
constexpr int kPictureSize = 64;
// The shader keys the particles service recognises in the first shader key of a material's object: low
// words 0xDEC0C4C4 and 0xCA37336D, high words 0xC4C4C0DE and 0x73078865.
constexpr hashcode kParticleShaderKey = 0xC4C4C0DEDEC0C4C4ull;
constexpr hashcode kSparkleShaderKey = 0x73078865CA37336Dull;

uint64_t Key(const std::string& name) { return qvRenderHashSum(name.data(), static_cast<int32_t>(name.size())); }

// Repeatable noise, so every run draws the same pictures. The products wrap as unsigned
// arithmetic, and keeping 24 bits and dividing by 2^24 gives a value from 0 up to but not
// including 1.
double Hash(uint32_t a, uint32_t b, uint32_t c) {
    uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 13;
    return (h & 0xFFFFFFu) / 16777216.0;
}

uint32_t Argb(double alpha, uint32_t rgb) {
    const uint32_t a = static_cast<uint32_t>(std::lround(std::clamp(alpha, 0.0, 1.0) * 255.0));
    return a << 24 | (rgb & 0x00FFFFFFu);
}

// A soft round puff, its edge broken by noise: smoke and dust.
TexturePixels Puff(uint32_t rgb, uint32_t seed, double softness) {
    TexturePixels p{kPictureSize, kPictureSize, {}};
    const double half = kPictureSize / 2.0;
    for (int y = 0; y < kPictureSize; ++y) {
        for (int x = 0; x < kPictureSize; ++x) {
            // Measured from pixel centres: near 0 in the middle, about 1 at the middle of a side
            // and more in the corners, where the clamp below makes the pixel clear.
            const double r = std::hypot(x + 0.5 - half, y + 0.5 - half) / half;
            // Dividing by 4 gives each 4 x 4 block one noise value, so the edge breaks up in
            // clumps rather than single pixels.
            const double noise = Hash(static_cast<uint32_t>(x / 4), static_cast<uint32_t>(y / 4), seed);
            const double t = std::clamp(1.0 - r - softness * noise, 0.0, 1.0);
            // Smoothstep easing. With r 0.3, softness 0.5 and noise 0.8, t is 0.3 and the alpha
            // 0.216, stored as 55.
            p.argb.push_back(Argb(t * t * (3.0 - 2.0 * t), rgb));
        }
    }
    return p;
}

// A small hard-edged stone, lit from the top left.
TexturePixels Stone() {
    TexturePixels p{kPictureSize, kPictureSize, {}};
    const double half = kPictureSize / 2.0;
    for (int y = 0; y < kPictureSize; ++y) {
        for (int x = 0; x < kPictureSize; ++x) {
            const double dx = (x + 0.5 - half) / half, dy = (y + 0.5 - half) / half;
            // Stretching dx makes the stone narrower than it is tall: with the 0.8 limit it
            // reaches about 0.73 sideways and 0.8 up and down.
            const double r = std::hypot(dx * 1.1, dy);
            // dx + dy is negative towards the top left. At -0.5, -0.5 the sum 1.1 is clamped to
            // 1.0, the centre gets 0.75 (grey 191), and 0.5, 0.5 gets 0.4 (grey 102).
            const double light = std::clamp(0.75 - 0.35 * (dx + dy), 0.3, 1.0);
            const uint32_t grey = static_cast<uint32_t>(std::lround(255.0 * light));
            p.argb.push_back(r < 0.8 ? Argb(1.0, grey << 16 | grey << 8 | grey) : 0u);
        }
    }
    return p;
}

// Four leaves in a 2 x 2 sheet, each turned a quarter further: the frames of a spinning leaf.
TexturePixels Leaves() {
    TexturePixels p{kPictureSize, kPictureSize, {}};
    const int cell = kPictureSize / 2;
    const double half = cell / 2.0;
    for (int y = 0; y < kPictureSize; ++y) {
        for (int x = 0; x < kPictureSize; ++x) {
            // Frames run left to right, then down: x 40, y 10 is frame 1, and x 10, y 40 is frame
            // 2.
            const int frame = (y / cell) * 2 + x / cell;
            // The step is in radians, about 45 degrees, so the frames stand at 0, 45, 90 and 135
            // degrees.
            const double angle = frame * 0.785398;
            const double u = (x % cell + 0.5 - half) / half, v = (y % cell + 0.5 - half) / half;
            const double along = u * std::cos(angle) + v * std::sin(angle);
            // Dividing by the half-width turns the circle test below into a long ellipse. The
            // width also shrinks by frame, from 0.4 in frame 0 to about 0.2 in frame 3.
            const double across = (-u * std::sin(angle) + v * std::cos(angle)) / (0.3 + 0.1 * std::cos(frame));
            const bool inside = along * along + across * across < 0.8;
            const double vein = std::fabs(across) < 0.08 ? 0.7 : 1.0;
            const uint32_t g = static_cast<uint32_t>(std::lround(150.0 * vein));
            p.argb.push_back(inside ? Argb(1.0, 0x60u << 16 | g << 8 | 0x20u) : 0u);
        }
    }
    return p;
}

struct Picture {
    const char* name;
    TexturePixels pixels;
};

// The texture must be spelled as in the picture list of SampleParticlesBank, because both sides
// pass through Key and the hash is the only link.
struct Material {
    const char* name;
    const char* texture;
    hashcode shaderKey;
};

const Material kMaterials[] = {{"smoke", "PUFF", kParticleShaderKey},
                               {"dust", "DUST", kParticleShaderKey},
                               {"gravel", "GRAVEL", kParticleShaderKey},
                               {"leaf", "LEAF", kParticleShaderKey},
                               {"sparkles", "PUFF", kSparkleShaderKey}};

std::vector<uint8_t> MaterialsImage(std::string* why) {
    std::vector<MaterialDesc> materials;
    for (const Material& m : kMaterials) {
        MaterialDesc desc;
        desc.key = Key(m.name);
        desc.name = m.name;
        desc.family = m.shaderKey;
        MaterialSlotDesc slot;
        slot.texture = Key(m.texture);
        slot.sampling = {0, 0, 2, 2};
        desc.layers = {{slot}};
        desc.states[1] = 0;  // no depth write: particles are see-through
        materials.push_back(desc);
    }
    return MaterialBuildImage(materials, why);
}

// Adds one bank entry per .txt file and stops at the first bad one. Entries added before that stay
// in the writer, so the caller must drop it on false.
bool AddPrtFiles(BankWriter& writer, const std::filesystem::path& sources, std::string* why) {
    std::vector<std::filesystem::path> files;
    std::error_code code;
    // With the error code overload, a folder that cannot be opened gives an empty loop and a set
    // code, which is checked afterwards.
    for (const auto& entry : std::filesystem::directory_iterator(sources, code)) {
        if (entry.path().extension() == ".txt") {
            files.push_back(entry.path());
        }
    }
    if (code || files.empty()) {
        *why = sources.string() + ": no particle descriptions";
        return false;
    }
    // Directory order is unspecified; sorting keeps the order of entries the same from run to run.
    std::sort(files.begin(), files.end());
    for (const std::filesystem::path& file : files) {
        std::vector<uint8_t> text;
        std::string error;
        if (!ToolReadInput(file.string().c_str(), kToolTextMax, text, error)) {
            *why = file.string() + ": " + error;
            return false;
        }
        PrtDescription description;
        if (!PrtParseDescription(std::string(text.begin(), text.end()), &description, &error)) {
            *why = file.string() + ": " + error;
            return false;
        }
        const std::vector<uint8_t> image = PrtWriteImage(description, &error);
        if (image.empty()) {
            *why = file.string() + ": " + error;
            return false;
        }
        // The entry name comes from the file name, so smoke.txt becomes FX\smoke.PRT.
        writer.Add("FX\\" + file.stem().string() + ".PRT", image.data(), image.size(), kParticlesGroup, kPrtType);
    }
    return true;
}

}  // namespace

// An empty result means failure. The why pointer must not be null, as AddPrtFiles writes through
// it.
std::vector<uint8_t> SampleParticlesBank(const std::filesystem::path& sources, std::string* why) {
    BankWriter writer;
    const Picture pictures[] = {{"PUFF", Puff(0xFFFFFF, 1, 0.35)},
                                {"DUST", Puff(0xE8D8C0, 2, 0.5)},
                                {"GRAVEL", Stone()},
                                {"LEAF", Leaves()}};
    for (const Picture& picture : pictures) {
        TextureImageDesc desc;
        desc.key = Key(picture.name);
        desc.format = kTextureFormat;
        desc.mips = 7;
        const std::vector<uint8_t> image = TextureBuildImage({picture.pixels}, desc, why);
        if (image.empty()) {
            return {};
        }
        writer.Add(std::string("FX\\") + picture.name + ".2db", image.data(), image.size(), kParticlesGroup, kTextureType);
    }
    const std::vector<uint8_t> materials = MaterialsImage(why);
    if (materials.empty()) {
        return {};
    }
    writer.Add("FX\\particles.2dm", materials.data(), materials.size(), kParticlesGroup, kMaterialType);
    if (!AddPrtFiles(writer, sources, why)) {
        return {};
    }
    ByteBuffer bytes;
    if (!writer.Build(bytes, why)) {
        return {};
    }
    return bytes;
}

// Returns 0 on success and 1 on failure. A failed build returns before the output path is touched,
// so an earlier bank file stays as it was.
int BuildParticlesBank(const std::filesystem::path& sources, const std::filesystem::path& data) {
    std::string why;
    const std::vector<uint8_t> bank = SampleParticlesBank(sources, &why);
    if (bank.empty()) {
        fprintf(stderr, "sampledata: particles.bnk: %s\n", why.c_str());
        return 1;
    }
    const std::filesystem::path path = data / "FX" / "particles.bnk";
    std::error_code code;
    // The error code is not examined here; if the folder is still absent, the write below fails
    // and reports it.
    std::filesystem::create_directories(path.parent_path(), code);
    if (!WriteFileBytes(path.string(), bank)) {
        fprintf(stderr, "sampledata: %s: cannot write\n", path.string().c_str());
        return 1;
    }
    printf("%s\t%zu\n", path.string().c_str(), bank.size());
    return 0;
}
