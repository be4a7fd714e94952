// The particle library on its own, no device: the update of one full group of 2048 particles against a
// plain integration loop over the same particles (goal: at most twice), and a frame of the six car
// effects' sample files with ten running copies each, updated and drawn into a sprite count (goal: under
// 10% of a 1/60 s frame, with nothing allocated).

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BenchPair.h"
#include "FrameBudget.h"
#include "prtwriter/PrtWriter.h"
#include "qvMath/qvMathMatrix.h"
#include "qvParticles/qvPrtMaterialSet.h"
#include "qvParticles/qvPrtSystem.h"
#include "qvRender/qvRenderHash.h"

namespace {

// Effect descriptions in text form are turned into binary images, and each image is installed into
// a particle system of its own. One benchmark fills a single group and races the library's update
// against a plain loop over the same arrays. The other runs sixty systems through update and draw,
// with a render context that just adds up sprite counts. A system is made current before it is
// updated or drawn, and the current one is cleared before the systems go away.
constexpr float kStep = 1.0f / 60.0f;
const char* const kCarEffects[] = {"PRT_BURN", "PRT_SMOKE", "PRT_DUST", "PRT_START", "PRT_GRASS", "PRT_GRAVEL"};
constexpr int kCopies = 10;

// A description that does not parse gives an empty image and its error text is dropped, so callers
// must test for empty.
std::vector<uint8_t> Image(const std::string& text) {
    PrtDescription description;
    std::string error;
    if (!PrtParseDescription(text, &description, &error)) {
        return {};
    }
    return PrtWriteImage(description, &error);
}

// A file that cannot be opened raises no error here; the text simply comes back empty.
std::string SampleText(const char* name) {
    std::ifstream in(std::string(MRV_SAMPLE_SOURCES) + "/fx/particles/" + name + ".txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Counts the sprites handed to it, as a draw that reserves nothing.
class SpriteCount : public qvPrtRenderContext {
public:
    bool Submit(const qvPrtSubmission& s) override {
        sprites += s.count;
        return true;
    }
    int64_t sprites = 0;
};

// Install is given a pointer into image, so the two live together and image must not be resized
// afterwards. Being declared first, it is destroyed after the system.
struct Installed {
    std::vector<uint8_t> image;
    qvPrtSystem system;
};

// Fills the group and stops it, counts allocations over 100 updates, and only then races the two
// loops, so the timing's own bookkeeping stays out of the allocation count.
void BM_FullGroupUpdateVersusPlainIntegration(benchmark::State& state) {
    // One group of 2048 slots under gravity and a drag affector, every slot alive (long lifetimes).
    auto full = std::make_unique<Installed>();
    full->image = Image(
        "particles 2048\ngroup capacity=2048 seed=1 gravity=0,-9.8,0\n"
        "emitter group=0 shape=2 mode=3 rate=0 count=1 lifetime=1000,0 speed=2,0.5 size=1\n"
        "affector group=0 effects=0x20 drag=0.1\nrenderer group=0 material=smoke\n");
    if (full->image.empty() || !full->system.Install(full->image.data(), static_cast<uint32_t>(full->image.size()))) {
        state.SkipWithError("the group does not install");
        return;
    }
    qvPrtSystem& system = full->system;
    qvPrtSystem::MakeCurrent(&system);
    system.Update(kStep);
    system.Update(kStep);
    system.Group(0)->flags |= kPrtGroupStopped;  // full: measure the simulation, not the recycling
    const int32_t n = 2048;
    // Pointers to the first element of three parallel arrays, where index i is the same particle
    // in each; n has to match the capacity in the description.
    qvPrtParticle* particles = system.Particle(0);
    qvPrtMotion* motions = system.Motion(0);
    qvPrtPosition* positions = system.Position(0);
    const uint64_t before = BenchAllocationCount();
    for (int i = 0; i < 100; ++i) {
        system.Update(kStep);
    }
    // This is the total for the 100 updates, not a figure per update.
    state.counters["allocations"] = static_cast<double>(BenchAllocationCount() - before);
    bench::MeasurePair(
        state, "update", [&] { system.Update(kStep); },
        "plain",
        [&] {
            // The floor writes to the very arrays the library updates, so both touch the same
            // memory. Positions move by the old velocity before gravity changes it; one step takes
            // 9.8 / 60, about 0.163, off the vertical speed. Drag is not applied here.
            for (int32_t i = 0; i < n; ++i) {
                qvPrtVector& x = positions[i].p;
                qvPrtMotion& m = motions[i];
                m.force = {0.0f, -9.8f, 0.0f, 0.0f};
                x.x += m.velocity.x * kStep;
                x.y += m.velocity.y * kStep;
                x.z += m.velocity.z * kStep;
                m.velocity.x += m.force.x * kStep;
                m.velocity.y += m.force.y * kStep;
                m.velocity.z += m.force.z * kStep;
                particles[i].age += kStep;
            }
            benchmark::DoNotOptimize(positions);
        });
    // Shows whether the group was still full at the end; with fewer live particles the two sides
    // would not do equal work.
    state.counters["live"] = system.Group(0)->liveCount;
    qvPrtSystem::MakeCurrent(nullptr);
}
BENCHMARK(BM_FullGroupUpdateVersusPlainIntegration)->UseManualTime()->Iterations(2000);

void BM_SixCarEffectsTenCopiesFrame(benchmark::State& state) {
    qvPrtMaterialSet materials;
    static uint8_t bodies[4];
    const char* names[] = {"smoke", "dust", "gravel", "leaf"};
    for (int i = 0; i < 4; ++i) {
        // Materials are keyed by the hash of the name without its closing zero, and the four
        // distinct addresses keep them apart.
        materials.Add(qvRenderHashSum(names[i], static_cast<int32_t>(strlen(names[i]))), &bodies[i]);
    }
    std::vector<std::unique_ptr<Installed>> slots;
    for (const char* effect : kCarEffects) {
        std::vector<uint8_t> master = Image(SampleText(effect));
        // Binding is done once on the master image, before it is copied, so the ten copies carry
        // the bound materials with them.
        if (master.empty() ||
            !qvPrtSystem::BindMaterials(master.data(), static_cast<uint32_t>(master.size()), materials)) {
            state.SkipWithError((std::string(effect) + " does not build").c_str());
            return;
        }
        for (int copy = 0; copy < kCopies; ++copy) {
            auto slot = std::make_unique<Installed>();
            // Each copy gets its own bytes, so no two systems are installed on the same buffer.
            slot->image = master;
            if (!slot->system.Install(slot->image.data(), static_cast<uint32_t>(slot->image.size()))) {
                state.SkipWithError((std::string(effect) + " does not install").c_str());
                return;
            }
            // Passes 1 to 10, a different value for each copy of an effect.
            slot->system.Restart(static_cast<uint32_t>(copy + 1));
            slots.push_back(std::move(slot));
        }
    }
    qvMathMatrix view;
    qvMathMatrix projection;
    qvMathMat44Identity(view);
    qvMathMat44Identity(projection);
    // With row vectors, the view moves a point at the origin to z = 10 and the projection copies z
    // into w, giving w = 10. Left at the identity, w would be 1 at any depth.
    view.row[3].z = 10.0f;
    projection[2][3] = 1.0f;
    projection[3][3] = 0.0f;
    SpriteCount sprites;
    sprites.materials = &materials;
    auto frame = [&] {
        for (auto& slot : slots) {
            qvPrtSystem::MakeCurrent(&slot->system);
            slot->system.Update(kStep);
            slot->system.Draw(view, projection, nullptr, sprites);
        }
    };
    for (int warm = 0; warm < 120; ++warm) {  // two seconds: every effect at its full count
        frame();
    }
    // Drops the sprites of the 120 warm-up frames, which would otherwise inflate the average per
    // frame.
    sprites.sprites = 0;
    RunFrameBudget(state, "the car effects' frame", frame);
    state.counters["sprites_per_frame"] =
        benchmark::Counter(static_cast<double>(sprites.sprites), benchmark::Counter::kAvgIterations);
    // The slots are destroyed when the function returns, so the last one must not stay current.
    qvPrtSystem::MakeCurrent(nullptr);
}
BENCHMARK(BM_SixCarEffectsTenCopiesFrame);

}  // namespace
