/*
 * Turns a sample's decoded 16-bit blocks into resampled, volume-ramped output. Process takes the
 * volume from PassVolume and the step from StepFor, then alternates between NextBlock, which finds
 * the next run of frames with no event inside, and MixFrames, which adds that run to the output.
 * Play, Stop, Pause and SetPlayPosition mostly leave requests in pendingStart, restart,
 * pendingAction and the play state for the next pass to carry out. The graph lock guards these
 * fields and must let one thread take it again, as SetSample calls SetStream while holding it.
 */
#include "qvAudio/qvAudioSource.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "qvAudio/qvAudioDecoder.h"
#include "qvAudio/qvAudioEngine.h"
#include "qvAudio/qvAudioHeap.h"
#include "qvAudio/qvAudioSampleEntry.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr float kInverseEngineRate = 2.0833333e-5f;  // 1 / 48000
// Keeps the 6.26 step within an int32_t: 16 times 2^26 is 2^30, while a factor of 32 would already
// overflow.
constexpr float kMaxRateFactor = 16.0f;
constexpr float kFractionScale = 1.0f / 32768.0f;
constexpr float kVolumeEpsilon = 1.0f / 32768.0f;

}  // namespace

qvAudioSourceServices& qvAudioGetSourceServices() {
    static qvAudioSourceServices services;
    return services;
}

qvAudioSource::qvAudioSource() : qvAudioNode(0, 0) {}

qvAudioSource::~qvAudioSource() {
    CloseDecoder();
    qvAudioMemFree(cues);
}

void qvAudioSource::Attach(qvAudioNode* newParent) { outputChannels = newParent->inputChannels; }

float qvAudioSource::Now() const {
    const qvAudioSourceServices& services = qvAudioGetSourceServices();
    return services.clock ? services.clock() : qvAudioGetEngine().GetTime();
}

// --- the sample ----------------------------------------------------------------------------------------

bool qvAudioSource::SetSample(void* entry, size_t size, const char* name) {
    qvSysMutexLock lock(qvAudioGetEngine().GetGraphLock());
    // Goes first for two reasons: the open decoder may still read through memorySource, which is
    // overwritten below, and SetStream would see the same refill and user pointer as for the last
    // sample and so keep its cues and play state.
    DetachSample();
    if (!entry) {
        return false;
    }
    const uint8_t* data = nullptr;
    uint32_t bytes = 0;
    if (!qvAudioFindSampleData(entry, size, &data, &bytes)) {
        qvSysDebugPrint("qvAudio: the sample entry holds no \"Buffers\" with \"Data\"\n");
        return false;
    }
    memorySource = qvAudioMemoryStreamSource{};
    memorySource.data = data;
    memorySource.size = bytes;
    if (!SetStream(qvAudioMemoryStreamRefill, &memorySource, true)) {
        return false;
    }
    snprintf(sampleName, sizeof sampleName, "%s", name ? name : "");
    return true;
}

bool qvAudioSource::SetStream(qvAudioStreamRefill streamRefill, void* user, bool isSeekable) {
    qvSysMutexLock lock(qvAudioGetEngine().GetGraphLock());
    // The same refill and user reopen the stream in place: play state, pending start and copied
    // cues survive, while the decoder is replaced and the format read again.
    if (refill != streamRefill || refillUser != user) {
        DetachSample();
    }
    if (!streamRefill) {
        return false;
    }
    refill = streamRefill;
    refillUser = user;
    seekable = isSeekable;
    hasStream = true;
    return OpenStream();
}

void qvAudioSource::ReleaseSample() {
    qvSysMutexLock lock(qvAudioGetEngine().GetGraphLock());
    DetachSample();
    sampleReleased = true;
}

void qvAudioSource::DetachSample() {
    if (playState != kAudioStopped) {
        StopNow();
    }
    CloseDecoder();
    hasStream = false;
    refill = nullptr;
    refillUser = nullptr;
    sampleName[0] = 0;
    ResetFormat();
    ClearBlockState();
    pendingStart = -1;
    loopsDone = 0;
}

void qvAudioSource::ResetFormat() {
    channels = 0;
    blockFrames = 0;
    sampleRate = kAudioEngineRate;
    length = 0;
    loopStart = 0;
    loopEnd = 0;
    cueCount = 0;
    qvAudioMemFree(cues);
    cues = nullptr;
}

void qvAudioSource::ClearBlockState() {
    block = nullptr;
    blockLength = 0;
    blockCursor = 0;
    available = 0;
    fixedPosition = 0;
    nextCue = 0;
    // The first frame after a start or a jump is then interpolated from silence and not from a
    // sample of the old place.
    for (float& value : last) {
        value = 0.0f;
    }
}

void qvAudioSource::CloseDecoder() {
    if (decoder) {
        decoder->Destroy();
        decoder = nullptr;
    }
    // The empty block sends the next NextBlock to ReadBlock, which opens the stream again. Format
    // and cues stay, so durations and cue times can still be read while stopped.
    block = nullptr;
    blockLength = 0;
    blockCursor = 0;
    available = 0;
}

bool qvAudioSource::OpenStream() {
    CloseDecoder();
    const qvAudioSourceServices& services = qvAudioGetSourceServices();
    qvAudioDecoderRegistry* registry = services.registry ? services.registry : qvAudioGetEngine().GetDecoderRegistry();
    if (hasStream && registry) {
        stream.Open(refill, refillUser, seekable);
        const int32_t requested = outputChannels >= 1 && outputChannels <= kAudioMaxChannels ? outputChannels : 2;
        decoder = registry->Choose(stream, requested);
    }
    // MixFrames takes a remainder by the channel count and spaces planes by the block size, so a
    // decoder with unusable values is refused; DetachSample closes it and leaves the source
    // stopped.
    if (!decoder || decoder->channels < 1 || decoder->channels > kAudioMaxChannels || decoder->blockSize <= 0 ||
        decoder->sampleRate <= 0 || decoder->length < 0) {
        if (hasStream) {
            qvSysDebugPrint("qvAudio: no decoder accepts the sample\n");
        }
        DetachSample();
        return false;
    }
    channels = decoder->channels;
    blockFrames = decoder->blockSize;
    sampleRate = decoder->sampleRate;
    length = decoder->length;
    loopStart = decoder->loopStart;
    loopEnd = decoder->loopEnd;
    // The cues are copied because Process destroys the decoder when the source stops; a reopened
    // stream finds the copy and keeps it.
    if (cues == nullptr && decoder->cueCount > 0 && decoder->cuePositions) {
        cues = static_cast<int32_t*>(qvAudioMemAlloc(sizeof(int32_t) * static_cast<size_t>(decoder->cueCount)));
        if (cues) {  // without the memory the source simply has no cues
            memcpy(cues, decoder->cuePositions, sizeof(int32_t) * static_cast<size_t>(decoder->cueCount));
            cueCount = decoder->cueCount;
        }
    }
    return true;
}

// --- play state ----------------------------------------------------------------------------------------

void qvAudioSource::Play(float fadeSeconds) {
    qvSysMutexLock lock(qvAudioGetEngine().GetGraphLock());
    if (!hasStream) {
        return;  // nothing to play: the source stays stopped
    }
    // A stop or pause still waiting for its last pass is taken as done, so Play after Stop starts
    // anew and Play after Pause resumes where it was.
    if (playState == kAudioStopping) {
        playState = kAudioStopped;
    } else if (playState == kAudioPausing) {
        playState = kAudioPaused;
    }
    if (playState == kAudioPaused) {
        playState = kAudioPlaying;
        for (qvAudioSourceListener* listener : listeners) {
            if (listener) {
                listener->OnResume(this);
            }
        }
    } else {
        playState = kAudioPlaying;
        if (pendingStart < 0) {
            pendingStart = 0;
            loopsDone = 0;
        }
        ClearBlockState();
        restart = true;
        for (qvAudioSourceListener* listener : listeners) {
            if (listener) {
                listener->OnPlay(this);
            }
        }
    }
    fade.FadeIn(fadeSeconds > 0.0f ? fadeSeconds : 0.0f, Now());
    pendingAction = fadeSeconds > 0.0f ? kAudioFadeActionIn : kAudioFadeActionNone;
}

void qvAudioSource::Stop(float fadeSeconds) {
    qvSysMutexLock lock(qvAudioGetEngine().GetGraphLock());
    const bool fading = fadeSeconds > 0.0f;
    // With a fade the source plays on until PassVolume sees that the fade has ended; without one,
    // Stopping grants one more pass to ramp to zero. A paused source gets no passes, so it stops
    // at once.
    if (playState == kAudioPlaying) {
        if (fading) {
            fade.FadeOut(fadeSeconds, Now());
        } else {
            playState = kAudioStopping;
        }
    } else if (playState == kAudioPaused) {
        StopNow();
    } else if (playState == kAudioPausing) {
        playState = kAudioStopping;
    }
    pendingAction = fading ? kAudioFadeActionStop : kAudioFadeActionNone;
}

void qvAudioSource::Pause(float fadeSeconds) {
    qvSysMutexLock lock(qvAudioGetEngine().GetGraphLock());
    const bool fading = fadeSeconds > 0.0f;
    if (playState == kAudioPlaying) {
        if (fading) {
            fade.FadeOut(fadeSeconds, Now());
        } else {
            playState = kAudioPausing;
        }
    }
    pendingAction = fading ? kAudioFadeActionPause : kAudioFadeActionNone;
}

void qvAudioSource::StopNow() {
    // The state changes before the listeners are told, so a Play called from OnStop is not
    // overwritten when the loop ends.
    playState = kAudioStopped;
    for (qvAudioSourceListener* listener : listeners) {
        if (listener) {
            listener->OnStop(this);
        }
    }
}

void qvAudioSource::PauseNow() {
    playState = kAudioPaused;
    // Play sets no restart when it resumes, so the first pass after a pause ramps volume and step
    // up from these zeros.
    previousVolume = 0.0f;
    previousStep = 0;
    for (qvAudioSourceListener* listener : listeners) {
        if (listener) {
            listener->OnPause(this);
        }
    }
}

// The mixing thread tells the listeners under the graph lock: a listener taken away under it is never
// told again.
bool qvAudioSource::AddListener(qvAudioSourceListener* listener) {
    qvSysMutexLock lock(qvAudioGetEngine().GetGraphLock());
    for (qvAudioSourceListener*& slot : listeners) {
        if (!slot) {
            slot = listener;
            return true;
        }
    }
    return false;
}

void qvAudioSource::RemoveListener(qvAudioSourceListener* listener) {
    qvSysMutexLock lock(qvAudioGetEngine().GetGraphLock());
    for (qvAudioSourceListener*& slot : listeners) {
        if (slot == listener) {
            slot = nullptr;
        }
    }
}

void qvAudioSource::SetLoopCount(int32_t count) {
    qvSysMutexLock lock(qvAudioGetEngine().GetGraphLock());
    // A count of 2 plays the loop stretch three times, since LoopsRemain answers true for
    // loopsDone 0 and 1.
    loopCount = count < kAudioLoopForever ? kAudioLoopForever : count;
}

// --- position ------------------------------------------------------------------------------------------

void qvAudioSource::SetPlayPosition(float seconds, bool countLoops) {
    qvSysMutexLock lock(qvAudioGetEngine().GetGraphLock());
    double wanted = static_cast<double>(seconds) * sampleRate;
    // Written as a negation so that NaN also ends up at 0.
    if (!(wanted > 0.0)) {
        wanted = 0.0;
    }
    int64_t frames = wanted < 2147483647.0 ? static_cast<int64_t>(wanted) : 2147483647;
    int32_t done = 0;
    const int64_t loopLength = static_cast<int64_t>(loopEnd) - loopStart;
    if (countLoops && loopCount != 0 && loopLength > 0 && frames >= loopEnd) {
        // Take a loop from 1000 to 5000 and a wish for frame 10000: passes is 9000 / 4000 = 2. If
        // two or more loops are allowed, play begins at frame 2000 with two done; with a count of
        // 1 it begins at 10000 - 4000 = 6000 with one done, past the loop.
        const int64_t passes = (frames - loopStart) / loopLength;
        if (loopCount == kAudioLoopForever || passes <= loopCount) {
            done = static_cast<int32_t>(passes < 2147483647 ? passes : 2147483647);
            frames = loopStart + (frames - loopStart) % loopLength;
        } else {  // past every loop: on toward the end after the last one
            done = loopCount;
            frames -= loopLength * loopCount;
        }
    }
    if (frames > length) {
        frames = length;
    }
    pendingStart = static_cast<int32_t>(frames);
    loopsDone = done;
    ClearBlockState();
    restart = true;
}

float qvAudioSource::GetPlayPosition(bool countLoops) const {
    int64_t frames = pendingStart > 0 ? pendingStart : position + (available > 0 ? (fixedPosition >> 15) : 0);
    if (countLoops) {
        frames += static_cast<int64_t>(loopsDone) * (loopEnd - loopStart);
    }
    return sampleRate > 0 ? static_cast<float>(static_cast<double>(frames) / sampleRate) : 0.0f;
}

float qvAudioSource::GetDuration() const { return sampleRate > 0 ? static_cast<float>(length) / sampleRate : 0.0f; }

float qvAudioSource::GetLoopStart() const { return sampleRate > 0 ? static_cast<float>(loopStart) / sampleRate : 0.0f; }

float qvAudioSource::GetLoopEnd() const { return sampleRate > 0 ? static_cast<float>(loopEnd) / sampleRate : 0.0f; }

float qvAudioSource::GetCueTime(int32_t cue) const {
    if (cue < 0 || cue >= cueCount || sampleRate <= 0) {
        return 0.0f;
    }
    return static_cast<float>(cues[cue]) / sampleRate;
}

// --- mixing --------------------------------------------------------------------------------------------

bool qvAudioSource::Prepare(qvAudioProcessContext&) {
    // Stopping and Pausing still get a pass, for they need one more to ramp down to silence.
    return hasStream && playState != kAudioStopped && playState != kAudioPaused;
}

float qvAudioSource::PassVolume(float contextVolume) {
    const float level = fade.GetLevel(Now());
    // With no fade left, the action it was started for falls due. A stop or pause becomes its
    // transitional state, and the 0 answered below makes this same pass the ramp to silence.
    if (fade.kind == kAudioFadeNone && pendingAction != kAudioFadeActionNone) {
        if (playState == kAudioPlaying && pendingAction == kAudioFadeActionStop) {
            playState = kAudioStopping;
        } else if (playState == kAudioPlaying && pendingAction == kAudioFadeActionPause) {
            playState = kAudioPausing;
        }
        pendingAction = kAudioFadeActionNone;
    }
    if (playState == kAudioStopping || playState == kAudioPausing) {
        return 0.0f;
    }
    return qvAudioFiniteOrZero(contextVolume * level);
}

// Turns rate and pitch into source frames per output frame, in 6.26. 44100 Hz at pitch 1 gives
// about 0.91875, which the shift by 11 in MixFrames turns into 30105 of 32768 parts of a frame. A
// negative pitch plays forward at the same speed.
int32_t qvAudioSource::StepFor(float rate, float pitch) {
    float x = rate * qvAudioFiniteOrZero(pitch) * kInverseEngineRate;
    if (x < 0.0f) {
        x = -x;
    }
    if (x > kMaxRateFactor) {
        x = kMaxRateFactor;
    }
    return static_cast<int32_t>(static_cast<double>(x) * 67108864.0);
}

void qvAudioSource::Process(qvAudioProcessContext& context) {
    const int32_t frames = context.frameCount;
    const float targetVolume = PassVolume(context.volume);
    const int32_t targetStep = StepFor(static_cast<float>(sampleRate), context.pitch);
    if (restart) {
        // A fresh start has no earlier volume or step to ramp from, so both begin at their
        // targets. A finite loop that starts at frame 0 ramps both up from zero instead.
        const bool rampFromSilence = loopCount > 0 && loopStart == 0;
        previousVolume = rampFromSilence ? 0.0f : targetVolume;
        previousStep = rampFromSilence ? 0 : targetStep;
        restart = false;
    }
    if (frames > 0 && context.output) {
        const float dv = std::fabs(targetVolume - previousVolume) <= kVolumeEpsilon
                             ? 0.0f
                             : (targetVolume - previousVolume) / static_cast<float>(frames);
        // Integer division leaves a remainder: 1000 over 256 frames gives 3 a frame, 768 in all.
        // MixFrames stores the step really reached, so the next pass goes on from there without a
        // jump.
        const int32_t ds = (targetStep - previousStep) / frames;
        float vol = previousVolume;
        int32_t frame = 0;
        while (frame < frames) {
            if ((fixedPosition >> 15) >= available) {
                if (!NextBlock()) {
                    break;
                }
                continue;
            }
            MixFrames(context, &frame, &vol, dv, ds);
        }
        // Taking the exact target after a full pass keeps rounding in the ramp from adding up.
        previousVolume = frame >= frames ? targetVolume : vol;
    }
    if (playState == kAudioStopping) {
        StopNow();
    } else if (playState == kAudioPausing) {
        PauseNow();
    }
    // Tested on its own because NextBlock may have stopped the source at its end, and because a
    // listener may have started it again from OnStop, which keeps the decoder.
    if (playState == kAudioStopped) {
        CloseDecoder();
    }
}

// The state is worked on in locals (the output buffer could alias the members), and a source that
// feeds one channel, as every source under a mono buffer or a cluster does, takes a loop of its own.
void qvAudioSource::MixFrames(qvAudioProcessContext& context, int32_t* frame, float* vol, float dv, int32_t ds) {
    const int32_t frames = context.frameCount;
    const int32_t outputs = outputChannels < kAudioMaxChannels ? outputChannels : kAudioMaxChannels;
    int32_t k = *frame;
    float volume = *vol;
    int32_t pos = fixedPosition;
    int32_t step = previousStep;
    int32_t m = pos >> 15;
    if (outputs == 1) {
        const int16_t* plane = block + blockCursor;
        float* out = context.output;
        float lastValue = last[0];
        while (k < frames && m < available) {
            const float s = plane[m];
            const float fraction = static_cast<float>(pos & 0x7FFF) * kFractionScale;
            // Interpolates from the last frame passed toward frame m, so nothing beyond the part
            // is read; last carries that earlier value into the next part. Halfway between 100 and
            // 200 the value is 150 before volume.
            out[k] += ((s - lastValue) * fraction + lastValue) * volume;
            step += ds;
            pos += step >> 11;
            const int32_t advanced = pos >> 15;
            if (advanced != m) {
                lastValue = s;
                m = advanced;
            }
            volume += dv;
            ++k;
        }
        last[0] = lastValue;
    } else {
        const int16_t* planes[kAudioMaxChannels];
        float lastValues[kAudioMaxChannels];
        for (int32_t c = 0; c < outputs; ++c) {
            // Outputs beyond the sample's channels reuse its planes in turn: a mono sample feeds
            // every output from plane 0, a stereo one feeds even outputs from plane 0 and odd ones
            // from plane 1.
            planes[c] = block + (c % channels) * blockFrames + blockCursor;
            lastValues[c] = last[c];
        }
        while (k < frames && m < available) {
            const float fraction = static_cast<float>(pos & 0x7FFF) * kFractionScale;
            for (int32_t c = 0; c < outputs; ++c) {
                const float s = planes[c][m];
                context.output[c * frames + k] += ((s - lastValues[c]) * fraction + lastValues[c]) * volume;
            }
            step += ds;
            pos += step >> 11;
            const int32_t advanced = pos >> 15;
            if (advanced != m) {
                for (int32_t c = 0; c < outputs; ++c) {
                    lastValues[c] = planes[c][m];
                }
                m = advanced;
            }
            volume += dv;
            ++k;
        }
        for (int32_t c = 0; c < outputs; ++c) {
            last[c] = lastValues[c];
        }
    }
    fixedPosition = pos;
    previousStep = step;
    *frame = k;
    *vol = volume;
}

// --- stream advance ------------------------------------------------------------------------------------

bool qvAudioSource::NextBlock() {
    if (available > 0) {  // the current part was used up: its frames are consumed
        position += available;
        blockCursor += available;
        available = 0;
        fixedPosition &= 0x7FFF;
        if (!EndOfBlockEvents()) {
            return false;
        }
    }
    // A part of no frames sits at a loop end or the end: its events run, then the next part is tried.
    for (int32_t attempt = 0; attempt < 4; ++attempt) {
        if (blockCursor >= blockLength && !ReadBlock()) {
            return false;
        }
        available = LimitAvailable(blockLength - blockCursor);
        if (available > 0) {
            return true;
        }
        if (!EndOfBlockEvents()) {
            return false;
        }
    }
    return false;
}

int32_t qvAudioSource::LimitAvailable(int32_t frames) const {
    // At position 1000 with 4096 frames left in the block, loopEnd 3000 and the next cue at 1500,
    // the part shrinks to 2000 frames and then to 500. The loop end does not count when the source
    // is stopping or pausing, has no loops left or already stands at or past it.
    const int32_t limit = playState == kAudioPlaying && LoopsRemain() && position < loopEnd ? loopEnd : length;
    frames = limit - position < frames ? limit - position : frames;
    if (nextCue < cueCount && cues[nextCue] > position && cues[nextCue] - position < frames) {
        frames = cues[nextCue] - position;
    }
    return frames > 0 ? frames : 0;
}

bool qvAudioSource::EndOfBlockEvents() {
    // Cues must ascend, as only the next one is looked at. One already behind the position is
    // passed over without an event.
    while (nextCue < cueCount && cues[nextCue] <= position) {
        if (cues[nextCue] == position) {
            for (qvAudioSourceListener* listener : listeners) {
                if (listener) {
                    listener->OnCue(this, nextCue);
                }
            }
        }
        ++nextCue;
    }
    // LimitAvailable cuts a part exactly at loopEnd, so a test for equality is enough.
    const bool loopBack = playState == kAudioPlaying && position == loopEnd && LoopsRemain();
    if (!loopBack && position < length) {
        return true;
    }
    if (!loopBack) {
        for (qvAudioSourceListener* listener : listeners) {
            if (listener) {
                listener->OnEnd(this);
            }
        }
        if (restart) {
            return true;  // played again from a listener: the pending start is read next
        }
        if (!LoopsRemain()) {
            StopNow();
            return false;
        }
        if (playState != kAudioPlaying) {
            return false;
        }
    }
    // Back to the loop start (also from the end when a forever loop was left past its end).
    ++loopsDone;
    // The emptied block makes NextBlock call ReadBlock, which seeks to this start. The fraction in
    // fixedPosition and the values in last are left alone, so the seam is interpolated from the
    // loop's last frame into its first.
    pendingStart = loopStart;
    blockCursor = 0;
    blockLength = 0;
    for (qvAudioSourceListener* listener : listeners) {
        if (listener) {
            listener->OnLoop(this);
        }
    }
    return true;
}

bool qvAudioSource::ReadBlock() {
    if (!decoder && !OpenStream()) {
        return false;
    }
    decoder->rewindAtEnd = LoopsRemain();
    int32_t skip = 0;
    if (pendingStart >= 0) {
        nextCue = 0;
        while (nextCue < cueCount && cues[nextCue] < pendingStart) {
            ++nextCue;
        }
        int32_t reached = decoder->Seek(pendingStart);
        // Seek may land early. Holding the answer between 0 and the wanted frame keeps skip from
        // going negative, and the loop below decodes and drops the rest. For frame 5000 reached at
        // 2048 with blocks of 1024, two blocks are dropped whole and the third starts at cursor
        // 904.
        reached = reached < 0 ? 0 : (reached > pendingStart ? pendingStart : reached);
        position = reached;
        skip = pendingStart - reached;
        pendingStart = -1;
    }
    for (;;) {
        int32_t frames = 0;
        bool end = false;
        const int16_t* data = decoder->Decode(&frames, &end);
        if (!data || frames <= 0) {
            // The stream gave out before the sample's length: it ends here.
            length = position;
            blockCursor = 0;
            blockLength = 0;
            // The answer is not needed: this pass ends here either way, and a loop or restart set
            // by the events is read from pendingStart in the next one.
            EndOfBlockEvents();
            return false;
        }
        // Planes lie blockFrames apart, so a longer count would run into the next channel's plane.
        frames = frames < blockFrames ? frames : blockFrames;
        const int32_t skipped = skip < frames ? skip : frames;
        skip -= skipped;
        position += skipped;
        if (skipped < frames) {
            block = data;
            blockLength = frames;
            blockCursor = skipped;
            return true;
        }
    }
}
