#pragma once
// Writer of avatar banks: per resource the model (".2DM": one material named by the resource), the
// object bank (".3DD": one object, a box drawn in the resource's colour, with one template and one
// hierarchy keyed by the hashcode of the resource name, small enough for a part's 1024-byte copy), the
// "_MAT" material with its colour variants, the geometry
// (".3DG": a procedural box), a texture (".2DB") and, for the bodies, the skeleton (".XSB": 32 reserved
// bytes, then the skeleton block) of about twenty bones: hips, spine, neck, head, eyes, arms to the
// hands, legs to the feet.

#include <cstdint>
#include <string>
#include <vector>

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

// The names of the sample skeleton's bones, parents first.
const std::vector<std::string>& AvatarSkeletonBoneNames();
// The ".XSB" entry of the sample skeleton.
std::vector<uint8_t> AvatarBuildSkeletonEntry();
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
