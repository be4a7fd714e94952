// Reading a key-controller file against libxml2's own DOM load of the same file, in the same run:
// the reader's cost over the parse (key elements walked, values converted, arrays grown) shows as the
// "ratio" counter, meant to stay within 3.

#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <cmath>
#include <cstdio>
#include <unistd.h>
#include <string>

#include "BenchPair.h"
#include "animwriter/AnimWriter.h"
#include "qvAnim/qvAnimController.h"
#include "qvXMB/CXmlDom.h"

namespace {

constexpr int kKeys = 1000;

std::string WriteFixture() {
    const std::string path = "/tmp/mrv_bench_anim_" + std::to_string(getpid()) + ".xml";
    qvAnimQuatController* track = qvAnimController::CreateQuat();
    for (int i = 0; i < kKeys; ++i) {
        const float angle = 0.01f * static_cast<float>(i);
        track->AddKey(static_cast<float>(i) / 30.0f, qvMathQuat(0.0f, std::sin(angle), 0.0f, std::cos(angle)));
    }
    WriteAnimControllerFile(path, {track});
    qvAnimController::Delete(track);
    return path;
}

void ReadControllerFile(benchmark::State& state) {
    const std::string path = WriteFixture();
    auto reader = [&path] {
        XmlDocument* document = nullptr;
        XmlNode* element = nullptr;
        if (CXmlDom::Load(&document, path.c_str()) && CXmlDom::GetRequiredNode(document, "Track0", &element)) {
            qvAnimQuatController* track = qvAnimController::CreateQuat();
            track->ReadXml(element);
            benchmark::DoNotOptimize(track->GetKeyCount());
            qvAnimController::Delete(track);
        }
        CXmlDom::Release(document);
    };
    auto libxml = [&path] {
        xmlDocPtr document = xmlReadFile(path.c_str(), nullptr, 0);
        benchmark::DoNotOptimize(document);
        xmlFreeDoc(document);
    };
    bench::MeasurePair(state, "controllers", reader, "libxml2", libxml);
    remove(path.c_str());
}
BENCHMARK(ReadControllerFile)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
