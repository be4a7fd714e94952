/*
 * Keeps the list of live pipelines, hooks each one's pass into the mixing graph and fills its
 * debug page. A pipeline joins the list in its constructor and leaves it in its destructor; in
 * between, the graph reaches it through its output node, whose Prepare calls the owner's Pass.
 */
#include "qvAudio/qvAudioPipeline.h"

#include <cstdarg>
#include <cstdio>

#include "qvAudio/qvAudioEngine.h"

namespace {

struct qvAudioPipelineRegistry {
    qvAudioPipeline* pipelines[kAudioPipelineRegistry] = {};
    int32_t count = 0;
};

// Takes no lock itself; callers hold the engine's graph lock.
qvAudioPipelineRegistry& Registry() {
    static qvAudioPipelineRegistry registry;
    return registry;
}

}  // namespace

// The item stores the address, not a copy, so the value must outlive the menu's use of it. An item
// past the sixteenth is dropped.
void qvAudioDebugItems::AddFloat(const char* label, std::atomic<float>* value, float minimum, float maximum, float step) {
    static_assert(sizeof(std::atomic<float>) == sizeof(float), "the menu edits the value in place");
    if (count < kAudioDebugItemCount) {
        items[count++] = {label, kAudioDebugFloatItem, value, minimum, maximum, step};
    }
}

void qvAudioDebugItems::AddBool(const char* label, void* value) {
    static_assert(sizeof(std::atomic<bool>) == sizeof(bool), "the menu edits the value in place");
    if (count < kAudioDebugItemCount) {
        items[count++] = {label, kAudioDebugBoolItem, value, 0.0f, 0.0f, 0.0f};
    }
}

void qvAudioDebugText::Print(bool indent, const char* format, ...) {
    if (count >= kAudioDebugTextLines) {
        return;
    }
    va_list args;
    va_start(args, format);
    // Cuts the text to 63 characters and the zero.
    vsnprintf(lines[count], kAudioDebugTextSize, format, args);
    va_end(args);
    indented[count++] = indent;
}

bool qvAudioPipelineNode::Prepare(qvAudioProcessContext& context) { return owner->Pass(context); }

qvAudioPipeline::qvAudioPipeline(int32_t channels) {
    // The node's own constructor leaves it at 0 channels, so the real count is set here.
    output.inputChannels = channels;
    output.outputChannels = channels;
    qvSysMutexLock hold(qvAudioGetEngine().GetGraphLock());
    qvAudioPipelineRegistry& registry = Registry();
    if (registry.count < kAudioPipelineRegistry) {
        registry.pipelines[registry.count++] = this;
        registered = true;
    }
}

void qvAudioPipeline::BuildDebugPage(qvAudioDebugItems& items) {
    items.AddFloat("Volume ", &output.volume, 0.0f, 1.0f, kAudioDebugStep);
    items.AddFloat("Pitch  ", &output.pitch, 0.0f, 2.0f, kAudioDebugStep);
    items.AddBool("Muted  ", &output.muted);
    items.AddBool("Paused ", &output.paused);
}

void qvAudioPipeline::DrawDebugPage(qvAudioDebugText& text) {
    text.Print(false, "Name : %s", output.GetName());
    // With 3 heard, 2 silent and 8 in all this prints "Sources : 3+2/8".
    text.Print(true, "Sources : %i+%i/%i", playingAudible, playingSilent, sourceCount);
}

qvAudioPipeline::~qvAudioPipeline() {
    qvAudioNode::RemoveAllInputs(&output);
    if (output.GetParent()) {
        qvAudioNode::RemoveInput(output.GetParent(), &output);
    }
    if (!registered) {
        return;
    }
    qvSysMutexLock hold(qvAudioGetEngine().GetGraphLock());
    qvAudioPipelineRegistry& registry = Registry();
    for (int32_t i = 0; i < registry.count; ++i) {
        if (registry.pipelines[i] == this) {
            // Closes the gap and keeps the order: taking B from A, B, C leaves A, C and a null
            // third slot.
            for (int32_t j = i + 1; j < registry.count; ++j) {
                registry.pipelines[j - 1] = registry.pipelines[j];
            }
            registry.pipelines[--registry.count] = nullptr;
            break;
        }
    }
}

// Pipelines still alive keep their registered flag; their destructors then search the list, find
// nothing and leave it as it is.
void qvAudioResetPipelineRegistry() {
    qvSysMutexLock hold(qvAudioGetEngine().GetGraphLock());
    Registry() = qvAudioPipelineRegistry{};
}

int32_t qvAudioGetPipelineCount() {
    qvSysMutexLock hold(qvAudioGetEngine().GetGraphLock());
    return Registry().count;
}

qvAudioPipeline* qvAudioGetPipeline(int32_t index) {
    qvSysMutexLock hold(qvAudioGetEngine().GetGraphLock());
    // The count may have shrunk since the caller read it, hence the range test under the same lock
    // as the lookup.
    return index >= 0 && index < Registry().count ? Registry().pipelines[index] : nullptr;
}
