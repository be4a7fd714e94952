// The particle library's .PRT images: any bytes are bound against a material set and installed, or
// refused with the image left as it was. An installed image runs frames of emission and simulation and is
// drawn, touching nothing outside its pools; its counts stay within its pools and its groups' capacities.

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "FuzzHarness.h"
#include "FuzzQuietLog.h"
#include "prtwriter/PrtWriter.h"
#include "qvMath/qvCRand.h"
#include "qvMath/qvMathMatrix.h"
#include "qvParticles/qvPrtLibrary.h"
#include "qvParticles/qvPrtMaterialSet.h"
#include "qvParticles/qvPrtSystem.h"
#include "qvRender/qvRenderHash.h"

namespace {

// Binds arbitrary bytes to a small fixed material set, installs them as a particle system and runs
// it for a few frames. Binding and installing both work in place on one copy of the input, so a
// snapshot is taken before each and a refusal is compared with its own snapshot. The two steps
// must agree on whether an image is acceptable. RunFrames then relies on shared state, the current
// system and the random seed, and resets both. Inputs above this limit of 65536 bytes are turned
// away before any work.
constexpr size_t kPrtFuzzMax = 64 * 1024;

class FuzzSprites : public qvPrtRenderContext {
public:
    bool Submit(const qvPrtSubmission& s) override {
        for (int32_t i = 0; i < s.count; ++i) {
            FUZZ_CHECK(s.sprites[i].position != nullptr && s.sprites[i].texCoords != nullptr, "sprite without data");
        }
        sprites += s.count;
        return true;
    }
    int64_t sprites = 0;
};

const qvPrtMaterialSet& Materials() {
    static qvPrtMaterialSet set;
    // Only the addresses count: they give each material a distinct non-null body. They are static
    // like the set, so the stored pointers stay valid between inputs.
    static uint8_t bodies[4];
    if (set.Count() == 0) {
        const char* names[] = {"smoke", "dust", "gravel", "leaf"};
        for (int i = 0; i < 4; ++i) {
            set.Add(qvRenderHashSum(names[i], static_cast<int32_t>(strlen(names[i]))), &bodies[i]);
        }
    }
    return set;
}

void RunFrames(qvPrtSystem& system) {
    // The system is a local of the caller, so the current pointer is set back to null at the end
    // and cannot outlive it.
    qvPrtSystem::MakeCurrent(&system);
    qvCRandSeed(1);
    qvMathMatrix view;
    qvMathMatrix projection;
    qvMathMat44Identity(view);
    qvMathMat44Identity(projection);
    view.row[3].z = 5.0f;
    FuzzSprites sprites;
    sprites.materials = &Materials();
    for (int frame = 0; frame < 4; ++frame) {
        // Three steps of 0.05 are followed by one of -1.0, so the simulation must also cope with
        // time running backwards past its start.
        system.Update(frame == 3 ? -1.0f : 0.05f);
        system.Draw(view, projection, nullptr, sprites);
    }
    const qvPrtHeader& h = *system.Header();
    for (int32_t i = 0; i < h.groupCount; ++i) {
        const qvPrtGroup& g = *system.Group(i);
        // The cursor may equal the capacity: with a capacity of 8 it may be 0 to 8. A negative
        // capacity counts as 0 and leaves 0 as the only valid cursor.
        FUZZ_CHECK(g.recycleCursor >= 0 && g.recycleCursor <= std::max(g.capacity, 0), "recycle cursor %d of %d",
                   g.recycleCursor, g.capacity);
    }
    (void)system.IsAlive();
    system.SetTint(200, 100, 0, 0.5f);
    system.Restart(7);
    qvPrtSystem::MakeCurrent(nullptr);
    qvCRandSeed(1);
}

}  // namespace

bool FuzzPrtImage(const uint8_t* data, size_t size) {
    if (size > kPrtFuzzMax) {
        return false;
    }
    // Static because the global channel pointer keeps referring to it after this call returns.
    static FuzzQuietLog quiet;
    g_qvParticles.logChannel = &quiet;
    std::vector<uint8_t> image(data, data + size);
    const std::vector<uint8_t> before = image;
    const bool bound = qvPrtSystem::BindMaterials(image.data(), static_cast<uint32_t>(size), Materials());
    if (!bound) {
        FUZZ_CHECK(image == before, "a refused binding changed the image");
    }
    // A successful binding may have changed the image, so a refused install is measured against
    // this state and not against the original bytes.
    const std::vector<uint8_t> bindOnly = image;
    qvPrtSystem system;
    if (!system.Install(image.data(), static_cast<uint32_t>(size))) {
        FUZZ_CHECK(image == bindOnly, "a refused image was changed");
        FUZZ_CHECK(!bound, "an image bound but was refused");
        return false;
    }
    FUZZ_CHECK(bound, "an image installed but was refused for binding");
    FUZZ_CHECK(system.Header()->state == 2, "an installed system is not marked installed");
    RunFrames(system);
    return true;
}

void SeedPrtImage(FuzzSeeds& out) {
    const std::filesystem::path folder = std::filesystem::path(MRV_SOURCE_DIR) / "sample" / "fx" / "particles";
    std::vector<std::filesystem::path> files;
    // With an error code a missing folder yields an empty walk instead of an exception, and so no
    // seeds.
    std::error_code code;
    for (const auto& entry : std::filesystem::directory_iterator(folder, code)) {
        files.push_back(entry.path());
    }
    // Directory order is unspecified; sorting keeps the seed order the same between runs.
    std::sort(files.begin(), files.end());
    for (const std::filesystem::path& file : files) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        PrtDescription description;
        std::string error;
        if (!PrtParseDescription(text.str(), &description, &error)) {
            continue;
        }
        out.push_back({file.stem().string() + ".PRT", PrtWriteImage(description, &error)});
    }
}
