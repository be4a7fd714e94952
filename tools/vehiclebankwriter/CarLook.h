#pragma once
// The look of a generated car, made from its dimensions: a painted body with wheel arches, a cabin
// with its glass, lamps, bumpers and grille, its wheels (tyre, rim and brake disc), its simple wheels,
// its shadow and its lamp flares. Each face carries its shading in its vertex colours (the vehicles'
// materials draw texture times vertex colour); the wheels' meshes are drawn from both sides, so that
// a right wheel mirrored from a left one shows the same faces.

#include <cstdint>
#include <string>
#include <vector>

#include "resimagebuilder/ObjectBankWriter.h"

// Corners in the order front left, front right, rear left, rear right; the car's front is +z, its
// left +x, y up, in the frame of its collision boxes.
struct CarLook {
    float bodyHalf[3] = {0.9f, 0.3f, 2.1f};  // the lower body
    float bodyCentre[3] = {0.0f, -0.15f, 0.0f};
    float cabinHalf[3] = {0.75f, 0.28f, 1.1f};
    float cabinCentre[3] = {0.0f, 0.42f, -0.25f};
    float hubs[4][3] = {{0.79f, -0.25f, 1.3f}, {-0.79f, -0.25f, 1.3f}, {0.79f, -0.25f, -1.3f}, {-0.79f, -0.25f, -1.3f}};
    float wheelRadius = 0.33f;
    float tyreWidth = 0.225f;
    float rimRadius = 0.2159f;  // the rim bank's: 17 inches across
    int32_t spokes = 5;
};

// A mesh of a look and the material it draws with ("" for none: the renderer's default).
struct CarLookMesh {
    std::string material;
    MeshDesc mesh;
};

// The detailed body "D_CAR": paint, glass ("GLASS"), the lamps ("LGT_FL", "LGT_FR", "LGT_RL", "LGT_RR")
// and the black trim.
std::vector<CarLookMesh> CarLookBody(const CarLook& look);
// The low-detail body "BODY_LR": the painted body and cabin, its glass band dark.
std::vector<CarLookMesh> CarLookLowBody(const CarLook& look);
// The dark shadow under the car, on the ground below its wheels.
MeshDesc CarLookShadow(const CarLook& look);
// What casts the car's sun shadow ("D_SHADOW", drawn only from the sun): one box over the body's
// footprint from its underside up to the cabin's roof.
MeshDesc CarLookShadowHull(const CarLook& look);
// A tyre about the x axis of the given outer and inner radius and width, its tread in blocks.
MeshDesc CarLookTyre(float radius, float innerRadius, float width);
// A rim of `spokes` bright spokes over a dark dish, its face at +x.
MeshDesc CarLookRim(float radius, float width, int32_t spokes);
// The brake disc inside the rim.
MeshDesc CarLookDisc(float radius);
// The simple wheel of the middle levels of detail: tyre and rim in one coarse mesh.
MeshDesc CarLookSimpleWheel(float radius, float width);
// A box of one colour, shaded by its faces and drawn from both sides.
MeshDesc CarLookBox(const float half[3], const float centre[3], uint32_t argb);
// The cockpit's dashboard, the two seats of the low-detail interior and the spoiler of the first kit,
// in the car's frame.
MeshDesc CarLookDashboard(const CarLook& look);
MeshDesc CarLookSeat(const CarLook& look, float side);
// The built-in figure on a front seat (side 1 left, -1 right): a dark body and a head under the roof.
std::vector<CarLookMesh> CarLookSeatedFigure(const CarLook& look, float side);
MeshDesc CarLookSpoiler(const CarLook& look);
// A lamp's flare: a square of the lamp's colour facing along `facing` (+1 front, -1 rear).
MeshDesc CarLookFlare(uint32_t argb, float facing);

// Where a lamp's flare stands: its dummy's name and position, its colour and the way it faces.
struct CarLookFlareSpot {
    std::string name;
    float at[3];
    uint32_t argb;
    float facing;
};
// The flare dummies of the look: headlights, stop lights, indicators and reversing light.
std::vector<CarLookFlareSpot> CarLookFlares(const CarLook& look);
