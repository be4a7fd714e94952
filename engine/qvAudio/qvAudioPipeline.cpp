#include "qvAudio/qvAudioPipeline.h"

#include "qvAudio/qvAudioEngine.h"

namespace {

struct qvAudioPipelineRegistry {
    qvAudioPipeline* pipelines[kAudioPipelineRegistry] = {};
    int32_t count = 0;
};

qvAudioPipelineRegistry& Registry() {
    static qvAudioPipelineRegistry registry;
    return registry;
}

}  // namespace

qvAudioPipeline::qvAudioPipeline() {
    qvSysMutexLock hold(qvAudioGetEngine().GetGraphLock());
    qvAudioPipelineRegistry& registry = Registry();
    if (registry.count < kAudioPipelineRegistry) {
        registry.pipelines[registry.count++] = this;
        registered = true;
    }
}

qvAudioPipeline::~qvAudioPipeline() {
    if (!registered) {
        return;
    }
    qvSysMutexLock hold(qvAudioGetEngine().GetGraphLock());
    qvAudioPipelineRegistry& registry = Registry();
    for (int32_t i = 0; i < registry.count; ++i) {
        if (registry.pipelines[i] == this) {
            for (int32_t j = i + 1; j < registry.count; ++j) {
                registry.pipelines[j - 1] = registry.pipelines[j];
            }
            registry.pipelines[--registry.count] = nullptr;
            break;
        }
    }
}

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
    return index >= 0 && index < Registry().count ? Registry().pipelines[index] : nullptr;
}
