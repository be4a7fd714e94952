/*
 * Builds a fixed chain of nodes that keeps left and right voices apart until each has its own
 * channel, then fits the pair to the target's channel count. The constructor links the chain once;
 * after that only voices come and go, at the two mono buffers, through Connect and Disconnect.
 */
#include "qvAudio/qvAudioStereoPipeline.h"

namespace {

// Without a target the chain ends in plain stereo.
int32_t TargetChannels(const qvAudioNode* target) { return target ? target->inputChannels : 2; }

}  // namespace

qvAudioStereoPipeline::qvAudioStereoPipeline(const qvAudioNode* target)
    : qvAudioSourcePipeline<qvAudioStereoSource>(TargetChannels(target)), adapter(2, TargetChannels(target)) {
    leftBuffer.SetName("PipelineStereo Left Buffer");
    rightBuffer.SetName("PipelineStereo Right Buffer");
    leftRouter.SetName("PipelineStereo Left Router");
    // The gain arguments are value, input and output. Both routers have one input and two outputs,
    // and only the output index differs: 0 here and 1 for the right, which is what keeps the sides
    // separate in the shared stereo buffer.
    leftRouter.SetGain(1.0f, 0, 0);
    qvAudioNode::AddInput(&leftRouter, &leftBuffer);
    rightRouter.SetName("PipelineStereo Right Router");
    rightRouter.SetGain(1.0f, 0, 1);
    qvAudioNode::AddInput(&rightRouter, &rightBuffer);
    stereoBuffer.SetName("PipelineStereo Buffer");
    qvAudioNode::AddInput(&stereoBuffer, &leftRouter);
    qvAudioNode::AddInput(&stereoBuffer, &rightRouter);
    adapter.SetName("PipelineStereo Adapter");
    adapter.SetStandardGains();
    qvAudioNode::AddInput(&adapter, &stereoBuffer);
    qvAudioNode::AddInput(&output, &adapter);
}

// The nodes are disconnected and then destroyed (members, in reverse order); the base then deletes
// the sounds still in the list.
qvAudioStereoPipeline::~qvAudioStereoPipeline() {
    // The output node belongs to the base and outlives the adapter, so this link must go before
    // the members are destroyed.
    qvAudioNode::RemoveInput(&output, &adapter);
    qvAudioNode::RemoveInput(&adapter, &stereoBuffer);
    qvAudioNode::RemoveInput(&stereoBuffer, &leftRouter);
    qvAudioNode::RemoveInput(&stereoBuffer, &rightRouter);
    qvAudioNode::RemoveInput(&leftRouter, &leftBuffer);
    qvAudioNode::RemoveInput(&rightRouter, &rightBuffer);
    // Voices of sounds still in the list are unlinked here, before the base deletes those sounds
    // and while the buffers still exist.
    qvAudioNode::RemoveAllInputs(&leftBuffer);
    qvAudioNode::RemoveAllInputs(&rightBuffer);
}

void qvAudioStereoPipeline::Connect(qvAudioStereoSource* source) {
    qvAudioNode::AddInput(&leftBuffer, &source->left);
    qvAudioNode::AddInput(&rightBuffer, &source->right);
}

void qvAudioStereoPipeline::Disconnect(qvAudioStereoSource* source) {
    qvAudioNode::RemoveInput(&leftBuffer, &source->left);
    qvAudioNode::RemoveInput(&rightBuffer, &source->right);
}

bool qvAudioStereoPipeline::UpdateSource(qvAudioStereoSource* source, qvAudioProcessContext&) {
    // The voices start inside the pass, not in the thread that asked for the play.
    source->CarryOutPlayRequest();
    return true;
}

qvAudioStereoSource* qvAudioStereoPipeline::CreateSource() {
    qvAudioStereoSource* source = qvAudioNew<qvAudioStereoSource>();
    AddSource(source);
    return source;
}
