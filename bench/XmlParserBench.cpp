// The system's own XML reader against libxml2's DOM load of the same 5 MB document, in the same run: the
// own reader records only where each element's tags are, so it is meant to take at most a twentieth of
// the DOM load's time (the "ratio" counter).

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <cstdlib>

#include <string>

#include "BenchPair.h"
#include "qvXMB/qvXmlParser.h"

namespace {

constexpr size_t kDocumentBytes = 5u << 20;
constexpr size_t kSortingRequestBytes = 64u << 10;  // above the allocator's small sizes, below its mapped ones

// Nested records with attributes, text and empty elements, as the game's XML files hold them.
std::string SampleDocument() {
    std::string text = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<Tracks>\r\n";
    for (int track = 0; text.size() < kDocumentBytes; ++track) {
        text += "  <Track name=\"track" + std::to_string(track) + "\" kind=\"quat\">\r\n";
        for (int key = 0; key < 16; ++key) {
            text += "    <Key time=\"" + std::to_string(key * 0.033) + "\"><Value>0.0 " + std::to_string(key * 0.1) +
                    " 0.0 1.0</Value><Flags/></Key>\r\n";
        }
        text += "  </Track>\r\n";
    }
    text += "</Tracks>\r\n";
    return text;
}

void BM_XmlParserVersusLibxml2Dom(benchmark::State& state) {
    const std::string text = SampleDocument();
    bool parsed = true;
    auto own = [&] {
        CXmlDoc document;
        parsed = document.SetDoc(text.c_str()) && parsed;
    };
    auto libxml = [&] {
        xmlDocPtr document = xmlReadMemory(text.data(), static_cast<int>(text.size()), "sample.xml", nullptr, 0);
        parsed = document != nullptr && parsed;
        xmlFreeDoc(document);
        // The DOM's freed nodes wait in the allocator's fast lists; sorting them back is the DOM's cost,
        // which the next large allocation (the own reader's table) would otherwise pay. A request past
        // the small sizes sorts them (malloc_trim would also hand the pages back to the system, and the
        // next load would pay for them again: a cost of the machine's paging, many times the load's).
        void* volatile sorting = malloc(kSortingRequestBytes);
        free(sorting);
    };
    bench::MeasurePair(state, "own", own, "libxml2", libxml);
    if (!parsed) {
        state.SkipWithError("a reader refused the sample document");
    }
    state.counters["document_MiB"] = static_cast<double>(text.size()) / (1 << 20);
}
BENCHMARK(BM_XmlParserVersusLibxml2Dom)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
