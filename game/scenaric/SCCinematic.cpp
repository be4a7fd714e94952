/*
 * Plays a cut-scene from a file in its bank. Prepare finds the file and allocates its work memory,
 * Play raises the requested bit and joins the manager's list, and StartPlaying loads the player
 * and begins once actors and voices are ready. Update moves the time on until the end or a stop
 * request leads to Finish, which releases the player and gives back what the takeover rows took.
 * The bits of stateWord carry the progress between calls, so their order against the notifications
 * matters. With neither bank nor file, a plain playing flag replaces all this.
 */
#include "scenaric/SCCinematic.h"

#include <cstdio>
#include <cstring>

#include "frame/GGameLibrary.h"
#include "qvMath/qvMathMatrix.h"
#include "qvMath/qvMathQuat.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvSys/qvSysLog.h"
#include "scenaric/CActorDisplay.h"
#include "scenaric/MngCinematics.h"
#include "scenaric/SCBank.h"
#include "scenaric/SCBankModels.h"
#include "scenaric/SCBankReader.h"
#include "scenaric/SCCinematicHooks.h"

namespace {

constexpr uint8_t kWorkFill = 0x0C;
constexpr size_t kWorkAlignment = 16;

SCCinematicHooks g_cinematicHooks;

}  // namespace

// One set of hooks serves all cinematics. A hook may be null, so each use tests it first.
void SCSetCinematicHooks(const SCCinematicHooks& hooks) { g_cinematicHooks = hooks; }
const SCCinematicHooks& SCGetCinematicHooks() { return g_cinematicHooks; }

SCCinematic::SCCinematic() : player(*this) {
    qvMathMat44Identity(placementMatrix);
    fileEntry.Reset();
}

SCCinematic::SCCinematic(const char* cinematicName) : SCCinematic() {
    // The name is copied, cut to the buffer if too long, so the caller's text need not outlive the
    // cinematic.
    snprintf(ownName, sizeof ownName, "%s", cinematicName ? cinematicName : "");
    name = ownName;
}

SCCinematic::~SCCinematic() {
    if (HasFile()) {
        paused = false;
        // Finish hands back whatever a running cut-scene had taken over. It does not free the work
        // memory, so ReleaseWork still has to follow.
        Finish();
    }
    ReleaseWork();
    if (g_mngCinematics != nullptr) {
        g_mngCinematics->RemoveCinematic(this);
    }
}

bool SCCinematic::Load(SCBankReader& reader) {
    if (!Entity::Load(reader)) {
        return false;
    }
    // The record is read according to the version of the bank being parsed, so that version must
    // be set before the bank's objects load.
    return SCReadCinematicRecord(reader, SCGetCurrentBankVersion(), record);
}

void SCCinematic::ResolveReferences(SCBank* owningBank) {
    Entity::ResolveReferences(owningBank);
    bank = owningBank;
    loop = (record.flags & kSCCinematicLoop) != 0;
    skippable = (record.flags & kSCCinematicSkippable) != 0;
    skipStops = true;
    Prepare();
}

// The cinematic file among the bank's cut-scene files, and the work memory its load needs.
void SCCinematic::Prepare() {
    // Earlier work memory goes first, so preparing twice does not leak it, and each early return
    // below leaves no file entry and no work memory.
    ReleaseWork();
    fileEntry.Reset();
    prepared = false;
    resourcesLoaded = false;
    if (bank == nullptr || record.files.empty()) {
        return;
    }
    const uint8_t* file = bank->FindItem(kSCKeyTableCinematicData, record.files[0]);
    if (file == nullptr || !bank->FindCinematicFile(file, fileEntry)) {
        QV_LOG_ERR(g_gameLibrary, "SCCinematic %s: its cinematic file is not in the bank", name ? name : "");
        fileEntry.Reset();
        return;
    }
    uint32_t version = 0;
    uint32_t second = 0;
    uint32_t bytes = 0;
    if (!CinematicInfo(fileEntry.GetData(), fileEntry.GetSize(), &version, &second, &bytes) || bytes == 0) {
        QV_LOG_ERR(g_gameLibrary, "SCCinematic %s: its cinematic file is not one", name ? name : "");
        fileEntry.Reset();
        return;
    }
    // The memory comes from the bank's own allocator where it has one, else from the global heap.
    qvMemHeap& heap = bank->allocator != nullptr ? *bank->allocator : qvMemGetGlobalHeap();
    work = static_cast<uint8_t*>(heap.Alloc(bytes, kWorkAlignment));
    if (work == nullptr) {
        QV_LOG_ERR(g_gameLibrary, "SCCinematic %s: no work memory of %u bytes", name ? name : "", bytes);
        fileEntry.Reset();
        return;
    }
    workBytes = bytes;
    memset(work, kWorkFill, workBytes);
}

void SCCinematic::ReleaseWork() {
    // The player was loaded into the work memory, so it must let go before that memory is freed.
    if (player.IsLoaded()) {
        player.BeforeRelease();
        player.Release();
    }
    if (work != nullptr) {
        qvMemFree(work);
        work = nullptr;
        workBytes = 0;
    }
}

bool SCCinematic::IsPlaying() const {
    if (bank == nullptr && !HasFile()) {
        return playing;
    }
    // A request counts as playing, so a cut-scene still waiting for its actors or voices already
    // answers true.
    return (stateWord & (kCinematicStateRunning | kCinematicStatePlayRequested)) != 0;
}

void SCCinematic::Notify(int32_t event) {
    if (listener != nullptr) {
        listener->OnCinematicEvent(event, this);
    }
}

bool SCCinematic::NotifyMessage(const char* text) {
    return listener != nullptr && listener->OnCinematicMessage(text, this);
}

int32_t SCCinematic::SubstitutionRow(uint64_t key) const {
    // Key 0 means no reference and would otherwise match an empty entry; banks older than the
    // substitution version have no rows to search.
    if (bank == nullptr || bank->version < kSCVersionCinematicSubstitution || key == 0) {
        return -1;
    }
    for (size_t i = 0; i < record.substitutionKeys.size(); ++i) {
        if (record.substitutionKeys[i] == key) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

// ---- playing ----

void SCCinematic::Play(bool startNow) {
    if (bank == nullptr && !HasFile()) {
        PlayFrom(0);
        return;
    }
    if (IsPlaying()) {
        return;
    }
    MngCinematics* manager = g_mngCinematics;
    // The request bit is not raised yet, so for an unprepared cinematic this Stop only cleans up
    // and sends no event.
    if (manager == nullptr || !manager->ready || (bank != nullptr && bank->state != kSCBankLoaded)) {
        Stop(true);
        return;
    }
    const SCCinematicHooks& hooks = SCGetCinematicHooks();
    if (!IsOverlay() && hooks.clearSkipEdges != nullptr) {
        hooks.clearSkipEdges();
    }
    skipped = false;
    // The bits change before the event, so a listener that asks IsPlaying is told true.
    stateWord = (stateWord & ~kCinematicStateFinished) | kCinematicStatePlayRequested;
    Notify(kCinematicEventPlayRequested);
    // A full manager cannot list it: it would never be updated, and what Start took over would never be
    // given back. It stops at once instead.
    if (!manager->HasRoom()) {
        QV_LOG_ERR(g_gameLibrary, "SCCinematic %s: kCinematicSlots=%d cut-scenes already play; it stops",
                   name ? name : "", kCinematicSlots);
        Stop(true);
        return;
    }
    // False means that the start failed and Finish has already run, so the cinematic must not be
    // listed. True also covers waiting for actors or voices; the manager's list then lets Update
    // try again.
    if (startNow && !StartPlaying()) {
        return;
    }
    manager->AddCinematic(this);
}

void SCCinematic::PlayFrom(const qvMathMatrix& spot, float height) {
    if (bank == nullptr && !HasFile()) {
        PlayFrom(0);
        return;
    }
    // The placement is kept relative to the display origin, with the height added on top: a spot
    // at y 10, an origin at y 4 and a height of 1 give 10 - (4 - 1) = 7.
    const qvMathVec origin = CActorDisplay::GetOrigin();
    placementMatrix = spot;
    placementMatrix.row[3].x -= origin.x;
    placementMatrix.row[3].y -= origin.y - height;
    placementMatrix.row[3].z -= origin.z;
    placementMatrix.row[3].w = 1.0f;
    hasPlacement = true;
    Play(true);
}

void SCCinematic::PlayFrom(int32_t frame) {
    startFrame = frame;
    if (bank == nullptr && !HasFile()) {
        elapsed = 0.0f;
        skipped = false;
        playing = true;
        Notify(kCinematicEventStarted);
        return;
    }
    qvMathMatrix spot = spotMatrix;
    // The cinematic's own spot goes before the bank's placement; with neither, the old placement
    // is switched off so that it does not carry over.
    if (hasSpot || bank->GetPlacement(spot)) {
        PlayFrom(spot, 0.0f);
    } else {
        hasPlacement = false;
        Play(true);
    }
}

void SCCinematic::Stop(bool finishNow) {
    if (bank == nullptr && !HasFile()) {
        const bool wasPlaying = playing;
        playing = false;
        // Stopping one that was not playing sends nothing, so a repeated Stop gives no second
        // finish event.
        if (finishNow && wasPlaying) {
            Notify(kCinematicEventFinished);
        }
        return;
    }
    // Nothing has been taken over at this point, so Finish is not needed. A pending request is
    // withdrawn with its stop and finish events, so a listener is not left waiting for an end.
    if (!(stateWord & kCinematicStateRunning) && !prepared) {
        if (stateWord & kCinematicStatePlayRequested) {
            stateWord &= ~kCinematicStatePlayRequested;
            Notify(kCinematicEventStopRequested);
            Notify(kCinematicEventFinished);
        }
        if (player.IsLoaded()) {
            player.BeforeRelease();
            player.Release();
        }
        if (g_mngCinematics != nullptr) {
            g_mngCinematics->RemoveCinematic(this);
        }
        return;
    }
    if (paused) {
        stateWord &= ~(kCinematicStatePlayRequested | kCinematicStateRunning);
        if (player.IsLoaded()) {
            player.BeforeRelease();
            player.Release();
        }
        return;
    }
    // The bit comes before Finish because Finish poses the end frame only when a stop was
    // requested. Without finishNow the bit stays, and the next Update finishes a running
    // cut-scene.
    stateWord |= kCinematicStateStopRequested;
    Notify(kCinematicEventStopRequested);
    if (finishNow) {
        Finish();
    }
}

void SCCinematic::SetPaused(bool pause) { paused = pause; }

int32_t SCCinematic::StartCameraControl(SCCinematic* next) {
    if (bank == nullptr && !HasFile()) {
        cameraControlled = true;
        followUp = next;
        return 1;
    }
    // The load happens once until Finish clears resourcesLoaded. A caller may do it ahead of Play,
    // and StartPlaying then finds it done. The work memory gets its fill again because an earlier
    // load may have written to it.
    if (!resourcesLoaded && HasFile() && work != nullptr) {
        memset(work, kWorkFill, workBytes);
        if (player.Load(fileEntry.GetData(), fileEntry.GetSize(), work, workBytes)) {
            resourcesLoaded = true;
        } else if (player.IsLoaded()) {
            player.Release();
        }
    }
    return resourcesLoaded ? 1 : 0;
}

void SCCinematic::Skip(bool force, bool stopNow) {
    if (!IsSkippable() && !force) {
        return;
    }
    // A skip before the end margin cuts off the part of Update that would have sent this event, so
    // it is sent here.
    if (time < EndMarginStart()) {
        Notify(kCinematicEventAboutToEnd);
    }
    skipped = true;
    // Without stopNow the skip is just recorded and the time runs on. With it, Stop(false) leaves
    // the finishing of a running cut-scene to Update.
    if (stopNow) {
        Stop(false);
    }
}

// Takes a loop back to its start without StartPlaying: the takeover stays in place and no start or
// finish event is sent. The requested bit replaces the running one while the first frame is
// evaluated, so IsPlaying still answers true there.
void SCCinematic::Restart() {
    player.ResetCars();
    player.ClearExecuted();
    paused = false;
    time = 0.0f;
    stateWord &= ~kCinematicStateRunning;
    stateWord |= kCinematicStatePlayRequested;
    Evaluate(0.0f, 0.0f);
    stateWord |= kCinematicStateRunning;
    stateWord &= ~kCinematicStatePlayRequested;
}

void SCCinematic::Evaluate(float at, float dt) {
    if (!player.IsLoaded()) {
        return;
    }
    player.UpdateAt(at, dt);
    // An overlay plays over the running game, so it moves its actors but leaves the camera alone.
    if (!IsOverlay()) {
        player.ApplyCamera();
    }
}

bool SCCinematic::StartPlaying() {
    // With no file there is nothing to play, but listeners still get the ending events in their
    // usual order. The finish event is sent by hand because Finish sends it only for a cut-scene
    // that was running.
    if (!HasFile()) {
        stateWord &= ~kCinematicStatePlayRequested;
        Notify(kCinematicEventAboutToEnd);
        Notify(kCinematicEventReachedEnd);
        Notify(kCinematicEventStopRequested);
        Notify(kCinematicEventFinished);
        Finish();
        return false;
    }
    // This guards the load against the retries: while the actors or voices are not ready, Update
    // comes back here with prepared already set.
    if (!prepared) {
        if (StartCameraControl(followUp) == 0) {
            stateWord &= ~kCinematicStatePlayRequested;
            Notify(kCinematicEventAboutToEnd);
            Notify(kCinematicEventReachedEnd);
            Notify(kCinematicEventStopRequested);
            Notify(kCinematicEventFinished);
            Finish();
            return false;
        }
        prepared = true;
    }
    if (!player.AreActorsReady() || !player.AreVoicesLoaded()) {
        return true;  // tried again on the next update
    }
    // The order is fixed: the first event goes out before anything is taken over, and the started
    // event only after the takeover and the first frame are in place.
    Notify(kCinematicEventAboutToStart);
    if (!IsOverlay()) {
        EnterTakeover();
    }
    duration = player.Duration();
    time = 0.0f;
    stateWord = (stateWord | kCinematicStateRunning) &
                ~(kCinematicStatePlayRequested | kCinematicStateStopRequested | kCinematicStateFinished);
    Evaluate(0.0f, 0.0f);
    Notify(kCinematicEventStarted);
    return true;
}

void SCCinematic::Update(void* context, float dt, float t) {
    if (bank == nullptr && !HasFile()) {
        if (playing) {
            elapsed += dt;
        }
        return;
    }
    Entity::Update(context, dt, t);
    // The margin is stored in milliseconds: 500 gives 0.5, so a cut-scene of 10 seconds announces
    // its end from 9.5 on. The event repeats on each update within the margin.
    const float margin = static_cast<float>(endMarginMs) * 0.001f;
    if ((stateWord & kCinematicStateRunning) && !(stateWord & kCinematicStateStopRequested)) {
        // A step that would reach zero or less is dropped, so a negative speed cannot take the
        // time before the start.
        if (!paused && time + speed * dt > 0.0f) {
            time += speed * dt;
        }
        // A step past the end is not evaluated: with a duration of 10, going from 9.98 to 10.01
        // keeps the pose of 9.98 until a loop or the end mode sets another.
        if (time <= duration) {
            Evaluate(time, dt);
        }
        if (time >= duration - margin) {
            Notify(kCinematicEventAboutToEnd);
        }
        if (time > duration) {
            if (loop) {
                Restart();
            } else {
                Notify(kCinematicEventReachedEnd);
                Stop(true);
                // Finish has reset the time and the bits by now, so the rest of the update no
                // longer applies.
                return;
            }
        }
        if (jumpToEnd) {
            jumpToEnd = false;
            // The time is set to the end exactly, not past it. The test above is strict, so the
            // last frame is shown now and the end is reached on a later update that moves the time
            // further.
            time = duration;
            Evaluate(time, 0.0f);
        }
    }
    // Two things left over from earlier calls are settled here: a start still waiting for its
    // actors or voices, and a stop that was asked for without finishing at once.
    if (!(stateWord & kCinematicStateRunning) && (stateWord & kCinematicStatePlayRequested)) {
        StartPlaying();
    } else if ((stateWord & kCinematicStateRunning) && (stateWord & kCinematicStateStopRequested)) {
        Finish();
    }
}

void SCCinematic::Finish() {
    // Remembered before the bits are cleared, because the end pose, the give-back and the finish
    // event all depend on it.
    const bool wasRunning = (stateWord & kCinematicStateRunning) != 0;
    if (wasRunning && (stateWord & kCinematicStateStopRequested)) {
        // The end pose needs the player still loaded, so it comes before the release. Other end
        // modes leave the last evaluated pose.
        if (record.endMode == kSCCinematicEndFirstFrame) {
            Evaluate(0.0f, 0.0f);
        } else if (record.endMode == kSCCinematicEndLastFrame) {
            Evaluate(duration, 0.0f);
        }
    }
    if (wasRunning && !IsOverlay()) {
        RestoreTakeover();
    }
    stateWord = (stateWord | kCinematicStateFinished) &
                ~(kCinematicStateRunning | kCinematicStatePlayRequested | kCinematicStateStopRequested);
    time = 0.0f;
    if (player.IsLoaded()) {
        player.BeforeRelease();
        player.Release();
    }
    resourcesLoaded = false;
    prepared = false;
    if (wasRunning) {
        // Sent after the bits and the player are reset, so a listener that asks IsPlaying is no
        // longer told true.
        Notify(kCinematicEventFinished);
    }
    if (g_mngCinematics != nullptr) {
        g_mngCinematics->RemoveCinematic(this);
    }
}

// ---- the takeover ----

// Each row takes one thing over and answers whether there is something to give back; the rows are taken
// in order and given back in the reverse order. A missing hook leaves its row alone; a looping cut-scene
// leaves the sound as it is.
std::span<const SCCinematic::TakeoverRow> SCCinematic::TakeoverRows() {
    using Hooks = SCCinematicHooks;
    // The first field marks the sound rows, then come the function that takes and the one that
    // gives back. Where a hook returns the former setting, the row keeps it in the cinematic, so
    // giving back restores what was there and not a fixed value.
    static constexpr TakeoverRow kRows[] = {
        {true,
         [](SCCinematic& c, const Hooks& h) {
             if (!c.soundMix || h.setCinematicMix == nullptr) {
                 return false;
             }
             h.setCinematicMix(!(c.record.flags & kSCCinematicNoAmbiance), true /* no music emitter */);
             return true;
         },
         [](SCCinematic&, const Hooks& h) {
             if (h.restoreGameMix != nullptr) {
                 h.restoreGameMix();
             }
         }},
        {true,
         [](SCCinematic& c, const Hooks& h) {
             if (h.setCinematicMixer == nullptr) {
                 return false;
             }
             c.mixerWasOn = h.setCinematicMixer(true);
             return true;
         },
         [](SCCinematic& c, const Hooks& h) {
             if (h.setCinematicMixer != nullptr) {
                 h.setCinematicMixer(c.mixerWasOn);
             }
         }},
        {false,
         [](SCCinematic& c, const Hooks& h) {
             if (!c.player.HasCamera() || h.takeCamera == nullptr) {
                 return false;
             }
             h.takeCamera(true);
             return true;
         },
         [](SCCinematic&, const Hooks& h) {
             if (h.takeCamera != nullptr) {
                 h.takeCamera(false);
             }
         }},
        // The camera's planes are the cut-scene's from here on; the next camera sets its own.
        {false,
         [](SCCinematic& c, const Hooks& h) {
             if (h.setCameraPlanes != nullptr) {
                 h.setCameraPlanes(c.record.nearClip, c.record.farClip);
             }
             // False leaves nothing recorded as taken, which is why this row can do without a
             // function to give back.
             return false;
         },
         nullptr},
        {false,
         [](SCCinematic&, const Hooks& h) {
             if (h.setBlackStripes == nullptr) {
                 return false;
             }
             h.setBlackStripes(true);
             return true;
         },
         [](SCCinematic&, const Hooks& h) {
             if (h.setBlackStripes != nullptr) {
                 h.setBlackStripes(false);
             }
         }},
        {false,
         [](SCCinematic& c, const Hooks& h) {
             // The hook is called last, only when the record does not keep the HUD, and its own
             // answer decides whether the movies are shown again later.
             return h.hideHudMovies != nullptr && !(c.record.flags & kSCCinematicKeepHud) && h.hideHudMovies(true);
         },
         [](SCCinematic&, const Hooks& h) {
             if (h.hideHudMovies != nullptr) {
                 h.hideHudMovies(false);
             }
         }},
        {false,
         [](SCCinematic& c, const Hooks& h) {
             if (h.setDistrictNames == nullptr) {
                 return false;
             }
             c.districtsWereShown = h.setDistrictNames(false);
             return true;
         },
         [](SCCinematic& c, const Hooks& h) {
             if (h.setDistrictNames != nullptr) {
                 h.setDistrictNames(c.districtsWereShown);
             }
         }},
        {false,
         [](SCCinematic& c, const Hooks& h) {
             if (h.setInGameMenuOpenable == nullptr) {
                 return false;
             }
             c.menuWasOpenable = h.setInGameMenuOpenable(false);
             return true;
         },
         [](SCCinematic& c, const Hooks& h) {
             if (h.setInGameMenuOpenable != nullptr) {
                 h.setInGameMenuOpenable(c.menuWasOpenable);
             }
         }},
        {false, [](SCCinematic&, const Hooks& h) { return h.detachPlayerInput != nullptr && h.detachPlayerInput(); },
         [](SCCinematic&, const Hooks& h) {
             if (h.attachPlayerInput != nullptr) {
                 h.attachPlayerInput();
             }
         }},
    };
    // The taken flags are indexed by row, so a row added here needs the constant raised with it.
    static_assert(std::size(kRows) == kTakeoverRowCount);
    return kRows;
}

void SCCinematic::EnterTakeover() {
    const SCCinematicHooks& hooks = SCGetCinematicHooks();
    const std::span<const TakeoverRow> rows = TakeoverRows();
    for (size_t i = 0; i < rows.size(); ++i) {
        // For a looping cut-scene the test ends before take is called, so a sound row has no
        // effect and is not given back either.
        taken[i] = !(loop && rows[i].sound) && rows[i].take(*this, hooks);
    }
}

void SCCinematic::RestoreTakeover() {
    const SCCinematicHooks& hooks = SCGetCinematicHooks();
    const std::span<const TakeoverRow> rows = TakeoverRows();
    // Counts down from the last row to row 0; the decrement inside the test keeps the unsigned
    // index from wrapping in the body.
    for (size_t i = rows.size(); i-- > 0;) {
        if (taken[i] && rows[i].giveBack != nullptr) {
            rows[i].giveBack(*this, hooks);
        }
        // Cleared row by row, so a second call gives nothing back twice.
        taken[i] = false;
    }
}

// Keeps a running cut-scene in place when the origin its placement is relative to moves: with x at
// 100 and a shift of 64, the row becomes 36. Without a placement, or when not running, nothing
// changes.
void SCCinematic::ShiftPlacement(const qvMathVec& shift) {
    if (!hasPlacement || !(stateWord & kCinematicStateRunning)) {
        return;
    }
    placementMatrix.row[3].x -= shift.x;
    placementMatrix.row[3].y -= shift.y;
    placementMatrix.row[3].z -= shift.z;
}
