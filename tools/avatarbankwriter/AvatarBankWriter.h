#pragma once
// Writer of avatar banks: per resource the model (".2DM": one material of the skinned family named by
// the resource, showing the resource's white texture), the object bank (".3DD": one object, the
// resource's bone-weighted mesh (AvatarBuildSkinnedMesh) drawn with that material; one template and one
// hierarchy keyed by the hashcode of the resource name, small enough for a part's 8192-byte copy), the
// "_MAT" material with its colour variants, the geometry (".3DG": a procedural box), the texture
// (".2DB") and, for the bodies, the skeleton (".XSB": 32 reserved bytes, then the skeleton block) of
// about twenty bones: hips, spine, neck, head, eyes, arms to the hands, legs to the feet.

#include <cstdint>
#include <string>
#include <vector>

#include "resimagebuilder/ObjectBankWriter.h"

struct AvatarResourceDesc {
    std::string name;       // the resource and entry name ("MAN_BODY", "M_BLOUSON_KESTREL" ...)
    int32_t variants = 1;   // colour variants of its "_MAT" material (0: none)
    bool skeleton = false;  // a body: the ".XSB" entry
    bool geometry = true;
    bool texture = true;
    // The box of the geometry: half sizes and centre height, in metres.
    float halfWidth = 0.25f, halfHeight = 0.3f, halfDepth = 0.15f, centreHeight = 1.2f;
    uint32_t colour = 0xFFC0A080u;  // ARGB of the box's vertices
};

// The bone-weighted mesh of a resource's ".3DD": the box in its colour cut into rings at the skeleton's
// joint heights, a body's arms along the reference pose's, as a geometry record with one bone a vertex
// (its four blend indices alike, into the mesh's bone list: the skeleton's bones it uses, in the order
// first met; a vertex on its nearest bone), material number 0.
MeshDesc AvatarBuildSkinnedMesh(const AvatarResourceDesc& r);
// The names of the sample skeleton's bones, parents first.
const std::vector<std::string>& AvatarSkeletonBoneNames();
// The ".XSB" entry of the sample skeleton.
std::vector<uint8_t> AvatarBuildSkeletonEntry();
// The sample skeleton's seated posture at the wheel, one looped second held still: thighs forward and
// a little up, knees bent so that the shins reach forward and down to the pedals, the back upright, the
// arms forward and down towards the rim. The clip block (qvAnimClip) the driver figures play; empty when
// it cannot be written.
std::vector<uint8_t> AvatarBuildSeatedClip();
// The sample skeleton's pose for the impostor pictures: standing, the arms down along the sides (75
// degrees below level), one looped second held still.
std::vector<uint8_t> AvatarBuildLodPoseClip();
// A face modifier of the sample skeleton: over its second the eyes turn from 20 degrees to one side to
// 20 degrees to the other, so a face parameter (the time it picks) sets where they look.
std::vector<uint8_t> AvatarBuildFaceModifierClip();
// The bank image; empty with the reason for a resource whose name is empty or whose object bank
// would not fit a part's copy.
std::vector<uint8_t> AvatarBuildBank(const std::vector<AvatarResourceDesc>& resources, std::string* error);

// The banks of a sample text: "bank PATH" starts a bank (PATH under the data folder); "body NAME" adds a
// body with its skeleton, "item NAME VARIANTS" an item with that many colour variants; "#" starts a
// comment. Either may end with its box: "HALFWIDTH HALFHEIGHT HALFDEPTH CENTREHEIGHT ARGB" (metres, the
// colour in hexadecimal). False with the line's number and reason for anything else.
struct AvatarSampleBank {
    std::string path;
    std::vector<uint8_t> image;
};
bool AvatarBuildSampleBanks(const std::string& text, std::vector<AvatarSampleBank>* out, std::string* error);
