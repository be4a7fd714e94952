// The SDL2 backend: an audio device in S16 at 48000 Hz with a 1024-frame period, whose callback plays
// the looping buffer. It runs under SDL's dummy driver as well, so the game starts without a sound card.

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "sound/SoundLocal.h"

namespace {

// Plays a looping buffer, filled by the caller, through one SDL audio device. CreateBuffer sets up
// the buffer and opens the device, which SDL leaves paused until Play. WriteChunk puts frames into
// the buffer while SDL's audio thread runs Callback, which takes them out; the buffer is what the
// two sides share. WriteChunk and Play answer uninitialized until CreateBuffer has opened a
// device.
class SoundDeviceSDL final : public SoundDevice {
public:
    // Closing the device waits for a running callback, so none can touch the buffer, which is
    // destroyed after this body. The subsystem quit pairs with the init in SoundOpenSDL.
    ~SoundDeviceSDL() override {
        if (device != 0) {
            SDL_CloseAudioDevice(device);
        }
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    int32_t GetSpeakerLayout() override {
        SDL_AudioSpec spec;
        SDL_zero(spec);
        char* name = nullptr;
        if (SDL_GetDefaultAudioInfo(&name, &spec, 0) != 0) {
            return kSoundSpeakersStereo;
        }
        SDL_free(name);
        return SoundLayoutOfChannels(spec.channels);
    }

    int32_t CreateBuffer(int32_t channels, SoundNotifyFn notify, void* user) override {
        if (device != 0) {
            return kSoundErrAlreadyInitialized;
        }
        // Created before the device opens, because Callback takes its frame size from the buffer's
        // channel count.
        const int32_t result = buffer.Create(channels, notify, user);
        if (result != kSoundOk) {
            return result;
        }
        SDL_AudioSpec want;
        SDL_zero(want);
        want.freq = kSoundRate;
        want.format = AUDIO_S16SYS;
        want.channels = static_cast<Uint8>(channels);
        want.samples = kSoundPeriodFrames;
        want.callback = &SoundDeviceSDL::Callback;
        want.userdata = this;
        SDL_AudioSpec have;
        device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);  // SDL converts to what the card takes
        if (device == 0) {
            device = OpenSilentDevice(want, &have);
        }
        return device != 0 ? kSoundOk : kSoundErrBadFormat;
    }

    uint32_t GetWriteCursor() override { return buffer.PlayCursorBytes(); }
    int32_t SetPlayCursor(uint32_t byteOffset) override { return buffer.SetPlayCursor(byteOffset); }

    int32_t WriteChunk(uint32_t byteOffset, const int16_t* frames) override {
        if (device == 0) {
            return kSoundErrUninitialized;
        }
        // SDL reports a lost device as stopped, but one paused by Stop as paused. Before Play the
        // check is skipped and chunks go straight in.
        if (playing && SDL_GetAudioDeviceStatus(device) == SDL_AUDIO_STOPPED) {
            return kSoundErrBufferLost;
        }
        return buffer.Write(byteOffset, frames);
    }

    int32_t Play() override {
        if (device == 0) {
            return kSoundErrUninitialized;
        }
        SDL_PauseAudioDevice(device, 0);
        playing = true;
        return kSoundOk;
    }

    int32_t Stop() override {
        if (device != 0) {
            SDL_PauseAudioDevice(device, 1);
        }
        playing = false;
        return kSoundOk;
    }

    // Reopens nothing: it only tells whether the device still exists for SDL, and a paused one
    // counts as ok.
    int32_t Restore() override {
        return device != 0 && SDL_GetAudioDeviceStatus(device) != SDL_AUDIO_STOPPED ? kSoundOk : kSoundErrBufferLost;
    }

    SoundLoopBuffer buffer;

private:
    static void SDLCALL Callback(void* self, Uint8* stream, int length) {
        SoundDeviceSDL& sound = *static_cast<SoundDeviceSDL*>(self);
        // Two bytes per S16 sample: stereo makes 4 bytes a frame, so a 4096-byte request consumes
        // 1024 frames. Zero channels would divide by zero below, hence the silence.
        const int32_t frameBytes = sound.buffer.Channels() * 2;
        if (frameBytes == 0) {
            memset(stream, 0, static_cast<size_t>(length));
            return;
        }
        sound.buffer.Consume(reinterpret_cast<int16_t*>(stream), length / frameBytes);
    }

    // A machine without a sound card (or whose driver refuses every device) plays on SDL's dummy driver:
    // the game runs silent rather than not at all.
    static SDL_AudioDeviceID OpenSilentDevice(const SDL_AudioSpec& want, SDL_AudioSpec* have) {
        const char* driver = SDL_GetCurrentAudioDriver();
        // A failure on the dummy driver itself has no further fallback.
        if (driver && strcmp(driver, "dummy") == 0) {
            return 0;
        }
        fprintf(stderr, "Marovane: no sound device opens (%s): the game plays without sound\n", SDL_GetError());
        // SDL runs one audio driver at a time, so the current one shuts down before the dummy
        // starts.
        SDL_AudioQuit();
        if (SDL_AudioInit("dummy") != 0) {
            return 0;
        }
        return SDL_OpenAudioDevice(nullptr, 0, &want, have, 0);
    }

    SDL_AudioDeviceID device = 0;
    std::atomic<bool> playing{false};
};

}  // namespace

// On failure *device is left untouched; on success it receives a new object with no buffer yet.
int32_t SoundOpenSDL(SoundDevice** device) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return kSoundErrNoDriver;
    }
    *device = new SoundDeviceSDL();
    return kSoundOk;
}
