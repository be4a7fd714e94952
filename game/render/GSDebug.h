#pragma once
// "Service : Debug": hosts the debug library. It gives the library its arena (from the render
// library's arena, or the global heap when the renderer has no room) and replaces the library's text
// drawer with the renderer's debug font. It also starts the debug-draw commands and their batches, and
// its Draw pushes the debug batches into pass NEAR every frame.

#include <cstdint>

#include "frame/GService.h"

class qvDebug;

constexpr int32_t kDebugServiceLineHeight = 12;  // the renderer's debug font line
constexpr int32_t kDebugServiceCharAdvance = 14; // and its character advance

class GSDebug : public GService {
public:
    const char* GetName() override { return "Service : Debug"; }
    bool Init(GApplication* app) override;
    void Draw() override;
    void Term() override;

private:
    uint8_t* arena = nullptr;
    bool arenaFromHeap = false;  // the render arena gives nothing back one by one; the heap does
};

GSDebug& GetDebugService();

// The renderer's text drawer: queues the text at (*x, *y) in the colour (0xAABBGGRR) on the debug
// font and moves *x kDebugServiceCharAdvance pixels a character.
int GSDebugDrawText(qvDebug& library, int32_t* x, int32_t* y, uint32_t* colour, const char* text);
