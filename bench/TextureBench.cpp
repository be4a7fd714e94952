// DXT1 decoding (a whole image, and one texel at a time as the world's maps are read), and the shader
// registry's lookup of a material's pair: exact, and through the pixel-level and family fall-backs.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "qvRender/qvRender.h"
#include "resimagebuilder/TextureImageWriter.h"

namespace {

// A DXT1 picture of w x w texels of varied blocks.
std::vector<uint8_t> Blocks(uint32_t width) {
    std::vector<uint8_t> blocks(static_cast<size_t>(width) * width / 2);
    uint32_t seed = 12345;
    for (uint8_t& b : blocks) {
        seed = seed * 214013 + 2531011;
        b = static_cast<uint8_t>(seed >> 16);
    }
    return blocks;
}

void DecodeDXT1(benchmark::State& state) {
    const uint32_t width = static_cast<uint32_t>(state.range(0));
    const std::vector<uint8_t> blocks = Blocks(width);
    std::vector<uint32_t> texels(static_cast<size_t>(width) * width);
    for (auto _ : state) {
        qvRenderDecodeDXT1(width, width, texels.data(), blocks.data());
        benchmark::DoNotOptimize(texels.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texels.size()));
}
BENCHMARK(DecodeDXT1)->Arg(256)->Arg(1024);

void DXT1Texel(benchmark::State& state) {
    const uint32_t width = 1024;
    const std::vector<uint8_t> blocks = Blocks(width);
    uint32_t x = 0;
    uint32_t sum = 0;
    for (auto _ : state) {
        x = (x * 1103515245u + 12345u) & (width * width - 1);
        sum += qvRenderDXT1Texel(blocks.data(), x % width, x / width, width);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(DXT1Texel);

// A registry of the configuration's default size holding the built-in set and `extra` permutations.
struct Registry {
    explicit Registry(int32_t extra) {
        qvRenderShaderCapacities c = qvRenderShaderCapacities::FromConfig(qvRenderConfig{});
        memory.resize(qvRenderShaderRegistry::MemorySize(c) + 16);
        arena.Set(memory.data() + (16 - reinterpret_cast<uintptr_t>(memory.data()) % 16) % 16,
                  static_cast<uint32_t>(memory.size() - 16));
        registry.Setup(arena, c);
        registry.RegisterAllShaders();
        for (int32_t i = 0; i < extra; ++i) {
            qvRenderShaderDesc desc;
            desc.SetFamily(0x1000 + i, 0x2000);
            for (uint8_t stage = 0; stage < 2; ++stage) {
                desc.bytes[kDescStage] = stage;
                const hashcode key = desc.Hash();
                registry.RegisterShader("x", 1, KeyLow(key), KeyHigh(key), nullptr, stage == 1, 0, 0, 0, 0);
            }
        }
    }
    ~Registry() { registry.Destroy(); }
    std::vector<uint8_t> memory;
    qvRenderArena arena;
    qvRenderShaderRegistry registry;
};

void FindShaderPair(benchmark::State& state) {
    Registry r(static_cast<int32_t>(state.range(0)));
    qvRenderShaderDesc desc;
    desc.SetFamily(0x1000 + 17, 0x2000);
    qvRenderShaderRecord* vertex = nullptr;
    qvRenderShaderRecord* pixel = nullptr;
    for (auto _ : state) {
        benchmark::DoNotOptimize(r.registry.FindShaderPair(desc, &vertex, &pixel));
    }
}
BENCHMARK(FindShaderPair)->Arg(100)->Arg(4000);

// A material whose family has no shaders: five pixel levels, then the default family.
void FindShadersWithFallBack(benchmark::State& state) {
    Registry r(4000);
    for (uint8_t& level : qvRenderGetCaps().pixelSupported) {
        level = 1;
    }
    alignas(16) static uint8_t memory[1024];
    const qvRenderModel material = qvRenderMaterialBuild(memory, sizeof memory, 0xABCD, 0xEF01, 1, 0, 0, 0);
    qvRenderShaderRecord* vertex = nullptr;
    qvRenderShaderRecord* pixel = nullptr;
    for (auto _ : state) {
        benchmark::DoNotOptimize(r.registry.FindShaders(material, &vertex, &pixel));
    }
}
BENCHMARK(FindShadersWithFallBack);

}  // namespace
