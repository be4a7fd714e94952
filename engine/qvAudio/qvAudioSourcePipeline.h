#pragma once
// qvAudioSourcePipeline: a pipeline that keeps a list of sources of one kind (newest first) and owns
// them. Each pass walks the list under the pipeline's lock: a released source is removed and deleted,
// every other one is updated and, when the update answers true and it plays, counted as heard or silent.
// AddSource takes the lock for the list only and connects the source afterwards; RemoveSource takes no
// lock (its callers hold it) and disconnects before it unlinks. The pipeline's lock is only ever
// taken inside the engine's graph lock (or alone, for a change of the list), never the other way round.

#include "qvAudio/qvAudioEngine.h"
#include "qvAudio/qvAudioHeap.h"
#include "qvAudio/qvAudioPipeline.h"
#include "qvAudio/qvAudioSource.h"
#include "qvAudio/qvAudioStereoSource.h"

inline bool qvAudioIsReleased(const qvAudioSource& source) { return source.IsSampleReleased(); }
inline bool qvAudioIsReleased(const qvAudioStereoSource& source) { return source.IsReleased(); }
inline bool qvAudioIsActive(const qvAudioSource& source) { return source.IsPlaying(); }
inline bool qvAudioIsActive(const qvAudioStereoSource& source) { return source.IsPlaying(); }
inline bool qvAudioIsSilent(const qvAudioSource& source) { return source.muted.load(); }
inline bool qvAudioIsSilent(const qvAudioStereoSource& source) { return source.IsMuted(); }

template <typename T>
class qvAudioSourcePipeline : public qvAudioPipeline {
public:
    using qvAudioPipeline::qvAudioPipeline;
    ~qvAudioSourcePipeline() override { DeleteAll(); }

    // The pipeline owns the source from here on.
    void AddSource(T* source);
    virtual void RemoveSource(T* source);
    // The per-source step of a pass; true when the source counts.
    virtual bool UpdateSource(T* source, qvAudioProcessContext& context) = 0;
    bool Pass(qvAudioProcessContext& context) override;

    T* GetFirstSource() const { return sources; }
    static T* NextSource(const T* source) { return static_cast<T*>(source->listNext); }

protected:
    virtual void Connect(T* source) {}
    virtual void Disconnect(T* source) {}
    void WalkSources(qvAudioProcessContext& context);
    void Unlink(T* source);
    void DeleteAll();

    T* sources = nullptr;
};

template <typename T>
void qvAudioSourcePipeline<T>::AddSource(T* source) {
    if (!source) {
        return;
    }
    {
        qvSysMutexLock hold(lock);
        source->listPrevious = nullptr;
        source->listNext = sources;
        if (sources) {
            sources->listPrevious = source;
        }
        sources = source;
        ++sourceCount;
    }
    Connect(source);
}

template <typename T>
void qvAudioSourcePipeline<T>::RemoveSource(T* source) {
    Disconnect(source);
    Unlink(source);
}

template <typename T>
void qvAudioSourcePipeline<T>::Unlink(T* source) {
    if (source->listPrevious) {
        source->listPrevious->listNext = source->listNext;
    } else if (sources == source) {
        sources = NextSource(source);
    }
    if (source->listNext) {
        source->listNext->listPrevious = source->listPrevious;
    }
    source->listPrevious = nullptr;
    source->listNext = nullptr;
    --sourceCount;
}

template <typename T>
bool qvAudioSourcePipeline<T>::Pass(qvAudioProcessContext& context) {
    WalkSources(context);
    return true;
}

template <typename T>
void qvAudioSourcePipeline<T>::WalkSources(qvAudioProcessContext& context) {
    qvSysMutexLock graph(qvAudioGetEngine().GetGraphLock());  // held already by a mixing pass
    qvSysMutexLock hold(lock);
    playingAudible = 0;
    playingSilent = 0;
    for (T* source = sources; source;) {
        T* following = NextSource(source);
        if (qvAudioIsReleased(*source)) {
            RemoveSource(source);
            qvAudioDelete(source);
        } else if (UpdateSource(source, context) && qvAudioIsActive(*source)) {
            ++(qvAudioIsSilent(*source) ? playingSilent : playingAudible);
        }
        source = following;
    }
}

// The derived kind has disconnected its sources already (its nodes went first).
template <typename T>
void qvAudioSourcePipeline<T>::DeleteAll() {
    qvSysMutexLock graph(qvAudioGetEngine().GetGraphLock());  // deleting a source changes the graph
    qvSysMutexLock hold(lock);
    while (sources) {
        T* source = sources;
        Unlink(source);
        qvAudioDelete(source);
    }
}
