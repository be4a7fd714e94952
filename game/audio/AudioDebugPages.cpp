#include "audio/AudioDebugPages.h"

#include "qvAudio/qvAudioEngine.h"
#include "qvDebug/qvDebug.h"
#include "qvDebug/qvDebugPageTable.h"

namespace {

constexpr int32_t kTextX = 300;
constexpr int32_t kTextY = 50;
constexpr int32_t kDebugRows = 12;

void NoItems(qvDebugHandle) {}

void ShowView(qvDebugHandle handle, int32_t view) {
    char lines[kDebugRows][kAudioDebugLineSize];
    const int32_t count = qvAudioGetEngine().FormatDebugView(view, lines, kDebugRows);
    qvDebug& out = qvDebugPageLibrary(handle);
    for (int32_t i = 0; i < count; ++i) {
        if (i == 0) {
            qvDebugPrintLineAt(out, kTextX, kTextY, "%s", lines[i]);
        } else {
            qvDebugPrintLine(out, "%s", lines[i]);
        }
    }
}

}  // namespace

void ShowAudioOutputPage(qvDebugHandle handle) { ShowView(handle, kAudioDebugOutputView); }

void ShowAudioProcessingPage(qvDebugHandle handle) { ShowView(handle, kAudioDebugProcessingView); }

void AudioRegisterDebugPages() {
    static const qvDebugMenuPage kPages[] = {
        {"Output", kAudioDebugMenu, NoItems, ShowAudioOutputPage},
        {"Processing", kAudioDebugMenu, NoItems, ShowAudioProcessingPage},
    };
    qvDebugPageTable& table = qvDebugGetPageTable();
    for (const qvDebugMenuPage& page : kPages) {
        if (!qvDebugFindMenuPage(table, page.parent, page.name)) {
            qvDebugAddMenuPage(table, page);
        }
    }
}
