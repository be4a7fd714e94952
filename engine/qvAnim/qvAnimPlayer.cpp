/*
 * Runs layered animation channels and builds one pose from them. Play starts a request or queues
 * it with a transition chosen from the current request's table; Update then steps the channels in
 * list order, so later ones blend onto what earlier ones left. A playing channel samples instance
 * a; a transition samples a and b into pool poses, mixes them, and at its end turns b into the new
 * a. The context is shared by the channels, so a step must put its pose back and return what it
 * took from the pool. Player, channels and matrices share one memory block.
 */
#include "qvAnim/qvAnimPlayer.h"

#include <new>

#include "qvAnim/qvAnimLibrary.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr size_t kMatrixAlignment = 16;
constexpr int kAnimMaxChannels = 64;  // far above any character's layers; bounds a block's size
// Leave and enter modes of 0 and up are phases in thousandths: 250 means 0.25. Negative ones are
// named modes.
constexpr float kPhaseScale = 1000.0f;

// Rounds up to the channel's alignment: a player of 100 bytes with alignment 8 gives 107 / 8 * 8 =
// 104.
size_t ChannelsOffset() { return (sizeof(qvAnimPlayer) + alignof(qvAnimChannel) - 1) / alignof(qvAnimChannel) * alignof(qvAnimChannel); }
size_t MatricesOffset(int channels) { return ChannelsOffset() + sizeof(qvAnimChannel) * static_cast<size_t>(channels); }

// Applies a channel's scratch pose into the pose it was taken over from.
void ApplyBlend(qvAnimContext& context, int32_t mode, float weight, qvAnimPose* scratch, qvAnimPose* outer) {
    // The outer pose comes back first, since the copy, mix and add below work on the current pose.
    context.pose = outer;
    if (!scratch) {
        return;
    }
    switch (mode) {
    case kAnimBlendReplace: context.CopyPose(*scratch); break;
    case kAnimBlendHalf: context.MixPose(*scratch, 0.5f); break;
    case kAnimBlendWeight: context.MixPose(*scratch, weight); break;
    case kAnimBlendAdd: context.AddPose(*scratch, weight); break;
    default: break;
    }
    qvAnimPosePool::Release(scratch);
}

// A scratch pose for a channel with a blend mode, made the current pose; null for mode 0 or when the
// pool is empty (the channel then writes straight into the pose being built).
qvAnimPose* TakeScratch(qvAnimContext& context, int32_t mode) {
    if (mode == kAnimBlendDirect || !context.pose) {
        return nullptr;
    }
    qvAnimPose* scratch = qvAnimPosePool::Acquire(context.BoneCount(), context.reference);
    if (scratch) {
        context.pose = scratch;
    }
    return scratch;
}

}  // namespace

void qvAnimChannel::Reset() {
    elapsed = 0.0f;
    speed = 1.0f;
    state = kAnimChannelIdle;
    blendMode = kAnimBlendDirect;
    weight = 1.0f;
    current.key = kAnimNoKey;
    queued.key = kAnimNoKey;
}

void qvAnimChannel::Start(const qvAnimPlayRequest& request) {
    current = request;
    a.Init(request.kind, request.object, request.parameter, 0.0f, false, request.options);
    elapsed = 0.0f;
    state = kAnimChannelPlaying;
    queued.key = kAnimNoKey;
}

void qvAnimChannel::Play(const qvAnimPlayRequest& request) {
    if (state == kAnimChannelIdle) {
        Start(request);
        return;
    }
    // Asking again for what already plays withdraws a queued change instead of restarting.
    if (state == kAnimChannelPlaying && request.key == current.key) {
        queued.key = kAnimNoKey;
        return;
    }
    Queue(request);
}

void qvAnimChannel::FinishTransition() {
    current = queued;
    // a takes over at b's time, so the incoming animation continues without a jump.
    a.Init(queued.kind, queued.object, queued.parameter, b.time, false, queued.options);
    queued.key = kAnimNoKey;
    elapsed = 0.0f;
    state = kAnimChannelPlaying;
}

void qvAnimChannel::Queue(const qvAnimPlayRequest& request) {
    bool restarted = false;
    if (state == kAnimChannelTransition) {
        if (request.key == queued.key) {
            return;
        }
        // A third animation cuts the running transition short: its target becomes current, so the
        // table searched below is that target's.
        FinishTransition();
        restarted = true;
    }
    const qvAnimTransition* chosen = nullptr;
    const qvAnimTransition* wildcard = nullptr;
    for (int32_t i = 0; current.transitions && i < current.transitionCount; ++i) {
        const qvAnimTransition& entry = current.transitions[i];
        // An exact target ends the search; a wildcard is only remembered, and the last one found
        // is used if nothing matches.
        if (entry.target == request.key) {
            chosen = &entry;
            break;
        }
        if (entry.target == kAnimTargetAny) {
            wildcard = &entry;
        }
    }
    if (!chosen) {
        chosen = wildcard;
    }
    transition = chosen ? qvAnimTransitionDef{chosen->leaveMode, chosen->enterMode, chosen->duration}
                        : qvAnimGetContext().defaultTransition;
    queued = request;
    b.parameter = request.parameter;
    if (restarted) {
        // The half-mixed pose can't be made again from a alone, so the new transition must leave
        // from the stored snapshot.
        transition.leaveMode = kAnimModeSnapshot;
        BeginTransition();
    }
}

void qvAnimChannel::BeginTransition() {
    const int32_t leave = transition.leaveMode;
    // A leave mode of 250 restarts a at a quarter of its length. WaitEnd puts it at its end;
    // a.length is passed by value, so Init may clear the field. Other modes keep a where it is.
    if (leave >= 0) {
        a.Init(current.kind, current.object, current.parameter, static_cast<float>(leave) / kPhaseScale, true, current.options);
    } else if (leave == kAnimModeWaitEnd) {
        a.Init(current.kind, current.object, current.parameter, a.length, false, current.options);
    }
    const int32_t enter = transition.enterMode;
    b.Init(queued.kind, queued.object, queued.parameter, enter >= 0 ? static_cast<float>(enter) / kPhaseScale : 0.0f, true,
           queued.options);
    state = kAnimChannelTransition;
    transitionElapsed = 0.0f;
}

void qvAnimChannel::Update(float dt) {
    dt *= speed;
    events = 0;
    // Each step that changes the state asks to run again; a state change never loops back to itself
    // without consuming the queued request, so the bound only guards against a broken handler.
    for (int guard = 0; guard < 8; ++guard) {
        // A true result means the state changed before a pose was made, so the new state runs in
        // the same update with the same dt.
        bool again = false;
        if (state == kAnimChannelPlaying) {
            again = PlayingStep(dt);
        } else if (state == kAnimChannelTransition) {
            again = TransitionStep(dt);
        }
        if (!again) {
            return;
        }
    }
}

bool qvAnimChannel::PlayingStep(float dt) {
    elapsed += dt;
    // The change begins before a is sampled, so TransitionStep makes this update's pose. WaitEnd
    // holds it back until a reports its end below.
    if (queued.key != kAnimNoKey && transition.leaveMode != kAnimModeWaitEnd) {
        BeginTransition();
        return true;
    }
    if (!(a.options & kAnimOptionMeasured)) {
        a.Measure();
    }
    qvAnimContext& context = qvAnimGetContext();
    qvAnimPose* outer = context.pose;
    qvAnimPose* scratch = TakeScratch(context, blendMode);
    a.Advance(dt);
    if (a.events & kAnimEventEnded) {
        events |= kAnimChannelEnded;
        if (queued.key != kAnimNoKey && transition.leaveMode == kAnimModeWaitEnd) {
            // a has already been sampled for this update, so false is returned and the blend
            // starts with the next one.
            BeginTransition();
        }
    }
    if (a.events & kAnimEventLooped) {
        events |= kAnimChannelLooped;
    }
    if (a.events & kAnimEventLoopedThrough) {
        events |= kAnimChannelLoopedThrough;
    }
    if (scratch) {
        ApplyBlend(context, blendMode, weight, scratch, outer);
    }
    return false;
}

bool qvAnimChannel::TransitionStep(float dt) {
    qvAnimContext& context = qvAnimGetContext();
    // Without a snapshot there is nothing to fade from, so the transition ends at once.
    if (transition.leaveMode == kAnimModeSnapshot && !context.snapshot) {
        FinishTransition();
        return true;
    }
    if (!(a.options & kAnimOptionMeasured)) {
        a.Measure();
    }
    if (!(b.options & kAnimOptionMeasured)) {
        b.Measure();
    }
    const float duration = transition.duration == kAnimDurationWrap ? b.wrap : transition.duration;
    transitionLength = duration;
    transitionElapsed += dt;
    // Finishing here also covers a zero duration, and it keeps u below 1 in the code that follows.
    if (transitionElapsed >= duration) {
        FinishTransition();
        return true;
    }
    float u = duration > 0.0f ? transitionElapsed / duration : 0.0f;
    // Kept because FadeLast rescales u, while the entry at -1 needs the share of the whole
    // transition.
    const float u0 = u;

    qvAnimPose* outer = context.pose;
    qvAnimPose* scratch = TakeScratch(context, blendMode);
    qvAnimPose* target = context.pose;
    qvAnimPose* x = qvAnimPosePool::Acquire(context.BoneCount(), context.reference);
    qvAnimPose* y = qvAnimPosePool::Acquire(context.BoneCount(), context.reference);
    // Both poses or none: whatever was taken goes back and the outer pose is restored. This update
    // then adds nothing to the pose, though the transition time still runs.
    if (!x || !y) {
        qvAnimPosePool::Release(x);
        qvAnimPosePool::Release(y);
        if (scratch) {
            qvAnimPosePool::Release(scratch);
        }
        context.pose = outer;
        return false;
    }

    context.pose = x;
    switch (transition.leaveMode) {
    case kAnimModeSnapshot: context.RestoreSnapshot(1.0f); break;
    case kAnimModeFadeLast:
        if (context.snapshot) {
            context.RestoreSnapshot(kAnimUnwritten);
            if (u > 0.0f) {
                // The snapshot counts as already d of the way, so u becomes the share of the rest:
                // going from 0.5 to 0.6 gives 0.1 / 0.5 = 0.2.
                const float before = transitionElapsed - dt > 0.0f ? transitionElapsed - dt : 0.0f;
                const float d = duration > 0.0f ? before / duration : 0.0f;
                if (d < 1.0f) {
                    u = (u - d) / (1.0f - d);
                }
            }
        } else {
            a.Advance(0.0f);
        }
        break;
    case kAnimModeInPhase: {
        // Both animations run at one phase rate, set by the mixed length. With lengths 2 and 4, u
        // at 0.5 and dt at 0.3, mixed is 3 and a moves by 0.2, a phase of 0.1.
        const float mixed = u * b.length + (1.0f - u) * a.length;
        a.Advance(mixed > 0.0f ? dt * a.length / mixed : 0.0f);
        break;
    }
    case kAnimModePlay: a.Advance(dt); break;
    default: a.Advance(0.0f); break;
    }

    context.pose = y;
    switch (transition.enterMode) {
    case kAnimModeCut:
    // Takes the phase a has just reached, so a must be stepped first.
    case kAnimModeInPhase: b.SetPhase(a.normalised); break;
    case kAnimModePlay: b.Advance(dt); break;
    default: b.Advance(0.0f); break;
    }

    context.pose = target;
    if (target) {
        context.BlendPoses(*x, *y, u);
        // Slot -1 sits before the first bone and takes y's transform alone, mixed with identity by
        // u0. If y left it unwritten, the result is marked unwritten too.
        if (y->weights[-1] == kAnimUnwritten) {
            target->weights[-1] = kAnimUnwritten;
        } else {
            qvAnimTransformBlend(target->transforms[-1], qvAnimTransformIdentity, y->transforms[-1], u0);
            target->weights[-1] = 1.0f;
        }
    }
    qvAnimPosePool::Release(x);
    qvAnimPosePool::Release(y);
    if (scratch) {
        ApplyBlend(context, blendMode, weight, scratch, outer);
    }
    return false;
}

size_t qvAnimPlayer::GetSize(int bones, int channels) {
    if (bones < 0 || channels < 0) {
        return 0;
    }
    // The extra 16 bytes leave room for Create to move the matrices up to an aligned address.
    return MatricesOffset(channels) + sizeof(qvMathMatrix) * static_cast<size_t>(bones) + kMatrixAlignment;
}

qvAnimPlayer* qvAnimPlayer::Create(int bones, int channels, void* block, size_t size) {
    qvLibrary& lib = qvAnimGetLibrary();
    QV_GUARD_RET(lib, bones >= 0 && bones <= kAnimMaxBones, nullptr, "qvAnimPlayer::Create: %d bones, kAnimMaxBones=%d",
                 bones, kAnimMaxBones);
    QV_GUARD_RET(lib, channels >= 1 && channels <= kAnimMaxChannels, nullptr,
                 "qvAnimPlayer::Create: %d channels, kAnimMaxChannels=%d", channels, kAnimMaxChannels);
    QV_GUARD_RET(lib, block && reinterpret_cast<uintptr_t>(block) % alignof(qvAnimPlayer) == 0, nullptr,
                 "qvAnimPlayer::Create: block missing or misaligned");
    QV_GUARD_RET(lib, size >= GetSize(bones, channels), nullptr, "qvAnimPlayer::Create: %zu bytes, %zu needed", size,
                 GetSize(bones, channels));
    uint8_t* base = static_cast<uint8_t*>(block);
    qvAnimPlayer* player = new (block) qvAnimPlayer();
    player->channels = reinterpret_cast<qvAnimChannel*>(base + ChannelsOffset());
    for (int i = 0; i < channels; ++i) {
        qvAnimChannel* channel = new (player->channels + i) qvAnimChannel();
        channel->id = i;
        channel->next = i + 1 < channels ? player->channels + i + 1 : nullptr;
        channel->Reset();
    }
    player->channelCount = channels;
    player->bones = bones;
    const uintptr_t at = reinterpret_cast<uintptr_t>(base + MatricesOffset(channels));
    // An address 8 past a multiple of 16 moves up by 8; one already aligned stays.
    player->matrices = reinterpret_cast<qvMathMatrix*>((at + kMatrixAlignment - 1) / kMatrixAlignment * kMatrixAlignment);
    for (int i = 0; i < bones; ++i) {
        player->matrices[i] = qvMathMatrix{};
        player->matrices[i][0].x = player->matrices[i][1].y = player->matrices[i][2].z = player->matrices[i][3].w = 1.0f;
    }
    return player;
}

qvAnimPlayer* qvAnimPlayer::Create(int bones, int channels, qvDynArrayAllocator& allocator) {
    const size_t size = GetSize(bones, channels);
    void* block = size > 0 ? allocator.Alloc(size) : nullptr;
    QV_GUARD_RET(qvAnimGetLibrary(), block != nullptr, nullptr, "qvAnimPlayer::Create: no block of %zu bytes", size);
    qvAnimPlayer* player = Create(bones, channels, block, size);
    if (!player) {
        allocator.Free(block);
        return nullptr;
    }
    player->owner = &allocator;
    return player;
}

void qvAnimPlayer::Destroy(qvAnimPlayer* player) {
    // The allocator overload of Create sets owner, so a block the caller supplied is left alone.
    // The player sits at the start of its block, so its pointer is the one to free.
    if (player && player->owner) {
        player->owner->Free(player);
    }
}

qvAnimChannel* qvAnimPlayer::GetChannel(int index) const {
    return index >= 0 && index < channelCount ? channels + index : nullptr;
}

// A request for a channel id that isn't in the list is dropped without notice.
void qvAnimPlayer::Play(const qvAnimPlayRequest& request) {
    for (qvAnimChannel* channel = channels; channel; channel = channel->next) {
        if (channel->id == request.channel) {
            channel->Play(request);
            return;
        }
    }
}

void qvAnimPlayer::Update(float dt) {
    for (qvAnimChannel* channel = channels; channel; channel = channel->next) {
        channel->Update(dt);
    }
}

void qvAnimPlayer::ResetAll() {
    for (qvAnimChannel* channel = channels; channel; channel = channel->next) {
        channel->Reset();
    }
}

void qvAnimPlayer::SetChannelBlend(int index, int32_t mode, float newWeight) {
    if (qvAnimChannel* channel = GetChannel(index)) {
        channel->blendMode = mode;
        channel->weight = newWeight;
    }
}

void qvAnimPlayer::SetChannelState(int index, int32_t newState) {
    if (qvAnimChannel* channel = GetChannel(index)) {
        channel->state = newState;
    }
}

// The first channel speaks for the player; during a transition the length is that of the incoming
// b.
float qvAnimPlayer::GetLength() const {
    const qvAnimChannel* channel = channels;
    if (!channel) {
        return 0.0f;
    }
    if (channel->state == kAnimChannelPlaying) {
        return channel->a.length;
    }
    return channel->state == kAnimChannelTransition ? channel->b.length : 0.0f;
}

float qvAnimPlayer::GetTime(bool normalised) const {
    const qvAnimChannel* channel = channels;
    if (!channel || channel->state == kAnimChannelIdle) {
        return 0.0f;
    }
    return normalised ? channel->a.normalised : channel->a.time;
}
