// The memory sink backend and its capture.

#include "sound/SoundMemory.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "sound/SoundLocal.h"

namespace {

class SoundDeviceMemory;

// Settings and the open sink, shared with the test's calls.
struct SoundMemoryState {
    // Guards the fields below. Where both locks are held, this one is taken before a sink's
    // runLock; taking them the other way round could deadlock.
    std::mutex lock;
    SoundMemoryClock clock = kSoundMemoryRealTime;
    int32_t layout = kSoundSpeakersStereo;
    SoundDeviceMemory* open = nullptr;
    // The capture outlives the sink, so a test reads it after the game has ended.
    std::vector<int16_t> capture;
    int64_t captureFirst = 0;  // the frame index of capture[0]
    // Equals captureFirst plus the frames held in capture, because Append moves them together and
    // CreateBuffer zeroes them together.
    int64_t consumed = 0;
    int32_t channels = 0;
    bool lost = false;
    int32_t restores = 0;
};

// The state is built on first use, and the language makes that initialization safe when several
// threads arrive at once.
SoundMemoryState& State() {
    static SoundMemoryState state;
    return state;
}

// Adds consumed frames to the capture and trims its old end. The caller must not hold the state's
// lock, which is taken here.
void Append(const int16_t* frames, int32_t count, int32_t channels) {
    SoundMemoryState& state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    state.capture.insert(state.capture.end(), frames, frames + static_cast<size_t>(count) * channels);
    state.consumed += count;
    const int64_t held = static_cast<int64_t>(state.capture.size()) / channels;
    // Trimming cuts down to half the limit, so the costly erase at the front happens rarely rather
    // than on each period. With 1024-frame periods the limit of 1440000 is first passed at 1440768
    // frames: 720768 are dropped, 720000 stay, and captureFirst becomes 720768, so frame indices
    // keep their meaning.
    if (held > kSoundMemoryCaptureFrames) {
        const int64_t drop = held - kSoundMemoryCaptureFrames / 2;
        state.capture.erase(state.capture.begin(), state.capture.begin() + drop * channels);
        state.captureFirst += drop;
    }
}

class SoundDeviceMemory final : public SoundDevice {
public:
    explicit SoundDeviceMemory(SoundMemoryClock mode, int32_t speakers) : clock(mode), layout(speakers) {}

    // Shuts down in a fixed order: flag the end, wake the ticker, join it, then take the state's
    // lock. Joining with that lock held would deadlock, because the ticker may be waiting for it
    // in Append.
    ~SoundDeviceMemory() override {
        {
            // The flag changes under runLock so that the ticker cannot test its condition, miss
            // the change and then sleep through the wake-up.
            std::lock_guard<std::mutex> hold(runLock);
            ending = true;
            playing = false;
        }
        runCond.notify_all();
        if (ticker.joinable()) {
            ticker.join();
        }
        SoundMemoryState& state = State();
        std::lock_guard<std::mutex> hold(state.lock);
        if (state.open == this) {
            state.open = nullptr;
        }
    }

    int32_t GetSpeakerLayout() override { return layout; }

    int32_t CreateBuffer(int32_t channels, SoundNotifyFn notify, void* user) override {
        const int32_t result = buffer.Create(channels, notify, user);
        if (result == kSoundOk) {
            // A new buffer starts a new recording, with frame indices from 0 and the loss and
            // restore counters cleared. Opening a sink does not do this, so the earlier capture
            // stays readable until a buffer is created; a refused channel count leaves it alone as
            // well.
            SoundMemoryState& state = State();
            std::lock_guard<std::mutex> hold(state.lock);
            state.capture.clear();
            state.captureFirst = 0;
            state.consumed = 0;
            state.channels = channels;
            state.lost = false;
            state.restores = 0;
        }
        return result;
    }

    uint32_t GetWriteCursor() override { return buffer.PlayCursorBytes(); }
    int32_t SetPlayCursor(uint32_t byteOffset) override { return buffer.SetPlayCursor(byteOffset); }

    // A lost device is reported before anything else is checked. The state's lock is dropped
    // before the copy, which runs under the buffer's own lock.
    int32_t WriteChunk(uint32_t byteOffset, const int16_t* frames) override {
        {
            SoundMemoryState& state = State();
            std::lock_guard<std::mutex> hold(state.lock);
            if (state.lost) {
                return kSoundErrBufferLost;
            }
        }
        return buffer.Exists() ? buffer.Write(byteOffset, frames) : kSoundErrUninitialized;
    }

    int32_t Play() override {
        if (!buffer.Exists()) {
            return kSoundErrUninitialized;
        }
        {
            std::lock_guard<std::mutex> hold(runLock);
            playing = true;
        }
        runCond.notify_all();
        // The thread starts at the first Play and lives until the destructor, so a later Play
        // after a Stop just wakes it through runCond. A driven sink gets no thread and moves only
        // through SoundMemoryPump.
        if (clock == kSoundMemoryRealTime && !ticker.joinable()) {
            ticker = std::thread(&SoundDeviceMemory::Tick, this);
        }
        return kSoundOk;
    }

    // Does not wait for the ticker: a period already being consumed may still finish, with its
    // notification, after this returns.
    int32_t Stop() override {
        std::lock_guard<std::mutex> hold(runLock);
        playing = false;
        return kSoundOk;
    }

    // Lets writes through again and counts the call, whether or not the buffer was lost. The
    // samples already in the buffer are kept.
    int32_t Restore() override {
        SoundMemoryState& state = State();
        std::lock_guard<std::mutex> hold(state.lock);
        state.lost = false;
        ++state.restores;
        return kSoundOk;
    }

    bool IsPlaying() {
        std::lock_guard<std::mutex> hold(runLock);
        return playing;
    }

    // Shared by the ticker and SoundMemoryPump. Consume raises the notification before it returns,
    // so while the callback runs the capture does not yet include this period.
    void ConsumePeriod() {
        // Sized for the largest channel count Create accepts, 1024 x 8 samples; with fewer
        // channels the frames are packed at the front.
        int16_t frames[kSoundPeriodFrames * kSoundMaxChannels];
        buffer.Consume(frames, kSoundPeriodFrames);
        Append(frames, kSoundPeriodFrames, buffer.Channels());
    }

    const SoundMemoryClock clock;

private:
    // One period every 1024 / 48000 s, against absolute times so the rate does not drift. A device's
    // clock is never late: when this thread was kept off the processor, the periods it missed are not
    // caught up one right after the other (the output thread, woken once by the auto-reset
    // notification, would write one chunk for them all and the sink would play the buffer's old chunks
    // again); it goes on one period at a time from now.
    void Tick() {
        using Clock = std::chrono::steady_clock;
        const auto period = std::chrono::nanoseconds(1000000000LL * kSoundPeriodFrames / kSoundRate);
        auto next = Clock::now() + period;
        std::unique_lock<std::mutex> hold(runLock);
        while (!ending) {
            if (!playing) {
                runCond.wait(hold, [this] { return ending || playing; });
                // The schedule restarts after a pause, so the first period comes a full period
                // after resuming and the paused time is not made up.
                next = Clock::now() + period;
                continue;
            }
            if (runCond.wait_until(hold, next, [this] { return ending; })) {
                break;
            }
            // A period lasts about 21.3 ms. If one due at 100 ms wakes at 105, the next stays due
            // at 121.3; if it wakes at 130, that time has already passed and the next is set to
            // 151.3.
            next += period;
            const auto now = Clock::now();
            if (now > next) {
                next = now + period;
            }
            // The timed wait ends early only for ending, so a Stop made during it is noticed here,
            // before anything is consumed.
            if (!playing) {
                continue;
            }
            // Released because the notification may call Play or Stop, which take runLock, and
            // because Append takes the state's lock.
            hold.unlock();
            ConsumePeriod();
            hold.lock();
        }
    }

    SoundLoopBuffer buffer;
    const int32_t layout;
    std::mutex runLock;
    std::condition_variable runCond;
    bool playing = false;
    bool ending = false;
    std::thread ticker;
};

// In-place radix-2 transform of a power-of-two count.
void Transform(std::vector<std::complex<double>>& values) {
    const size_t n = values.size();
    // Reorders the values by bit-reversed index, with j counting in step with i from the top bit
    // down. For n = 8, i = 1 pairs with j = 4 and i = 3 with j = 6; the i < j test swaps each pair
    // once, since a second swap would undo it.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        if (i < j) {
            std::swap(values[i], values[j]);
        }
    }
    // Merges transforms of half the length into full ones, doubling each pass, so 4096 values take
    // 12 passes. The power-of-two count is what makes the halves pair up.
    for (size_t length = 2; length <= n; length <<= 1) {
        const double angle = -2.0 * M_PI / static_cast<double>(length);
        const std::complex<double> unit(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += length) {
            std::complex<double> w(1.0, 0.0);
            for (size_t k = 0; k < length / 2; ++k) {
                // Both inputs are read before either slot is overwritten, as the results go back
                // into the same two places.
                const std::complex<double> a = values[i + k];
                const std::complex<double> b = values[i + k + length / 2] * w;
                values[i + k] = a + b;
                values[i + k + length / 2] = a - b;
                w *= unit;
            }
        }
    }
}

// One channel of the held frames in [first, first + count).
std::vector<double> ChannelSamples(int32_t channel, int64_t first, int64_t count) {
    SoundMemoryState& state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    std::vector<double> out;
    if (state.channels < 1 || channel < 0 || channel >= state.channels) {
        return out;
    }
    const int64_t held = static_cast<int64_t>(state.capture.size()) / state.channels;
    // Clips the request to what the capture still holds. When captureFirst is 720768, asking for
    // frames 0 to 1000 gives from = 720768 and to = 1000, so the loop does not run and the result
    // is empty.
    const int64_t from = std::max(first, state.captureFirst);
    const int64_t to = std::min(first + count, state.captureFirst + held);
    for (int64_t f = from; f < to; ++f) {
        out.push_back(state.capture[static_cast<size_t>((f - state.captureFirst) * state.channels + channel)]);
    }
    return out;
}

}  // namespace

// Allows one sink at a time. The clock and layout are copied into the sink here, so changing the
// settings later affects only the next one. On failure *device is not written, as SoundOpen has
// already nulled it.
int32_t SoundOpenMemory(SoundDevice** device) {
    SoundMemoryState& state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    if (state.open) {
        return kSoundErrAllocated;
    }
    SoundDeviceMemory* sink = new SoundDeviceMemory(state.clock, state.layout);
    state.open = sink;
    *device = sink;
    return kSoundOk;
}

void SoundMemorySetClock(SoundMemoryClock clock) {
    std::lock_guard<std::mutex> hold(State().lock);
    State().clock = clock;
}

void SoundMemorySetSpeakerLayout(int32_t layout) {
    std::lock_guard<std::mutex> hold(State().lock);
    State().layout = layout;
}

void SoundMemoryResetSettings() {
    // Each setter takes the state's lock itself, so it must not be held around these calls.
    SoundMemorySetClock(kSoundMemoryRealTime);
    SoundMemorySetSpeakerLayout(kSoundSpeakersStereo);
}

bool SoundMemoryIsOpen() {
    std::lock_guard<std::mutex> hold(State().lock);
    return State().open != nullptr;
}

// The test's calls reach the sink under the state's lock, so it cannot close meanwhile.
bool SoundMemoryIsPlaying() {
    std::lock_guard<std::mutex> hold(State().lock);
    return State().open && State().open->IsPlaying();
}

int32_t SoundMemoryChannels() {
    std::lock_guard<std::mutex> hold(State().lock);
    return State().open ? State().channels : 0;
}

// Checks the sink again before each period, so a Stop made from a notification ends the pump early
// and the answer is the number of periods completed.
int32_t SoundMemoryPump(int32_t periods) {
    int32_t done = 0;
    for (; done < periods; ++done) {
        SoundMemoryState& state = State();
        std::unique_lock<std::mutex> hold(state.lock);
        SoundDeviceMemory* sink = state.open;
        if (!sink || sink->clock != kSoundMemoryDriven || !sink->IsPlaying()) {
            break;
        }
        hold.unlock();  // the notification and the capture take locks of their own
        sink->ConsumePeriod();
    }
    return done;
}

// Affects writes only: a playing sink goes on consuming the samples it has. Restore or a new
// buffer clears the flag.
void SoundMemoryLoseBuffer() {
    std::lock_guard<std::mutex> hold(State().lock);
    State().lost = true;
}

int32_t SoundMemoryRestoreCount() {
    std::lock_guard<std::mutex> hold(State().lock);
    return State().restores;
}

int64_t SoundMemoryCapturedFrames() {
    std::lock_guard<std::mutex> hold(State().lock);
    return State().consumed;
}

std::vector<int16_t> SoundMemoryFrames(int64_t first, int64_t count) {
    SoundMemoryState& state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    std::vector<int16_t> out;
    if (state.channels < 1) {
        return out;
    }
    const int64_t held = static_cast<int64_t>(state.capture.size()) / state.channels;
    const int64_t from = std::max(first, state.captureFirst);
    const int64_t to = std::min(first + count, state.captureFirst + held);
    // A request wholly outside the capture leaves from at or beyond to, and copying would then be
    // given a reversed range.
    if (from < to) {
        out.assign(state.capture.begin() + (from - state.captureFirst) * state.channels,
                   state.capture.begin() + (to - state.captureFirst) * state.channels);
    }
    return out;
}

// The result is in 16-bit sample units, not scaled to 1.0: a sine with amplitude 10000 gives about
// 7071. Frames no longer held are left out of the average rather than counted as silence.
double SoundMemoryRms(int32_t channel, int64_t first, int64_t count) {
    const std::vector<double> samples = ChannelSamples(channel, first, count);
    if (samples.empty()) {
        return 0.0;
    }
    double sum = 0.0;
    for (double s : samples) {
        sum += s * s;
    }
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

double SoundMemoryDominantFrequency(int32_t channel, int64_t first, int64_t count) {
    std::vector<double> samples = ChannelSamples(channel, first, count);
    size_t n = 1;
    // 5000 held samples give n = 4096, and the last 904 are ignored.
    while (n * 2 <= samples.size()) {
        n *= 2;
    }
    if (n < 256) {
        return 0.0;
    }
    std::vector<std::complex<double>> values(n);
    for (size_t i = 0; i < n; ++i) {  // a Hann window keeps the peak from leaking into its neighbours
        const double window = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(n - 1));
        values[i] = samples[i] * window;
    }
    Transform(values);
    // Starts at bin 1 so that a constant offset in the signal is not taken for a tone, and stops
    // at n / 2 because the upper half mirrors the lower for real input.
    size_t peak = 1;
    for (size_t k = 1; k < n / 2; ++k) {
        if (std::abs(values[k]) > std::abs(values[peak])) {
            peak = k;
        }
    }
    double offset = 0.0;
    // Both neighbours must lie in the searched range, which makes the peak at least as high as
    // either and keeps the offset within half a bin. Log magnitudes 1, 3, 2 give 0.5 * (1 - 2) /
    // (1 - 6 + 2), about 0.17 towards the higher neighbour. The tiny added constant avoids the
    // logarithm of zero.
    if (peak > 1 && peak + 1 < n / 2) {  // a parabola through the log magnitudes around the peak
        const double a = std::log(std::abs(values[peak - 1]) + 1e-12);
        const double b = std::log(std::abs(values[peak]) + 1e-12);
        const double c = std::log(std::abs(values[peak + 1]) + 1e-12);
        const double denominator = a - 2.0 * b + c;
        if (denominator != 0.0) {
            offset = 0.5 * (a - c) / denominator;
        }
    }
    // A bin is kSoundRate / n wide, 11.71875 Hz for n = 4096, so peak 85 with offset 0.25 gives
    // about 999.0 Hz.
    return (static_cast<double>(peak) + offset) * kSoundRate / static_cast<double>(n);
}
