/*
 * Builds and prints two debug pages over the audio service. GSAudioRegisterPages enters each with
 * a build function, which fills the menu, and a show function, which prints text. The client
 * page's items point straight into the service's client descriptions, so an edit needs no copying
 * back, and g_clientIndex ties its builder to its printer. The overview takes two steps:
 * GSAudioFormatOverview writes lines into a GSAudioPageText, and ShowOverviewPage prints them.
 */
#include "audio/GSAudioPages.h"

#include <cstdarg>
#include <cstdio>

#include "audio/AudioDebugPages.h"
#include "audio/GSAudio.h"
#include "audio/GSAudioClientPipeline.h"
#include "frame/GApplication.h"
#include "frame/GameModeNames.h"
#include "qvAudio/qvAudioEmitter.h"
#include "qvAudio/qvAudioEngine.h"
#include "qvAudio/qvAudioHeap.h"
#include "qvDebug/qvDebug.h"
#include "qvDebug/qvDebugPageTable.h"

namespace {

constexpr int32_t kPageTextX = 300;
constexpr int32_t kPageTextY = 50;

int32_t g_clientIndex = 0;  // the client the "Clients" page shows

// Writes the next line of the page: vsnprintf cuts the text to 95 characters and the terminator,
// and count moves on by one. Once 48 lines are filled, further ones are dropped without a sign.
void Add(GSAudioPageText& text, const char* format, ...) {
    if (text.count >= kAudioPageLines) {
        return;
    }
    va_list args;
    va_start(args, format);
    vsnprintf(text.lines[text.count++], kAudioPageLineSize, format, args);
    va_end(args);
}

const char* YesNo(bool value) { return value ? "YES" : "NO"; }

// The pipeline in use of a client slot, or null.
GSAudioPipelineUse* UseOf(GSAudio& audio, int32_t client) {
    // A client may hold one use for each pipeline kind; the first in table order is returned, so
    // the pages show the figures of that pipeline and not a sum over the kinds.
    for (GSAudioPipelineUse& use : audio.pipelineUses) {
        if (use.pipeline && use.client == client) {
            return &use;
        }
    }
    return nullptr;
}

// Playing heard sources and all sources of a client's pipeline.
void CountSources(GSAudioClientPipeline* pipeline, int32_t& active, int32_t& total) {
    active = 0;
    total = 0;
    if (pipeline) {
        pipeline->CountSources(active, total);
    }
}

void NoPageItems(qvDebugHandle) {}

void ShowOverviewPage(qvDebugHandle handle) {
    GSAudioPageText text;
    const GApplication* app = GetApplication();
    GSAudioFormatOverview(GetAudioService(), app != nullptr, app ? app->currentModeId : -1, text);
    qvDebug& out = qvDebugPageLibrary(handle);
    for (int32_t i = 0; i < text.count; ++i) {
        if (i == 0) {
            qvDebugPrintLineAt(out, kPageTextX, kPageTextY, "%s", text.lines[i]);
        } else {
            qvDebugPrintLine(out, "%s", text.lines[i]);
        }
    }
}

void BuildClientsPage(qvDebugHandle handle);

int RefreshClients(qvDebugHandle handle) {
    BuildClientsPage(handle);
    return 1;
}

// The value items are bound to the client selected at this moment. Nothing here rebuilds them when
// Index changes; choosing Refresh does, through RefreshClients.
void BuildClientsPage(qvDebugHandle handle) {
    qvDebugMenu* menu = qvDebugMenuOf(handle);
    if (!menu) {
        return;
    }
    qvDebugMenu::Reset(handle);
    menu->count = 0;
    GSAudio& audio = GetAudioService();
    const int32_t count = audio.clientCount;
    // The count may have shrunk since the last build: with 5 clients an index of 7 becomes 4, with
    // none it becomes 0.
    g_clientIndex = g_clientIndex >= count ? (count > 0 ? count - 1 : 0) : g_clientIndex;
    qvDebugMenuCallbackItem("Refresh", &RefreshClients, kDebugItemAction).AddTo(*menu);
    qvDebugMenuIntItem("Index", &g_clientIndex, 0, count > 0 ? count - 1 : 0, 1).AddTo(*menu);
    if (count > 0 && audio.IsClientUsed(g_clientIndex)) {
        GSAudioClientDesc& client = audio.clients[g_clientIndex];
        qvDebugMenuFloatItem("Volume", &client.volume, 0.0f, 1.0f, 0.05f).AddTo(*menu);
        qvDebugMenuFloatItem("Pitch", &client.pitch, 0.0f, 2.0f, 0.05f).AddTo(*menu);
        qvDebugMenuIntItem("Priority rank", &client.priorityRank, 0, count - 1, 1).AddTo(*menu);
        qvDebugMenuFloatItem("Priority factor", &client.priorityFactor, 0.0f, 1.0f, 0.05f).AddTo(*menu);
        qvDebugMenuBoolItem("Music", &client.music).AddTo(*menu);
        qvDebugMenuBoolItem("Pause", &client.paused).AddTo(*menu);
        qvDebugMenuBoolItem("Mute", &client.muted).AddTo(*menu);
    }
    qvDebugMenu::SelectFirst(*menu);
    qvDebugPageLibrary(handle).currentPage = &g_qvDebugVariablesPage;
}

void ShowClientsPage(qvDebugHandle handle) {
    GSAudio& audio = GetAudioService();
    if (audio.clientCount <= 0 || !audio.IsClientUsed(g_clientIndex)) {
        return;
    }
    const GSAudioClientDesc& client = audio.clients[g_clientIndex];
    qvDebug& out = qvDebugPageLibrary(handle);
    qvDebugPrintLineAt(out, kPageTextX, kPageTextY, "Name : %s", client.name);
    qvDebugPrintLine(out, "Mixer name : %s", client.mixer);
    if (const GSAudioPipelineUse* use = UseOf(audio, g_clientIndex)) {
        qvDebugPrintLine(out, "Attenuation factor : %f", static_cast<double>(use->attenuation));
        qvDebugPrintLine(out, "Effective volume : %f", static_cast<double>(use->pipeline->GetSmoothedVolume()));
    }
}

}  // namespace

const char* GSAudioModeLabel(bool hasMode, int32_t modeId) {
    if (!hasMode) {
        return "Unknown";
    }
    // The range test comes first, so the lookup sees only ids from 0 to below kAudioGameModeCount;
    // a null name gets the same label as an id out of range.
    const char* name = modeId >= 0 && modeId < kAudioGameModeCount ? GameModeIdToName(modeId) : nullptr;
    return name ? name : "GAME_MODE_UNKNOWN";
}

// Eleven lines are headings and engine figures, which leaves 37 of the 48 for mixers and clients
// together. The mixers come first, so the last clients are cut when space runs out.
void GSAudioFormatOverview(GSAudio& audio, bool hasMode, int32_t modeId, GSAudioPageText& text) {
    const qvAudioEngine& engine = qvAudioGetEngine();
    Add(text, "Timing");
    Add(text, "Processor usage   : %.1f%%", static_cast<double>(engine.GetProcessorUsage()));
    // Scaled by 1000 and cut to a whole number: 0.0127 prints as 12 ms.
    Add(text, "Thread sleep time : %i ms", static_cast<int>(engine.GetThreadSleepTime() * 1000.0f));
    Add(text, "Memory");
    Add(text, "%i bytes used", static_cast<int>(qvAudioHeapUsedBytes()));
    Add(text, "%i bytes free", static_cast<int>(qvAudioHeapFreeBytes()));
    Add(text, "%i fragments", static_cast<int>(qvAudioHeapBlockCount()));
    Add(text, "Mixers");
    Add(text, "%-20s %-20s %-10s %-6s %s", "Name", "Output", "Volume", "Muted", "Enabled");
    for (int32_t i = 0; i < kAudioMixerCapacity; ++i) {
        if (audio.IsMixerUsed(i)) {
            const GSAudioMixer& m = audio.mixers[i];
            Add(text, "%-20s %-20s %-10f %-6s %s", m.name, m.parent ? m.parent->name : kAudioMainOutputName,
                static_cast<double>(m.volume), YesNo(m.muted), YesNo(m.enabled));
        }
    }
    Add(text, "Clients ( Mix - %s )", GSAudioModeLabel(hasMode, modeId));
    Add(text, "%-20s %-20s %-10s %-6s %s", "Name", "Output", "Volume", "Paused", "Sources (Active/Total)");
    // GetClientPipeline and ReleasePipeline change the use table under this lock, so it is held
    // until the last client is counted; CountSources takes each pipeline's own lock inside it.
    qvSysMutexLock hold(audio.clientLock);
    for (int32_t i = 0; i < kAudioClientCapacity; ++i) {
        if (!audio.IsClientUsed(i)) {
            continue;
        }
        const GSAudioClientDesc& c = audio.clients[i];
        const GSAudioPipelineUse* use = UseOf(audio, i);
        int32_t active = 0;
        int32_t total = 0;
        CountSources(use ? use->pipeline : nullptr, active, total);
        Add(text, "%-20s %-20s %-10f %-6s %i / %i", c.name, c.mixer, static_cast<double>(c.volume), YesNo(c.paused),
            active, total);
    }
}

void GSAudioRegisterPages() {
    static const qvDebugMenuPage kPages[] = {
        {"Clients", kAudioDebugMenu, BuildClientsPage, ShowClientsPage},
        {"Overview", kAudioDebugMenu, NoPageItems, ShowOverviewPage},
    };
    qvDebugPageTable& table = qvDebugGetPageTable();
    for (const qvDebugMenuPage& page : kPages) {
        // A page already in the table is skipped, so a second call adds nothing.
        if (!qvDebugFindMenuPage(table, page.parent, page.name)) {
            qvDebugAddMenuPage(table, page);
        }
    }
}
