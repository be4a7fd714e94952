/*
 * Starts and stops the software mixer and runs its loop. Init builds the decoder registry, then
 * the output, then the thread, and Term takes them down with the thread first. The thread repeats
 * MixPass, which walks the node graph from the main output, then sleeps out the rest of the pass
 * period. The graph lock guards the graph and the listener, while the timing figures cross to the
 * debug page as atomics.
 */
#include "qvAudio/qvAudioEngine.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "qvAudio/qvAudioDecoder.h"
#include "qvAudio/qvAudioDirectSoundOutput.h"
#include "qvAudio/qvAudioHeap.h"
#include "qvAudio/qvAudioOutput.h"
#include "qvAudio/qvAudioPipeline.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysTime.h"
#include "sound/Sound.h"

// The engine is built on the first call, and C++ makes that first construction thread-safe. It is
// destroyed at program exit, where the destructor runs Term.
qvAudioEngine& qvAudioGetEngine() {
    static qvAudioEngine engine;
    return engine;
}

// The first four directions are diagonals of length about 1 (0.707² + 0.707² ≈ 1) and the fifth
// points along +z, the listener's default front. The sixth is a zero vector, so it has no
// direction, and code that normalises or divides by length must allow for it.
qvAudioEngine::qvAudioEngine()
    : speakerDirections{{-0.707f, 0.0f, 0.707f, 0.0f}, {0.707f, 0.0f, 0.707f, 0.0f}, {-0.707f, 0.0f, -0.707f, 0.0f},
                        {0.707f, 0.0f, -0.707f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f},     {0.0f, 0.0f, 0.0f, 0.0f}} {}

// Term may already have run by now. It then finds null pointers and a cleared flag, so the second
// call has nothing left to free.
qvAudioEngine::~qvAudioEngine() { Term(); }

void qvAudioEngine::SetWindow(void* handle, bool focus) {
    window = handle;
    globalFocus = focus;
}

// A repeated call on a started engine returns at once. The order matters: the registry and the
// output are built in the audio heap, so the heap is checked first, and the thread comes last
// because its loop uses the output. The graph lock is held throughout, so the new thread's first
// MixPass waits until Init has returned.
int32_t qvAudioEngine::Init() {
    qvSysMutexLock hold(graphLock);
    if (initialised) {
        return kAudioInitOk;
    }
    qvAudioResetPipelineRegistry();
    // Zero covers both a heap that was never given usable memory and one whose bytes are all
    // taken.
    if (qvAudioHeapFreeBytes() == 0) {
        QV_LOG_ERR(library, "qvAudio: the audio heap has no memory");
        return kAudioInitNoHeap;
    }
    if (!RegisterDecoders()) {
        return kAudioInitNoDecoders;
    }
    if (!CreateOutput()) {
        return kAudioInitNoOutput;
    }
    if (!StartThread()) {
        return kAudioInitNoThread;
    }
    initialised = true;
    return kAudioInitOk;
}

// The mixing thread is stopped and joined before the graph lock is taken: a pass it is running may be
// waiting for that lock, and the output must not go while a pass uses it.
void qvAudioEngine::Term() {
    running = false;
    WaitThread();
    qvSysMutexLock hold(graphLock);
    DestroyOutput();
    qvAudioDelete(decoders);
    decoders = nullptr;
    initialised = false;
}

qvAudioNode* qvAudioEngine::GetMainOutput() { return output; }

// Reads 0 until StartThread has set the frequency. The start is subtracted from the counter before
// the division, which is done in double, so a large raw counter value does not cost precision.
float qvAudioEngine::GetTime() {
    if (counterFrequency <= 0) {
        return 0.0f;
    }
    return static_cast<float>(static_cast<double>(qvSysReadCounter() - counterStart) / static_cast<double>(counterFrequency));
}

// On either failure output is left null, which is what MixPass and the getters test for.
bool qvAudioEngine::CreateOutput() {
    output = qvAudioNew<qvAudioDirectSoundOutput>();
    if (!output) {
        QV_LOG_ERR(library, "qvAudio: no heap room for the output");
        return false;
    }
    if (!output->Create(&speakerMask)) {
        qvAudioDelete(output);
        output = nullptr;
        return false;
    }
    // A volume set before the output existed was kept in masterVolume and takes effect here.
    output->volume = masterVolume;
    return true;
}

void qvAudioEngine::DestroyOutput() {
    if (output) {
        qvAudioDelete(output);
        output = nullptr;
    }
}

// An existing registry is kept, so the standard decoders are not registered into it twice.
bool qvAudioEngine::RegisterDecoders() {
    if (!decoders) {
        decoders = qvAudioNew<qvAudioDecoderRegistry>();
        if (decoders) {
            decoders->RegisterStandard();
        }
    }
    return decoders != nullptr;
}

bool qvAudioEngine::StartThread() {
    // The clock is set before the thread starts because MixLoop calls GetTime first thing in each
    // round.
    counterStart = qvSysReadCounter();
    counterFrequency = qvSysClockFrequency();
    if (counterFrequency <= 0) {
        return false;
    }
    // Term clears this flag, so a restart must set it again, and before Start: a loop that saw
    // false would end without a single pass.
    running = true;
    if (!mixThread.Start(&qvAudioEngine::MixThreadEntry, this, 0, false)) {
        QV_LOG_ERR(library, "qvAudio: the mixing thread did not start");
        return false;
    }
    mixThread.SetPriority(QV_THREAD_TIME_CRITICAL);
    return true;
}

void qvAudioEngine::WaitThread() {
    if (mixThread.IsRunning()) {
        mixThread.Kill();
    }
}

// The fraction of a millisecond is dropped: 0.0077 s sleeps 7 ms. The argument must not be
// negative, since converting a negative float to unsigned is undefined; SleepAfter's clamp ensures
// that for MixLoop.
void qvAudioEngine::SleepFor(float seconds) { qvSysSleep(static_cast<uint32_t>(seconds * 1000.0f)); }

// The lock keeps a running pass from copying a listener that is only half written.
void qvAudioEngine::SetEngineListener(const qvAudioListener& value) {
    qvSysMutexLock hold(graphLock);
    listener = value;
}

qvAudioListener qvAudioEngine::GetEngineListener() {
    qvSysMutexLock hold(graphLock);
    return listener;
}

// The value is stored as well as applied, so it outlives the output and is there for the next one
// CreateOutput makes.
void qvAudioEngine::SetMasterVolume(float volume) {
    masterVolume = volume;
    if (output) {
        output->volume = volume;
    }
}

float qvAudioEngine::GetMasterVolume() { return output ? output->volume.load() : masterVolume; }

int32_t qvAudioEngine::GetOutputChannels() const { return output ? output->outputChannels : 0; }

bool qvAudioEngine::IsOutputRunning() const { return output && output->IsThreadRunning(); }

int32_t qvAudioEngine::MixPass() {
    // The block sits on the stack, so the calling thread needs room for kAudioMaxChannels *
    // kAudioMaxFrames floats besides ProcessNode's recursion.
    float block[kAudioMaxChannels * kAudioMaxFrames];
    qvSysMutexLock hold(graphLock);
    if (!output) {
        return 0;
    }
    qvAudioProcessContext context;
    context.listener = listener;
    context.output = block;
    qvAudioNode::ProcessNode(output, context);
    return output->lastPassFrames;
}

// A pass of 3 ms leaves 10.667 - 3 = 7.667 ms to sleep. One of 12 ms has overrun the period, so
// the result is 0 and the next pass follows directly.
float qvAudioEngine::SleepAfter(float processSeconds) {
    const float sleep = kAudioPassPeriod - processSeconds;
    return sleep > 0.0f ? sleep : 0.0f;
}

// A moving average in percent. With usage 10, 4 ms of work in a 10 ms round is 40%, giving 40 *
// 0.1 + 10 * 0.9 = 13.
float qvAudioEngine::SmoothedUsage(float usage, float processSeconds, float elapsedSeconds) {
    // Written as a negation so that a NaN elapsed time is turned away along with zero and negative
    // ones.
    if (!(elapsedSeconds > 0.0f)) {
        return usage;
    }
    return processSeconds / elapsedSeconds * 100.0f * kAudioUsageSmoothing + usage * (1.0f - kAudioUsageSmoothing);
}

// Static because the thread takes a plain function; self is the engine pointer that StartThread
// passed.
uint32_t qvAudioEngine::MixThreadEntry(void* self) {
    static_cast<qvAudioEngine*>(self)->MixLoop();
    return 0;
}

void qvAudioEngine::MixLoop() {
    while (running.load()) {
        const float t0 = GetTime();
        MixPass();
        const float process = GetTime() - t0;
        frameProcessTime = process;
        const float sleep = SleepAfter(process);
        threadSleepTime = sleep;
        SleepFor(sleep);
        // The clock is read again after the sleep, so the work is measured against the whole round
        // and not against itself.
        processorUsage = SmoothedUsage(processorUsage.load(), process, GetTime() - t0);
    }
}

namespace {

// Appends one formatted row while there is room.
struct DebugLines {
    char (*lines)[kAudioDebugLineSize];
    int32_t capacity;
    int32_t count = 0;

    // The format attribute counts the hidden this pointer as argument 1, hence 2 and 3. Rows past
    // capacity are dropped, and longer text is cut to 63 characters plus the terminator.
    void operator()(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (count >= capacity) {
            return;
        }
        va_list args;
        va_start(args, format);
        vsnprintf(lines[count++], kAudioDebugLineSize, format, args);
        va_end(args);
    }
};

}  // namespace

int32_t qvAudioEngine::FormatDebugView(int32_t view, char (*lines)[kAudioDebugLineSize], int32_t capacity) {
    DebugLines line{lines, capacity};
    // A reference, so the value returned includes the rows appended after this point.
    int32_t& count = line.count;
    if (view == kAudioDebugOutputView) {
        line("Speakers : %s", qvAudioSpeakerLabel(speakerMask));
        line("Frequency : %i Hz", kAudioRate);
        return count;
    }
    // Any view other than the output view ends up here and needs a capacity of 9 to show in full.
    // The times are cut to whole milliseconds, and the last row counts used blocks.
    line("Processing");
    line("Time : %.1f s", static_cast<double>(GetTime()));
    line("Processor usage : %.1f%%", static_cast<double>(GetProcessorUsage()));
    line("Frame process time : %i ms", static_cast<int32_t>(GetFrameProcessTime() * 1000.0f));
    line("Thread sleep time : %i ms", static_cast<int32_t>(GetThreadSleepTime() * 1000.0f));
    line("Memory");
    line("Used : %i bytes", static_cast<int32_t>(qvAudioHeapUsedBytes()));
    line("Free : %i bytes", static_cast<int32_t>(qvAudioHeapFreeBytes()));
    line("Fragments : %i", static_cast<int32_t>(qvAudioHeapBlockCount()));
    return count;
}

// The names are string literals, so the caller never frees them; a code not in the table still
// yields text, not null.
const char* qvAudioEngine::GetDirectSoundErrorName(int32_t code) {
    struct Name {
        int32_t code;
        const char* name;
    };
    static constexpr Name kNames[] = {
        {kSoundOk, "No error"},
        {kSoundNoVirtualization, "DS_NO_VIRTUALIZATION"},
        {kSoundErrAllocated, "DSERR_ALLOCATED"},
        {kSoundErrControlUnavail, "DSERR_CONTROLUNAVAIL"},
        {kSoundErrInvalidParam, "DSERR_INVALIDPARAM"},
        {kSoundErrInvalidCall, "DSERR_INVALIDCALL"},
        {kSoundErrGeneric, "DSERR_GENERIC"},
        {kSoundErrPrioLevelNeeded, "DSERR_PRIOLEVELNEEDED"},
        {kSoundErrOutOfMemory, "DSERR_OUTOFMEMORY"},
        {kSoundErrBadFormat, "DSERR_BADFORMAT"},
        {kSoundErrUnsupported, "DSERR_UNSUPPORTED"},
        {kSoundErrNoDriver, "DSERR_NODRIVER"},
        {kSoundErrAlreadyInitialized, "DSERR_ALREADYINITIALIZED"},
        {kSoundErrNoAggregation, "DSERR_NOAGGREGATION"},
        {kSoundErrBufferLost, "DSERR_BUFFERLOST"},
        {kSoundErrOtherAppHasPrio, "DSERR_OTHERAPPHASPRIO"},
        {kSoundErrUninitialized, "DSERR_UNINITIALIZED"},
        {kSoundErrNoInterface, "DSERR_NOINTERFACE"},
        {kSoundErrAccessDenied, "DSERR_ACCESSDENIED"},
        {kSoundErrBufferTooSmall, "DSERR_BUFFERTOOSMALL"},
        {kSoundErrDs8Required, "DSERR_DS8_REQUIRED"},
        {kSoundErrSendLoop, "DSERR_SENDLOOP"},
        {kSoundErrBadSendBufferGuid, "DSERR_BADSENDBUFFERGUID"},
        {kSoundErrObjectNotFound, "DSERR_OBJECTNOTFOUND"},
        {kSoundErrFxUnavailable, "DSERR_FXUNAVAILABLE"},
    };
    for (const Name& entry : kNames) {
        if (entry.code == code) {
            return entry.name;
        }
    }
    return "Unknown error";
}
