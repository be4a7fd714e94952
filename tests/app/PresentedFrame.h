#pragma once
// The picture the running game presented last, read back from the front buffer between frames.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "qvRender/qvRender.h"
#include "qvRender/qvRenderer.h"
#include "render/GSRender.h"

struct PresentedFrame {
    std::vector<uint8_t> pixels;  // B, G, R, A, top row first; empty when the frame could not be read
    int32_t width = 0;
    int32_t height = 0;

    // Reads the whole screen; false (and no pixels) when the renderer cannot.
    bool Read() {
        const GSRender& render = GetRenderService();
        width = render.screenWidth;
        height = render.screenHeight;
        pixels.assign(width > 0 && height > 0 ? static_cast<size_t>(width) * height * 4 : 0, 0);
        if (pixels.empty() || !qvRenderGetRenderer().ReadFrontBuffer(width, height, pixels.data())) {
            pixels.clear();
        }
        return !pixels.empty();
    }

    // Kept as a PPM picture in the tests' artefact folder, for a person to look at.
    void Save(const char* name) const {
        if (pixels.empty()) {
            return;
        }
        FILE* f = fopen((std::string(MRV_TEST_ARTEFACT_DIR) + "/" + name).c_str(), "wb");
        if (f == nullptr) {
            return;
        }
        fprintf(f, "P6\n%d %d\n255\n", width, height);
        for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
            const uint8_t rgb[3] = {pixels[i + 2], pixels[i + 1], pixels[i]};
            fwrite(rgb, 1, 3, f);
        }
        fclose(f);
    }

    // The pixel at (x, y): B, G, R, A.
    const uint8_t* At(int32_t x, int32_t y) const { return &pixels[(static_cast<size_t>(y) * width + x) * 4]; }
};

// The game camera as a turn among the watchers of one shared run that aim it: a watcher aims only while
// it holds the turn, and the others wait until it gives the turn back (each update runs every watcher,
// so two that aim at once would see the view of whichever ran last).
struct CameraTurn {
    // Whether `holder` has the turn, taking it when nobody holds it.
    static bool Take(const void* holder) {
        if (Holder() == nullptr) {
            Holder() = holder;
        }
        return Holder() == holder;
    }
    static void Give(const void* holder) {
        if (Holder() == holder) {
            Holder() = nullptr;
        }
    }
    static const void*& Holder() {
        static const void* holder = nullptr;
        return holder;
    }
};

// Frames presented since the first time it is asked: a picture is looked at once the frame in question
// has been drawn over a few presented frames.
struct PresentedFramesSince {
    uint32_t first = 0;  // the first frame counted, 0 before the first ask

    // False the first time; then whether `frames` frames were presented since.
    bool Reached(uint32_t frames) {
        const uint32_t presented = qvRenderGetLibrary().framesPresented;
        if (first == 0) {
            first = presented + 1;
            return false;
        }
        return presented >= first + frames;
    }
};
