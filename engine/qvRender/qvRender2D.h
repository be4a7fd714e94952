#pragma once
// The 2-D template: the materials screen overlays (movies, fades, labels) are drawn with in the screen
// passes. A screen pass draws in screen units: (0, 0) is the top-left corner of its target and (1, 1)
// the bottom-right one, and a depth z lands at 0.5 + z / 2 in the depth buffer, so a lower z lies
// nearer. Every template material is of the default family (vertex colour times the first texture),
// draws nothing back-facing away (no culling), and goes to the "FRONTEND" render list, which keeps
// post order: overlays come out in the order they were written.
//
// Kinds:
//   plain:  blended by source alpha, depth tested (less or equal), no depth writes; its slot names the
//           renderer's white texture.
//   mask:   writes depth only (always passes the test, no colour writes, no blending): what a movie's
//           mask pass draws with, so that the plain kind's depth test clips the shapes under the mask.
//   composite: a picture drawn into a premultiplied-alpha target (a scene with the premultiplied pass
//           flag, cleared to transparent black) laid over what is under it: ONE, INV_SRC_ALPHA, depth
//           tested as the plain kind, no depth writes. It gives the pixels drawing the picture's
//           primitives there with the plain kind would, to the rounding of the two 8-bit steps.

#include <cstdint>

#include "qvRender/qvRenderMaterial.h"
#include "qvRender/qvRenderResource.h"

constexpr uint16_t kRender2DList = 42;  // "FRONTEND"

enum qvRender2DKind : int32_t {
    kRender2DPlain = 0,
    kRender2DMask = 1,
    kRender2DComposite = 2,
    kRender2DKindCount = 3,
};

// The template's list word and fixed-function states of a kind, written into a material body: how a
// material of another image (a movie bank's texture) is made a 2-D one. Nothing for null or a bad kind.
void qvRender2DApplyTemplate(uint8_t* body, int32_t kind);

// A material made from the template: its image, built and installed as a material image of its own
// (the render library must be running), its slot linked to the white texture or to a given one.
class qvRender2DMaterial {
public:
    qvRender2DMaterial() = default;
    ~qvRender2DMaterial() { Release(); }
    qvRender2DMaterial(const qvRender2DMaterial&) = delete;
    qvRender2DMaterial& operator=(const qvRender2DMaterial&) = delete;

    // False (logged, nothing kept) for a bad kind, no memory or an image the library refuses. With a
    // texture (the "BMAP" chunk of an installed texture image) its slot is linked to that texture
    // instead of the white one; the texture must outlive the material.
    bool Create(int32_t kind, uint8_t* bitmap = nullptr);
    void Release();
    uint8_t* Body() const { return body; }
    int32_t Kind() const { return kind; }
    // The "BMAP" chunk its slot is linked to; null before Create.
    uint8_t* Texture() const;

private:
    qvRenderMaterialBank bank;
    uint8_t* image = nullptr;
    uint8_t* body = nullptr;
    int32_t kind = -1;
};
