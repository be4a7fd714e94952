#pragma once
// The car-alpha pass as the models below the effects see it: 31 slots, each lent to one owner (a car's
// or a figure's fade sink) while it is drawn with an opacity below 1. The owner renders into the alpha
// scene of its usual scene, stamps the slot's number into the stencil with every instance it draws, and
// tells the slot each frame its opacity and the part of the screen it covers. The effects install the
// pass while a mode lives; null otherwise, and every user accepts that.

#include <cstdint>

class CEventSink;
class qvRenderInstance;

constexpr int32_t kCarAlphaSlotCount = 31;
constexpr float kCarAlphaMinimumSize = 0.00001f;  // a rectangle's width and height are never stored below
// The owner's release code: its sink's OnEvent gets it when the pass takes its slot back at once.
constexpr int32_t kCarAlphaReleaseEvent = 0;

class CarAlphaPass {
public:
    virtual ~CarAlphaPass() = default;
    // The first free slot for the owner, counted; -1 for a null owner, a full table or a pass that is off.
    virtual int32_t AllocSlot(CEventSink* owner) = 0;
    // The slot is free again and the count one less; no check is made.
    virtual void FreeSlot(int32_t index) = 0;
    virtual bool IsSlotUsed(int32_t index) const = 0;
    virtual int32_t GetUsedCount() const = 0;
    // Only on a used slot: the rectangle in unit screen coordinates, and the opacity.
    virtual void SetSlotRect(int32_t index, float x, float y, float w, float h) = 0;
    virtual void SetSlotAlpha(int32_t index, float alpha) = 0;
    // An instance of the owner: drawn in the alpha scenes, its pixels get the slot's number in the pass's
    // stencil bits when `write` (the instance carries the stamp, not the materials it shares with other
    // cars), no longer when not. A free slot stamps nothing.
    virtual void ApplyStencil(qvRenderInstance& instance, int32_t index, bool write) = 0;
    // The scene a slot's owner renders into instead of its usual one (an index of the render service's
    // scene table), remembered for the slot's composite.
    virtual int32_t GetAlphaScene(int32_t scene, int32_t index) = 0;
};

CarAlphaPass* GetCarAlphaPass();
void SetCarAlphaPass(CarAlphaPass* pass);
