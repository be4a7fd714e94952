/*
 * Turns elapsed time into sampled animation by handing each play kind to a stateless handler. Init
 * picks the handler, lets it set length and wrap, and places the start; Advance and SetPhase then
 * move the clock and call the handler's Step. For clip kinds, Step binds clips to the one shared
 * context, sets their time, and samples or accumulates them, so the context's pose must be set
 * beforehand. End and loop flags come back from the context into events, which last until the next
 * step.
 */
#include "qvAnim/qvAnimInstance.h"

#include "qvAnim/qvAnimContext.h"

namespace {

constexpr float kMixMinWeight = 0.0001f;
constexpr float kPhaseFollow = 2.0f;  // a kind 4 phase that follows the instance's normalised time

const qvAnimMacro* MacroOf(const qvAnimInstance& instance) { return static_cast<const qvAnimMacro*>(instance.object); }

bool Looped(const qvAnimInstance& instance) { return (instance.options & kAnimOptionLooped) != 0; }

void Bind(qvAnimContext& context, const qvAnimClip* clip, bool looped) {
    if (looped) {
        context.BindLooped(clip);
    } else {
        context.BindClamped(clip);
    }
}

// Flags are added, so one ended or wrapping clip of a blend marks the whole instance; Advance and
// SetPhase clear them beforehand.
void CopyFlags(qvAnimInstance& instance, const qvAnimContext& context) {
    if (context.ended) {
        instance.events |= kAnimEventEnded;
    }
    if (context.inWrap) {
        instance.events |= kAnimEventLooped;
    }
}

// The sub-clips of a composite kind and their mixing values (the macro's, or the request's).
struct Mix {
    int count = 0;
    const qvAnimClip* const* clips = nullptr;
    const float* values = nullptr;
};

// An incomplete macro gives a count of 0, so the loops in the handlers do nothing instead of
// reading null.
Mix MixOf(const qvAnimInstance& instance) {
    const qvAnimMacro* macro = MacroOf(instance);
    if (!macro || macro->count <= 0 || !macro->clips) {
        return Mix{};
    }
    // External values must follow the macro's own layout: one float per sub-clip, or weight and
    // phase pairs for kind 4.
    const float* values = (instance.options & kAnimOptionExternalValues) ? static_cast<const float*>(instance.parameter)
                                                                       : macro->values;
    if (!values) {
        return Mix{};
    }
    return Mix{macro->count, macro->clips, values};
}

float ClipLength(const qvAnimClip* clip, bool looped) {
    if (!clip) {
        return 0.0f;
    }
    return looped ? clip->GetLoopedLength() : clip->GetLength();
}

// The wrap is the extra time of the looped length: 1.2 looped against 1.0 plain gives 0.2.
float ClipWrap(const qvAnimClip* clip) { return clip ? clip->GetLoopedLength() - clip->GetLength() : 0.0f; }

// Averages the lengths by weight: weights 1 and 3 on lengths 2 and 4 give (2 + 12) / 4 = 3.5. A
// stride of 2 steps over the phases of kind 4. Weights that add up to zero or less give length 0.
void MeasureComposite(qvAnimInstance& instance, int stride) {
    const Mix mix = MixOf(instance);
    float sum = 0.0f, length = 0.0f, wrap = 0.0f;
    for (int i = 0; i < mix.count; ++i) {
        const float w = mix.values[i * stride];
        sum += w;
        length += w * ClipLength(mix.clips[i], Looped(instance));
        wrap += w * ClipWrap(mix.clips[i]);
    }
    instance.length = sum > 0.0f ? length / sum : 0.0f;
    instance.wrap = sum > 0.0f ? wrap / sum : 0.0f;
}

void InitClip(qvAnimInstance& instance, const qvAnimClip* clip) {
    instance.length = ClipLength(clip, Looped(instance));
    instance.wrap = ClipWrap(clip);
    // Marks the lengths as final, so neither Init nor the channel measures again. The weighted
    // blends leave the bit clear and are measured again at each channel step, which follows
    // changing weights.
    instance.options |= kAnimOptionMeasured;
}

void StepClip(qvAnimInstance& instance, const qvAnimClip* clip) {
    qvAnimContext& context = qvAnimGetContext();
    Bind(context, clip, Looped(instance));
    context.SetTime(instance.time);
    context.SampleClip();
    // The context may have clamped or wrapped the time, so its result replaces the instance's own.
    instance.time = context.time;
    instance.normalised = context.normalised;
    CopyFlags(instance, context);
}

class ClipKind : public qvAnimKindHandler {
public:
    void Init(qvAnimInstance& instance) const override { InitClip(instance, Clip(instance)); }
    void Step(qvAnimInstance& instance) const override { StepClip(instance, Clip(instance)); }

private:
    static const qvAnimClip* Clip(const qvAnimInstance& instance) {
        const qvAnimMacro* macro = MacroOf(instance);
        return macro ? macro->clip : nullptr;
    }
};

class BareClipKind : public qvAnimKindHandler {
public:
    void Init(qvAnimInstance& instance) const override { InitClip(instance, Clip(instance)); }
    void Step(qvAnimInstance& instance) const override { StepClip(instance, Clip(instance)); }

private:
    static const qvAnimClip* Clip(const qvAnimInstance& instance) { return static_cast<const qvAnimClip*>(instance.object); }
};

// Keeps the clips in step by giving them the same normalised time: at 0.5, clips of length 2 and 4
// are sampled at 1 and 2.
class SyncBlendKind : public qvAnimKindHandler {
public:
    void Measure(qvAnimInstance& instance) const override { MeasureComposite(instance, 1); }
    void Step(qvAnimInstance& instance) const override {
        qvAnimContext& context = qvAnimGetContext();
        const Mix mix = MixOf(instance);
        const float u = instance.normalised;
        float last = u;
        for (int i = 0; i < mix.count; ++i) {
            // Written as a negated test so that NaN is skipped along with tiny weights.
            if (!(mix.values[i] > kMixMinWeight)) {
                continue;
            }
            Bind(context, mix.clips[i], Looped(instance));
            context.SetTime(u * context.length);
            context.AccumulateClip(mix.values[i]);
            CopyFlags(instance, context);
            last = context.normalised;
        }
        // The last clip that contributed supplies the phase; with none, the phase stays as Advance
        // left it.
        instance.normalised = last;
        instance.time = instance.length * last;
    }
};

class StaticBlendKind : public qvAnimKindHandler {
public:
    void Init(qvAnimInstance& instance) const override { instance.options |= kAnimOptionMeasured; }
    void Step(qvAnimInstance& instance) const override {
        qvAnimContext& context = qvAnimGetContext();
        const Mix mix = MixOf(instance);
        for (int i = 0; i < mix.count; ++i) {
            if (!(mix.values[i] > kMixMinWeight)) {
                continue;
            }
            context.BindClamped(mix.clips[i]);
            context.SetTime(0.0f);
            context.AccumulateClip(mix.values[i]);
            CopyFlags(instance, context);
        }
        instance.normalised = 1.0f;
        instance.time = context.time;
    }
};

// The values are phases here, not weights: 0.25 on a clip of length 4 samples time 1. Each clip
// goes in with full weight, and the instance's own time plays no part.
class PhaseSetKind : public qvAnimKindHandler {
public:
    void Init(qvAnimInstance& instance) const override { instance.options |= kAnimOptionMeasured; }
    void Step(qvAnimInstance& instance) const override {
        qvAnimContext& context = qvAnimGetContext();
        const Mix mix = MixOf(instance);
        for (int i = 0; i < mix.count; ++i) {
            context.BindClamped(mix.clips[i]);
            context.SetTime(mix.values[i] * context.length);
            context.AccumulateClip(1.0f);
            CopyFlags(instance, context);
        }
        instance.normalised = 1.0f;
        instance.time = 0.0f;
    }
};

class PhasedBlendKind : public qvAnimKindHandler {
public:
    void Measure(qvAnimInstance& instance) const override { MeasureComposite(instance, 2); }
    void Step(qvAnimInstance& instance) const override {
        qvAnimContext& context = qvAnimGetContext();
        const Mix mix = MixOf(instance);
        for (int i = 0; i < mix.count; ++i) {
            const float weight = mix.values[2 * i];
            const float phase = mix.values[2 * i + 1];
            if (!(weight > kMixMinWeight)) {
                continue;
            }
            context.BindLooped(mix.clips[i]);
            // With values 0.7, 2, 0.3, 0.25 the first clip follows the instance and the second is
            // held at a quarter of its length. 2 is exact in float, so the equality test is
            // reliable.
            context.SetTime(context.length * (phase == kPhaseFollow ? instance.normalised : phase));
            context.AccumulateClip(weight);
            CopyFlags(instance, context);
        }
    }
};

class OutsideKind : public qvAnimKindHandler {
public:
    void Init(qvAnimInstance& instance) const override {
        qvAnimOutsideObject* outside = Outside(instance);
        if (outside && instance.object) {
            outside->Start(instance.object);
        }
        instance.options |= kAnimOptionMeasured;
    }
    void Step(qvAnimInstance& instance) const override {
        if (qvAnimOutsideObject* outside = Outside(instance)) {
            // Under Advance this difference is dt; under SetPhase it is the jump, which can be
            // negative.
            outside->Advance(instance.time - instance.previous);
        }
    }

private:
    static qvAnimOutsideObject* Outside(const qvAnimInstance& instance) {
        return const_cast<qvAnimOutsideObject*>(static_cast<const qvAnimOutsideObject*>(instance.parameter));
    }
};

const ClipKind g_clipKind;
const SyncBlendKind g_syncBlendKind;
const StaticBlendKind g_staticBlendKind;
const PhaseSetKind g_phaseSetKind;
const PhasedBlendKind g_phasedBlendKind;
const BareClipKind g_bareClipKind;
const OutsideKind g_outsideKind;

// An unknown kind, or kind 20 with a null object, keeps the handler already set, which is null on
// a fresh instance.
const qvAnimKindHandler* HandlerOf(int32_t kind, const void* object, const qvAnimKindHandler* previous) {
    switch (kind) {
    case kAnimKindClip: return &g_clipKind;
    case kAnimKindSyncBlend: return &g_syncBlendKind;
    case kAnimKindStaticBlend: return &g_staticBlendKind;
    case kAnimKindPhaseSet: return &g_phaseSetKind;
    case kAnimKindPhasedBlend: return &g_phasedBlendKind;
    case kAnimKindBareClip: return &g_bareClipKind;
    case kAnimKindOutside: return &g_outsideKind;
    case kAnimKindHandler: return object ? static_cast<const qvAnimKindHandler*>(object) : previous;
    default: return previous;
    }
}

}  // namespace

void qvAnimInstance::Init(int32_t kind, const void* newObject, const void* newParameter, float start, bool normalisedStart,
                          uint32_t newOptions) {
    options = newOptions;
    object = newObject;
    parameter = newParameter;
    events = 0;
    length = 0.0f;
    wrap = 0.0f;
    if (kind == kAnimKindFromObject) {
        kind = object ? static_cast<const qvAnimMacro*>(object)->kind : kAnimKindFromObject;
    }
    handler = HandlerOf(kind, object, handler);
    if (handler) {
        handler->Init(*this);
    }
    if (!(options & kAnimOptionMeasured)) {
        Measure();
    }
    // Negated so that NaN becomes 0 as well as a negative length.
    if (!(length >= 0.0f)) {
        length = 0.0f;
    }
    if (!(wrap >= 0.0f)) {
        wrap = 0.0f;
    }
    // The length must be known by now: with length 4, a normalised start of 0.25 gives time 1, and
    // a plain start of 1 gives 0.25.
    if (normalisedStart) {
        normalised = start;
        time = start * length;
    } else {
        time = start;
        normalised = length > 0.0f ? start / length : 0.0f;
    }
    previous = time;
}

void qvAnimInstance::Measure() {
    if (handler) {
        handler->Measure(*this);
    }
    if (!(length >= 0.0f)) {
        length = 0.0f;
    }
    if (!(wrap >= 0.0f)) {
        wrap = 0.0f;
    }
}

void qvAnimInstance::Advance(float dt) {
    // Both clocks move before Step, because clip kinds read the time and synchronised blends read
    // the normalised one.
    normalised += length > 0.0f ? dt / length : 0.0f;
    previous = time;
    events = 0;
    time += dt;
    if (handler) {
        handler->Step(*this);
    }
    // The wrap part begins at length - wrap. With length 1.2 and wrap 0.2, a step from 0.9 into
    // the wrap sets the flag; a following step from 1.05 does not.
    if ((events & kAnimEventLooped) && previous < length - wrap) {
        events |= kAnimEventLoopedThrough;
    }
}

void qvAnimInstance::SetPhase(float u) {
    normalised = u;
    previous = time;
    time = u * length;
    events = 0;
    if (handler) {
        handler->Step(*this);
    }
}
