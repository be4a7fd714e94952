/*
 * Wires a fixed chain from a mono buffer through a channel adapter to the output node, and hands
 * new sources to the pipeline.
 */
#include "qvAudio/qvAudioMonoPipeline.h"

namespace {

// Without a target the chain stays mono.
int32_t TargetChannels(const qvAudioNode* target) { return target ? target->inputChannels : 1; }

}  // namespace

qvAudioMonoPipeline::qvAudioMonoPipeline(const qvAudioNode* target)
    : qvAudioSourcePipeline<qvAudioSource>(TargetChannels(target)), adapter(1, TargetChannels(target)) {
    buffer.SetName("PipelineMono Buffer");
    adapter.SetName("PipelineMono Adapter");
    adapter.SetStandardGains();
    qvAudioNode::AddInput(&adapter, &buffer);
    qvAudioNode::AddInput(&output, &adapter);
}

qvAudioMonoPipeline::~qvAudioMonoPipeline() {
    // The output end is cut first, so a pass that reaches the output node no longer descends into
    // a chain being taken apart.
    qvAudioNode::RemoveInput(&output, &adapter);
    qvAudioNode::RemoveInput(&adapter, &buffer);
    qvAudioNode::RemoveAllInputs(&buffer);
}

bool qvAudioMonoPipeline::UpdateSource(qvAudioSource* source, qvAudioProcessContext& context) {
    // Prepare gets a copy, so its changes do not reach the caller's context.
    qvAudioProcessContext copy = context;
    return source->Prepare(copy);
}

qvAudioSource* qvAudioMonoPipeline::CreateSource() {
    qvAudioSource* source = qvAudioNew<qvAudioSource>();
    AddSource(source);
    return source;
}
