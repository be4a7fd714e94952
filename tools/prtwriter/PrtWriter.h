#pragma once
// The .PRT writer: a particle system from a text description, laid out as the particle library loads it
// (the header, every pool, the groups' and attachments' index lists, the curve samples and the "MAT."
// chunk of the materials the renderers name).
//
// The description, one record a line, "#" starting a comment; a record is its kind and key=value fields,
// numbers separated by commas:
//   particles N                      the particle pool (every group works on slots 0 to its capacity - 1)
//   step SECONDS                     the default time step
//   group capacity= seed= integrate= keepdead= stopped= timefactor= gravity=x,y,z
//   emitter group= shape= mode= direction= oneshot= orientation= scale=x,y,z angles=x,y,z translation=x,y,z
//           rate= ratespread= interval=DIST count= countfactor= grid=columns,rows delay=
//           lifetime=centre,half lifetimedist= speed=centre,half speeddist= spread=centre,half spreaddist=
//           colour=r,g,b,a colourspread=r,g,b,a size= sizespread= secondary= secondaryspread= mass=
//           massspread= drag= dragspread=
//   affector group= effects= drag= wind=x,y,z vortex=x,y,z force=x,y,z raw= space= scale= angles= translation=
//           curve=FLAGS,DIVISOR,OUTPUT,s0,...,s15 (up to six)
//   renderer group= material=NAME type= threshold= width= tex= frames= columns= rows= texscale=u,v angle= spin=
//           fps= weight= corners=b0,b1,b2,b3 palette=r,g,b,a,... (nine colours)
//   attachment group= kind= trigger= period= duration= list=i,j,...
// Emitters, affectors and attachments name their group by its number (in the order of the group lines);
// attachments name emitters or affectors by their number. Materials are keyed by the summed hashcode of
// their names, as the sample materials are. Placements are built from scale, angles and translation.

#include <cstdint>
#include <string>
#include <vector>

#include "qvParticles/qvPrtFormat.h"

struct PrtDescription {
    int32_t particles = 0;
    float step = 1.0f / 30.0f;
    std::vector<qvPrtGroup> groups;
    std::vector<qvPrtEmitter> emitters;
    std::vector<qvPrtAffector> affectors;
    std::vector<qvPrtAttachment> attachments;
    std::vector<qvPrtRenderer> renderers;
    std::vector<int32_t> emitterGroups, affectorGroups, attachmentGroups, rendererGroups;
    std::vector<std::vector<int32_t>> attachmentLists;
    // Per affector, the samples of each of its curves.
    std::vector<std::vector<std::vector<float>>> curveSamples;
    std::vector<std::string> materials;
};

// False with the line and the reason in `error` when a record or field is unknown or out of range.
bool PrtParseDescription(const std::string& text, PrtDescription* out, std::string* error);
// The image; empty with the reason when the description does not hold together.
std::vector<uint8_t> PrtWriteImage(const PrtDescription& description, std::string* error);
