// The player's frame operations: states played on channels, time setting, stopping, cross-fades and
// the frame evaluation through the process-wide context and pose pool.

#include "qvAnim/qvAnimPlayer.h"

#include "qvAnim/qvAnimLibrary.h"
#include "qvSys/qvSysLog.h"

namespace {

// The request points into the state (its macro and transition table) and at the external values
// instead of copying them, so these must outlive whatever holds the request, such as a channel's
// current or queued slot.
qvAnimPlayRequest RequestOf(const qvAnimState& state, int32_t key, bool loop, const float* external, int32_t channel) {
    qvAnimPlayRequest request;
    request.channel = channel != -1 ? channel : state.channel;
    request.key = key;
    request.kind = state.macro.kind;
    request.object = &state.macro;
    request.options = state.macro.options;
    // The loop argument can only take looping away: a macro without the looped option stays
    // unlooped even when loop is true.
    if (!loop) {
        request.options &= ~kAnimOptionLooped;
    }
    if (external) {
        request.options |= kAnimOptionExternalValues;
        request.parameter = external;
    }
    request.transitionCount = state.transitionCount;
    request.transitions = state.transitions;
    return request;
}

// The default lives in the process-wide context, so each caller sets it again right before Play; a
// value left by another player would otherwise decide the change.
void SetDefaultTransition(bool immediate, float duration) {
    qvAnimGetContext().defaultTransition = immediate ? qvAnimTransitionDef{kAnimModePlay, kAnimModePlay, duration}
                                                     : qvAnimTransitionDef{kAnimModeCut, kAnimModeCut, 0.0f};
}

// Points the context at the player and a fresh pose; false when the pool is empty.
bool BeginEvaluation(qvAnimPlayer& player, qvAnimPose*& pose) {
    // The skeleton goes in first because the bone count and reference pose for Acquire are read
    // back from the context.
    qvAnimContext& context = qvAnimGetContext();
    context.SetSkeleton(player.GetSkeleton());
    pose = qvAnimPosePool::Acquire(context.BoneCount(), context.reference);
    context.pose = pose;
    context.snapshot = player.GetSnapshotBuffer();
    return pose != nullptr;
}

void AddExtraPose(const qvAnimPlayer& player) {
    if (const qvAnimPose* extra = player.GetExtraPose()) {
        qvAnimGetContext().AddPose(*extra, 1.0f);
    }
}

// Also runs after a failed BeginEvaluation: Release matches no pool entry for null, and clearing
// the context's pose keeps a released buffer from being written later.
void EndEvaluation(qvAnimPose* pose) {
    qvAnimContext& context = qvAnimGetContext();
    qvAnimPosePool::Release(pose);
    context.pose = nullptr;
}

}  // namespace

void qvAnimSetTime(qvAnimPlayer* player, float value, bool normalised) {
    qvAnimChannel* channel = player ? player->GetChannel(0) : nullptr;
    if (!channel) {
        return;
    }
    // In a transition a negative fraction scrubs the fade itself: with the duration set to 1,
    // -0.25 becomes an elapsed 0.75. A fraction of zero or more ends the fade, and the check below
    // then applies it to the animation that goes on. A value in seconds changes nothing during a
    // transition.
    if (channel->state == kAnimChannelTransition && normalised) {
        if (value < 0.0f) {
            channel->transition.duration = 1.0f;
            channel->transitionElapsed = 1.0f + value;
        } else {
            channel->FinishTransition();
        }
    }
    if (channel->state == kAnimChannelPlaying) {
        if (value < 0.0f) {
            value = 0.0f;
        }
        qvAnimInstance& a = channel->a;
        const qvAnimWrapResult r = qvAnimWrapTime(value, normalised, a.length,
                                                  (a.options & kAnimOptionLooped) ? kAnimWrapLoop : kAnimWrapClamp);
        a.time = r.time;
        a.normalised = r.normalised;
    }
}

void qvAnimStopByKey(qvAnimPlayer* player, int32_t key) {
    for (int i = 0; player && i < player->GetChannelCount(); ++i) {
        qvAnimChannel* channel = player->GetChannel(i);
        // The queued key counts only during a transition, as the slot may hold an old request at
        // other times.
        if (channel->current.key == key || (channel->state == kAnimChannelTransition && channel->queued.key == key)) {
            channel->Reset();
        }
    }
}

void qvAnimPlayState(qvAnimPlayer* player, const qvAnimState* state, int32_t key, bool loop, const float* external,
                     bool immediate, float duration, int32_t channelOverride) {
    if (!player || !state) {
        return;
    }
    SetDefaultTransition(immediate, duration);
    player->Play(RequestOf(*state, key, loop, external, channelOverride));
}

void qvAnimBlendPose(qvAnimPlayer* player, const qvAnimState* state, int32_t key, bool loop, const float* external,
                     bool immediate, float duration) {
    if (!player || !state) {
        return;
    }
    SetDefaultTransition(immediate, duration);
    const qvAnimPlayRequest request = RequestOf(*state, key, loop, external, -1);
    const qvAnimChannel* channel = nullptr;
    // Channels are matched by id, not by position in the player.
    for (int i = 0; i < player->GetChannelCount(); ++i) {
        if (player->GetChannel(i)->id == request.channel) {
            channel = player->GetChannel(i);
        }
    }
    // Must come before Play, which replaces the transition being captured. Updating by 0 evaluates
    // the interrupted mix without advancing time, and the extra pose is added so that the snapshot
    // includes it. If no pose is free, the snapshot is skipped and the request still plays.
    if (immediate && channel && channel->state == kAnimChannelTransition && player->GetSnapshotBuffer()) {
        qvAnimPose* pose = nullptr;
        if (BeginEvaluation(*player, pose)) {
            player->Update(0.0f);
            AddExtraPose(*player);
            qvAnimGetContext().SaveSnapshot();
        }
        EndEvaluation(pose);
    }
    player->Play(request);
}

void qvAnimCrossFade(qvAnimPlayer* player, const qvAnimState* first, float time1, const qvAnimState* second, float time2,
                     float progress) {
    qvAnimChannel* channel = player ? player->GetChannel(0) : nullptr;
    if (!channel || !first) {
        return;
    }
    channel->Reset();
    qvAnimPlayRequest request = RequestOf(*first, kAnimNoKey, true, nullptr, 0);
    // The first animation is looped whatever its macro says, whereas the second keeps its macro's
    // own option.
    request.options |= kAnimOptionLooped;
    channel->current = request;
    channel->a.Init(request.kind, request.object, request.parameter, time1, false, request.options);
    // Set before the check on second, so that without one the channel is left simply playing the
    // first animation.
    channel->state = kAnimChannelPlaying;
    if (!second) {
        return;
    }
    const qvAnimPlayRequest next = RequestOf(*second, kAnimNoKey, (second->macro.options & kAnimOptionLooped) != 0, nullptr, 0);
    channel->queued = next;
    channel->b.Init(next.kind, next.object, next.parameter, time2, false, next.options);
    // A duration of 1 lets progress serve directly as the elapsed time: 0.25 stands a quarter of
    // the way through the fade.
    channel->transition = qvAnimTransitionDef{kAnimModeFreeze, 0, 1.0f};
    channel->state = kAnimChannelTransition;
    channel->transitionElapsed = progress;
}

void qvAnimEvaluatePose(qvAnimPlayer* player, float dt) {
    if (!player || !player->GetSkeleton()) {
        return;
    }
    // The player's block has one matrix per bone, so a skeleton of 60 bones on a player of 50
    // would write past the matrix array.
    QV_GUARD_VOID(qvAnimGetLibrary(), player->GetSkeleton()->GetBoneCount() <= player->GetBoneCount(),
                  "qvAnimEvaluatePose: a skeleton of %d bones on a player of %d", player->GetSkeleton()->GetBoneCount(),
                  player->GetBoneCount());
    qvAnimPose* pose = nullptr;
    if (BeginEvaluation(*player, pose)) {
        qvAnimContext& context = qvAnimGetContext();
        // The order matters: channels fill the pose, the extra pose is added to it, controllers
        // bend the sum, and only then are matrices built. With no free pose none of this runs, so
        // the player's time does not advance either.
        player->Update(dt);
        AddExtraPose(*player);
        if (qvAnimControllerSet* controllers = player->GetControllers()) {
            controllers->Update(dt);
        }
        context.matrices = player->GetBoneMatrices();
        context.rootMatrix = nullptr;
        context.BuildMatrices(true);
    }
    EndEvaluation(pose);
}
