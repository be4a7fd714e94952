/*
 * Feeds the audio engine's state to the debug menu as text pages, editable menu items and a 3-D
 * view. AudioRegisterDebugPages enters each page with a build callback, which fills the menu, and
 * a show callback, which prints the lines. The "Pipelines" callbacks share g_pipelineIndex: the
 * menu edits it, the build callback brings it back into range, and both use it to fetch the
 * pipeline. AudioDrawPipelines stands apart from the pages and passes each pipeline a drawing
 * object that turns its shapes into renderer debug commands.
 */
#include "audio/AudioDebugPages.h"

#include "qvAudio/qvAudioEngine.h"
#include "qvAudio/qvAudioPipeline.h"
#include "qvDebug/qvDebug.h"
#include "qvDebug/qvDebugPageTable.h"

namespace {

constexpr int32_t kTextX = 300;
constexpr int32_t kTextY = 50;
constexpr int32_t kDebugRows = 12;
constexpr int32_t kPipelineIndent = 10;

// The "Index" item is given this variable's address, so the selection outlasts a rebuild of the
// menu.
int32_t g_pipelineIndex = 0;  // the pipeline the "Pipelines" page shows

// Fills the build slot of the pages that have text but no menu items.
void NoItems(qvDebugHandle) {}

void ShowView(qvDebugHandle handle, int32_t view) {
    char lines[kDebugRows][kAudioDebugLineSize];
    const int32_t count = qvAudioGetEngine().FormatDebugView(view, lines, kDebugRows);
    qvDebug& out = qvDebugPageLibrary(handle);
    for (int32_t i = 0; i < count; ++i) {
        // Only the first line is placed by coordinates; the others follow from the cursor it
        // leaves. The lines go through "%s" so that a percent sign in them prints as it is.
        if (i == 0) {
            qvDebugPrintLineAt(out, kTextX, kTextY, "%s", lines[i]);
        } else {
            qvDebugPrintLine(out, "%s", lines[i]);
        }
    }
}

// The selected pipeline's values as menu items, under its lock.
void AddPipelineItems(qvDebugMenu& menu, qvAudioPipeline& pipeline) {
    qvAudioDebugItems items;
    {
        // The lock covers only the gathering of the items and is released before the menu is
        // touched. The items carry pointers to the values, so the menu entries below are made on
        // the pipeline's own variables, not on copies.
        qvSysMutexLock hold(pipeline.lock);
        pipeline.BuildDebugPage(items);
    }
    for (int32_t i = 0; i < items.count; ++i) {
        const qvAudioDebugItem& item = items.items[i];
        // An item is either a float with its range and step or a bool; the value pointer is cast
        // by this kind, so a new kind needs its own branch here.
        if (item.kind == kAudioDebugFloatItem) {
            qvDebugMenuFloatItem(item.label, static_cast<float*>(item.value), item.minimum, item.maximum, item.step)
                .AddTo(menu);
        } else {
            qvDebugMenuBoolItem(item.label, static_cast<bool*>(item.value)).AddTo(menu);
        }
    }
}

// The pipelines' 3-D debug view through the renderer's debug commands, each found by name; a command
// that is not registered draws nothing.
class PrimitiveDraw : public qvAudioDebugDraw {
public:
    // The commands are looked up once per object. A name that is not found leaves a null pointer,
    // which Run tests before it executes anything.
    explicit PrimitiveDraw(qvDebug& library)
        : line(qvDebugFindPrimitive(library.registries, "3DLine")),
          text(qvDebugFindPrimitive(library.registries, "3DText")),
          sphere(qvDebugFindPrimitive(library.registries, "PrimSphere")),
          cone(qvDebugFindPrimitive(library.registries, "Cone")) {}

    // Arguments go by position: two vectors, the colour, then two flags, five in all. Each helper
    // fills the slot at args.count and moves the count on, so the order of the calls is the order
    // of the arguments.
    void Line(const qvMathVec& from, const qvMathVec& to, const uint8_t (&rgba)[4]) override {
        qvDebugArgs args;
        Vector(args, from);
        Vector(args, to);
        Finish(args, rgba, 2);
        Run(line, args);
    }
    void Text(const qvMathVec& at, const char* label, const uint8_t (&rgba)[4]) override {
        qvDebugArgs args;
        args.args[args.count].type = QV_DEBUG_ARG_TEXT;
        args.args[args.count++].text = label;
        Vector(args, at);
        Finish(args, rgba, 1);
        Run(text, args);
    }
    void Sphere(const qvMathVec& centre, float radius, const uint8_t (&rgba)[4]) override {
        qvDebugArgs args;
        // The sphere's centre goes in as three separate floats, unlike the vectors of the other
        // shapes: four floats, the colour and two flags make seven arguments.
        for (float value : {centre.x, centre.y, centre.z, radius}) {
            Float(args, value);
        }
        Finish(args, rgba, 2);
        Run(sphere, args);
    }
    void Cone(const qvMathVec& apex, const qvMathVec& direction, float degrees, float length,
              const uint8_t (&rgba)[4]) override {
        qvDebugArgs args;
        Vector(args, apex);
        Vector(args, direction);
        Float(args, degrees);
        Float(args, length);
        Finish(args, rgba, 1);
        Run(cone, args);
    }

private:
    static void Vector(qvDebugArgs& args, const qvMathVec& v) {
        args.args[args.count].type = QV_DEBUG_ARG_VECTOR;
        args.args[args.count++].vector = v;
    }
    static void Float(qvDebugArgs& args, float value) {
        args.args[args.count].type = QV_DEBUG_ARG_FLOAT;
        args.args[args.count++].value = value;
    }
    // The colour, then the flags (each 1) while there is room.
    static void Finish(qvDebugArgs& args, const uint8_t (&rgba)[4], int32_t flags) {
        args.args[args.count].type = QV_DEBUG_ARG_COLOUR;
        for (int32_t i = 0; i < 4; ++i) {
            args.args[args.count].colour[i] = rgba[i];
        }
        // The four colour bytes share one slot, so the count moves on only after the loop.
        ++args.count;
        for (int32_t i = 0; i < flags && args.count < kDebugMaxArgs; ++i) {
            Float(args, 1.0f);
        }
    }
    static void Run(qvDebugDrawPrimitive* primitive, const qvDebugArgs& args) {
        if (primitive) {
            primitive->Execute(args);
        }
    }

    qvDebugDrawPrimitive* line;
    qvDebugDrawPrimitive* text;
    qvDebugDrawPrimitive* sphere;
    qvDebugDrawPrimitive* cone;
};

// Rebuilds the whole item list, so the items of a newly selected pipeline replace those of the one
// before.
int RefreshPipelines(qvDebugHandle handle) {
    BuildAudioPipelinesPage(handle);
    return 1;
}

}  // namespace

void BuildAudioPipelinesPage(qvDebugHandle handle) {
    qvDebugMenu* menu = qvDebugMenuOf(handle);
    if (!menu) {
        return;
    }
    // The old items go first; without this a refresh would add a second set below them.
    qvDebugMenu::Reset(handle);
    menu->count = 0;
    const int32_t count = qvAudioGetPipelineCount();
    // The number of pipelines may have dropped since the last build: with 3 left, an index of 5
    // becomes 2, and with none it becomes 0.
    if (g_pipelineIndex >= count) {
        g_pipelineIndex = count > 0 ? count - 1 : 0;
    }
    qvDebugMenuCallbackItem("Refresh", &RefreshPipelines, kDebugItemAction).AddTo(*menu);
    qvDebugMenuIntItem("Index", &g_pipelineIndex, 0, count > 0 ? count - 1 : 0, 1).AddTo(*menu);
    // With no pipeline at this index the menu holds just "Refresh" and "Index".
    if (qvAudioPipeline* pipeline = qvAudioGetPipeline(g_pipelineIndex)) {
        AddPipelineItems(*menu, *pipeline);
    }
    // The selection is made once the items are in, as it needs an item to land on.
    qvDebugMenu::SelectFirst(*menu);
    qvDebugPageLibrary(handle).currentPage = &g_qvDebugVariablesPage;
}

void ShowAudioPipelinesPage(qvDebugHandle handle) {
    // The index is not brought into range here; this page relies on a null pipeline to print
    // nothing.
    qvAudioPipeline* pipeline = qvAudioGetPipeline(g_pipelineIndex);
    if (!pipeline) {
        return;
    }
    qvAudioDebugText text;
    pipeline->DrawDebugPage(text);
    qvDebug& out = qvDebugPageLibrary(handle);
    for (int32_t i = 0; i < text.count; ++i) {
        const int32_t x = kTextX + (text.indented[i] ? kPipelineIndent : 0);
        if (i == 0) {
            qvDebugPrintLineAt(out, x, kTextY, "%s", text.lines[i]);
        } else {
            // The indent is passed only at the step from a plain line to an indented one; an
            // indented line after another indented line gets 0. The first line is handled above,
            // so looking at the line before stays inside the array.
            qvDebugMoveCursorX(out, text.indented[i] && !text.indented[i - 1] ? kPipelineIndent : 0);
            qvDebugPrintLine(out, "%s", text.lines[i]);
        }
    }
    qvDebugPrintLine(out, "%s", "");
}

void AudioDrawPipelines() {
    PrimitiveDraw draw(qvDebugGetLibrary());
    // The graph lock is held from the count to the last pipeline drawn, so the index loop and the
    // count agree.
    qvSysMutexLock hold(qvAudioGetEngine().GetGraphLock());  // the passes change what is drawn
    const int32_t count = qvAudioGetPipelineCount();
    for (int32_t i = 0; i < count; ++i) {
        if (qvAudioPipeline* pipeline = qvAudioGetPipeline(i)) {
            pipeline->DrawDebug(draw);
        }
    }
}

void ShowAudioOutputPage(qvDebugHandle handle) { ShowView(handle, kAudioDebugOutputView); }

void ShowAudioProcessingPage(qvDebugHandle handle) { ShowView(handle, kAudioDebugProcessingView); }

void AudioRegisterDebugPages() {
    static const qvDebugMenuPage kPages[] = {
        {"Output", kAudioDebugMenu, NoItems, ShowAudioOutputPage},
        {"Processing", kAudioDebugMenu, NoItems, ShowAudioProcessingPage},
        {"Pipelines", kAudioDebugMenu, BuildAudioPipelinesPage, ShowAudioPipelinesPage},
    };
    qvDebugPageTable& table = qvDebugGetPageTable();
    for (const qvDebugMenuPage& page : kPages) {
        // A page already in the table under the same parent and name is skipped, so registering
        // twice adds nothing.
        if (!qvDebugFindMenuPage(table, page.parent, page.name)) {
            qvDebugAddMenuPage(table, page);
        }
    }
}
