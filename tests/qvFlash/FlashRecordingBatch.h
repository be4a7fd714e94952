/*
 * Stands in for a drawing batch and keeps what it is given for tests to inspect. Texture, colour
 * and UV are current state: Begin copies the texture into a new primitive, and AddVertex copies
 * colour and UV into the newest one, so each must be set before the call that uses it.
 */
#pragma once
// A movie batch that records every primitive the player hands it.

#include <cstdint>
#include <vector>

#include "qvFlash/qvFlash.h"

struct RecordedVertex {
    float x, y, z, u, v;
    uint32_t colour;
};

struct RecordedPrim {
    int kind = 0;
    int reserved = 0;
    uint32_t texture = 0;
    std::vector<RecordedVertex> vertices;
};

class RecordingBatch : public qvFlashBatch {
public:
    bool Begin(int kind, int vertexCount) override {
        prims.push_back(RecordedPrim{kind, vertexCount, texture, {}});
        ++calls;
        return true;
    }
    void End() override { ++calls; }
    void SetTexture(uint32_t t) override {
        texture = t;
        ++calls;
    }
    void SetColour(uint32_t argb) override {
        colour = argb;
        ++calls;
    }
    void SetUV(float u0, float v0) override {
        u = u0;
        v = v0;
        ++calls;
    }
    void AddVertex(float x, float y, float z) override {
        ++calls;
        // A vertex sent before the first Begin is counted as a call but stored nowhere.
        if (!prims.empty()) {
            prims.back().vertices.push_back({x, y, z, u, v, colour});
        }
    }
    // Counted apart, so resets do not show up in calls.
    void ResetColourMatrix() override { ++resets; }

    // Primitives drawn with a texture other than the mask's.
    std::vector<RecordedPrim> Drawn() const {
        std::vector<RecordedPrim> out;
        for (const auto& p : prims) {
            if (p.texture != kFlashMaskTexture) {
                out.push_back(p);
            }
        }
        return out;
    }
    int MaskPrims() const {
        int n = 0;
        for (const auto& p : prims) {
            // The comparison adds 1 for a match and 0 otherwise.
            n += p.texture == kFlashMaskTexture;
        }
        return n;
    }

    std::vector<RecordedPrim> prims;
    uint32_t texture = 0, colour = 0;
    float u = 0, v = 0;
    int calls = 0;
    int resets = 0;
};
