/*
 * Turns a line-based text description of a particle system into the bytes of a .PRT image, in two
 * steps. PrtParseDescription hands each record line to the parser for its kind, which fills
 * defaults, applies the fields through a map from key to setter, and appends the record and its
 * group number to parallel vectors of a PrtDescription. PrtWriteImage checks the references
 * between records once they are all known, so lines may name groups that come later. It then
 * appends the data to a Layout, collecting offsets as it goes, and writes the headers last into
 * space kept free at the front.
 */
#include "PrtWriter.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>

#include "qvMath/qvMathMatrix.h"
#include "qvParticles/qvPrtSystem.h"
#include "qvRender/qvRenderHash.h"

namespace {

using Numbers = std::vector<double>;

// Splits at commas and converts each item whole, so "1,,2" and "12abc" fail, as does empty text. A
// 0x prefix selects base 16: "0xFF,2" gives 255 and 2. errno is cleared before each conversion
// because the library functions set it on overflow but do not reset it.
bool ParseNumbers(const std::string& text, Numbers* out) {
    out->clear();
    std::stringstream stream(text);
    std::string item;
    while (std::getline(stream, item, ',')) {
        if (item.empty()) {
            return false;
        }
        char* end = nullptr;
        errno = 0;
        const bool hex = item.size() > 2 && item[0] == '0' && (item[1] == 'x' || item[1] == 'X');
        const double value = hex ? static_cast<double>(strtoul(item.c_str(), &end, 16)) : strtod(item.c_str(), &end);
        if (errno != 0 || !end || *end != '\0') {
            return false;
        }
        out->push_back(value);
    }
    return !out->empty();
}

// A field's setter: false when the numbers do not fit it.
using Setter = std::function<bool(const std::string& text, const Numbers& n)>;

// The setter keeps a bare pointer into the record being built, so it must not outlive that record;
// the parsers keep both as locals. The count has to match exactly: "scale=1,2" is refused for a
// three-number field.
Setter Floats(float* at, size_t count) {
    return [at, count](const std::string&, const Numbers& n) {
        if (n.size() != count) {
            return false;
        }
        for (size_t i = 0; i < count; ++i) {
            at[i] = static_cast<float>(n[i]);
        }
        return true;
    };
}
template <typename T>
Setter Integers(T* at, size_t count, double low, double high) {
    // Range comes first, then a round trip through int64_t that refuses fractions: 2.5 becomes 2
    // and no longer compares equal. Numbers before a bad one are already stored by then, which
    // does no harm because the parsers drop the whole record on failure.
    return [at, count, low, high](const std::string&, const Numbers& n) {
        if (n.size() != count) {
            return false;
        }
        for (size_t i = 0; i < count; ++i) {
            if (n[i] < low || n[i] > high || n[i] != static_cast<double>(static_cast<int64_t>(n[i]))) {
                return false;
            }
            at[i] = static_cast<T>(n[i]);
        }
        return true;
    };
}
Setter Byte(uint8_t* at) { return Integers(at, 1, 0, 255); }
Setter Bytes4(uint8_t* at) { return Integers(at, 4, 0, 255); }
// The upper limit is 1048576. Whether the number names an existing group, or fits the particle
// pool, is left to PrtWriteImage.
Setter Index(int32_t* at) { return Integers(at, 1, 0, 1 << 20); }

// Reads key=value fields separated by white space, so a value cannot contain a space. Fields may
// come in any order, and keys left out keep the defaults the caller has set. A repeated key is
// applied again: a later plain value replaces the earlier one, while `curve` and `list` append.
bool ApplyFields(std::istringstream& fields, const std::map<std::string, Setter>& setters, std::string* why) {
    std::string field;
    while (fields >> field) {
        const size_t equals = field.find('=');
        if (equals == std::string::npos) {
            *why = "field without a value: " + field;
            return false;
        }
        // The split is at the first '=', so a value may itself contain that character.
        const std::string key = field.substr(0, equals);
        const std::string value = field.substr(equals + 1);
        const auto setter = setters.find(key);
        Numbers numbers;
        if (setter == setters.end()) {
            *why = "unknown field: " + key;
            return false;
        }
        // A material name is text and skips the number parser; its setter reads `text` and gets an
        // empty number list.
        const bool isText = key == "material";
        if ((!isText && !ParseNumbers(value, &numbers)) || !setter->second(value, numbers)) {
            *why = "bad value of " + key + ": " + value;
            return false;
        }
    }
    return true;
}

// The parsers set scale[3] to 1 beforehand, since the scale field fills just the first three
// elements.
qvMathMatrix Placement(const float scale[4], const float angles[3], const float translation[4]) {
    qvMathMatrix out;
    qvPrtComposePlacement(scale, angles, translation, out);
    return out;
}

// Copies the matrix as raw bytes into the file's matrix type, which relies on both having the same
// element layout.
void Store(const qvMathMatrix& m, qvPrtMatrix& out) { memcpy(&out, &m, sizeof(out)); }

bool ParseGroup(std::istringstream& fields, PrtDescription* d, std::string* why) {
    // Value initialisation zeroes the record, so just the defaults other than zero are set here.
    // The offsets and counts of the member lists stay zero until PrtWriteImage fills them in its
    // own copy.
    qvPrtGroup g{};
    g.timeFactor = 1.0f;
    g.radius = -1.0f;
    g.integrate = 1;
    // The two switches are separate 0 or 1 values in the text but share one flags byte in the
    // record, so they are parsed into locals and merged after the fields are read.
    uint8_t keepDead = 0, stopped = 0;
    const std::map<std::string, Setter> setters = {
        {"capacity", Index(&g.capacity)},        {"seed", Integers(&g.seed, 1, 0, 4294967295.0)},
        {"integrate", Byte(&g.integrate)},       {"keepdead", Integers(&keepDead, 1, 0, 1)},
        {"stopped", Integers(&stopped, 1, 0, 1)}, {"timefactor", Floats(&g.timeFactor, 1)},
        {"gravity", Floats(g.gravity, 3)},
    };
    if (!ApplyFields(fields, setters, why)) {
        return false;
    }
    g.flags = static_cast<uint8_t>((keepDead ? kPrtGroupKeepDead : 0) | (stopped ? kPrtGroupStopped : 0));
    // The credit starts equal to the capacity, so it has to be set after the fields have been
    // applied.
    g.freeCredit = g.capacity;
    d->groups.push_back(g);
    return true;
}

// Builds one emitter from defaults and fields. The values that depend on several fields, the
// packed modes and the placement matrix, are computed after ApplyFields because the fields may
// arrive in any order.
bool ParseEmitter(std::istringstream& fields, PrtDescription* d, std::string* why) {
    qvPrtEmitter e{};
    e.scale[0] = e.scale[1] = e.scale[2] = e.scale[3] = 1.0f;
    e.perEmission = e.countFactor = 1.0f;
    e.shape = 8;
    e.lifetimeDistribution = e.speedDistribution = e.spreadDistribution = e.intervalDistribution = 1;
    e.base.size = 1.0f;
    // All four colour bytes start at 255, so an emitter without a colour field keeps full values
    // in each channel.
    memset(e.base.colour, 255, 4);
    int32_t group = 0;
    uint8_t mode = 0, direction = 0;
    const std::map<std::string, Setter> setters = {
        {"group", Index(&group)},
        {"shape", Integers(&e.shape, 1, 1, 10)},
        {"mode", Integers(&mode, 1, 0, 3)},
        {"direction", Integers(&direction, 1, 0, 15)},
        {"oneshot", Integers(&e.oneShot, 1, 0, 1)},
        {"orientation", Integers(&e.orientation, 1, 0, 3)},
        {"scale", Floats(e.scale, 3)},
        {"angles", Floats(e.angles, 3)},
        {"translation", Floats(e.translation, 3)},
        {"rate", Floats(&e.rate, 1)},
        {"ratespread", Floats(&e.rateSpread, 1)},
        {"interval", Byte(&e.intervalDistribution)},
        {"count", Floats(&e.perEmission, 1)},
        {"countfactor", Floats(&e.countFactor, 1)},
        {"grid", Integers(e.grid, 2, 0, 256)},
        {"delay", Floats(&e.startDelay, 1)},
        {"lifetime", Floats(e.lifetime, 2)},
        {"lifetimedist", Byte(&e.lifetimeDistribution)},
        {"speed", Floats(e.speed, 2)},
        {"speeddist", Byte(&e.speedDistribution)},
        {"spread", Floats(e.spread, 2)},
        {"spreaddist", Byte(&e.spreadDistribution)},
        {"colour", Bytes4(e.base.colour)},
        {"colourspread", Bytes4(e.spreads.colour)},
        {"size", Floats(&e.base.size, 1)},
        {"sizespread", Floats(&e.spreads.size, 1)},
        {"secondary", Floats(&e.base.secondarySize, 1)},
        {"secondaryspread", Floats(&e.spreads.secondarySize, 1)},
        {"mass", Floats(&e.base.mass, 1)},
        {"massspread", Floats(&e.spreads.mass, 1)},
        {"drag", Floats(&e.base.drag, 1)},
        {"dragspread", Floats(&e.spreads.drag, 1)},
    };
    if (!ApplyFields(fields, setters, why)) {
        return false;
    }
    // Mode goes in the high four bits and direction in the low four; mode 2 with direction 5 gives
    // 0x25. The setters' limits of 3 and 15 keep the two from overlapping.
    e.modes = static_cast<uint8_t>(mode << 4 | direction);
    Store(Placement(e.scale, e.angles, e.translation), e.placement);
    // The authored matrix starts as a copy of the placement, so this must follow the Store above.
    e.authored = e.placement;
    d->emitters.push_back(e);
    // The group number is not part of the emitter record. It is kept at the same index in a
    // parallel vector, from which PrtWriteImage builds the groups' lists.
    d->emitterGroups.push_back(group);
    return true;
}

// Builds one affector along with the samples of its curves. The samples stay outside the record
// because the file holds them as separate blocks that a curve refers to by offset, and the offsets
// are not known until PrtWriteImage lays them out.
bool ParseAffector(std::istringstream& fields, PrtDescription* d, std::string* why) {
    qvPrtAffector a{};
    a.scale[0] = a.scale[1] = a.scale[2] = a.scale[3] = 1.0f;
    a.rawPositions = 1;
    int32_t group = 0;
    std::vector<std::vector<float>> samples;
    const std::map<std::string, Setter> setters = {
        {"group", Index(&group)},
        {"effects", Byte(&a.effects)},
        {"drag", Floats(&a.dragStrength, 1)},
        {"wind", Floats(a.wind, 3)},
        {"vortex", Floats(a.vortexAxis, 3)},
        {"force", Floats(a.force, 3)},
        {"raw", Integers(&a.rawPositions, 1, 0, 1)},
        {"space", Integers(&a.affectorSpace, 1, 0, 4)},
        {"scale", Floats(a.scale, 3)},
        {"angles", Floats(a.angles, 3)},
        {"translation", Floats(a.translation, 3)},
        {"curve",
         [&a, &samples](const std::string&, const Numbers& n) {
             // A curve is three leading numbers, flags, divisor and output, followed by exactly
             // kPrtCurveSamples samples. The count is tested before n[0] and n[2] are read, and
             // the curve limit before a new entry of a.curves is taken.
             if (a.curveCount >= kPrtMaxCurves || n.size() != 3 + kPrtCurveSamples || n[0] < 0 || n[0] > 0xFF ||
                 n[2] < 0 || n[2] > 63) {
                 return false;
             }
             qvPrtCurve& c = a.curves[a.curveCount++];
             c.flags = static_cast<uint32_t>(n[0]);
             c.divisor = static_cast<float>(n[1]);
             c.output = static_cast<uint32_t>(n[2]);
             // The output is a byte offset into a particle, and the value written there is one or
             // four bytes wide. The whole value must lie inside the particle: output 60 with four
             // bytes ends at 64, while 61 would end at 65.
             const uint32_t width = (c.flags & kPrtCurveByteOutput) ? 1 : 4;
             if (c.output + width > sizeof(qvPrtParticle)) {
                 return false;
             }
             // One sample list is added per accepted curve, so samples[k] belongs to a.curves[k].
             // PrtWriteImage relies on that pairing.
             samples.emplace_back();
             for (int i = 0; i < kPrtCurveSamples; ++i) {
                 samples.back().push_back(static_cast<float>(n[3 + static_cast<size_t>(i)]));
             }
             return true;
         }},
    };
    if (!ApplyFields(fields, setters, why)) {
        return false;
    }
    // The file stores the inverse beside the placement, so a placement that has none, such as one
    // flattened by a zero scale, refuses the record.
    const qvMathMatrix placement = Placement(a.scale, a.angles, a.translation);
    qvMathMatrix inverse;
    if (!qvMathMatrixInverse(placement, inverse)) {
        *why = "affector placement cannot be inverted";
        return false;
    }
    Store(placement, a.placement);
    Store(inverse, a.inverse);
    a.authored = a.placement;
    d->affectors.push_back(a);
    d->affectorGroups.push_back(group);
    // The list is pushed even when the affector has no curves, which keeps curveSamples at the
    // same length as affectors.
    d->curveSamples.push_back(std::move(samples));
    return true;
}

// Builds one renderer and turns its material name into an index into d->materials. A renderer
// without a name is refused, because its record refers to the material by that index.
bool ParseRenderer(std::istringstream& fields, PrtDescription* d, std::string* why) {
    qvPrtRenderer r{};
    r.type = 1;
    r.widthFactor = 1.0f;
    r.texScale[0] = r.texScale[1] = 1.0f;
    memset(r.corners, 0xFF, 4);
    int32_t group = 0;
    std::string material;
    const std::map<std::string, Setter> setters = {
        {"group", Index(&group)},
        {"material",
         [&material](const std::string& text, const Numbers&) {
             material = text;
             return !text.empty();
         }},
        {"type", Byte(&r.type)},
        {"threshold", Byte(&r.alphaThreshold)},
        {"width", Floats(&r.widthFactor, 1)},
        {"tex", Integers(&r.texFlags, 1, 0, 0xFFFF)},
        {"frames", Integers(&r.frames, 1, 0, 1024)},
        {"columns", Integers(&r.columns, 1, 0, 1024)},
        {"rows", Integers(&r.rows, 1, 0, 1024)},
        {"texscale", Floats(r.texScale, 2)},
        {"angle", Floats(&r.angle, 1)},
        {"spin", Floats(&r.spin, 1)},
        {"fps", Integers(&r.frameRate, 1, 0, 1000)},
        {"weight", Floats(&r.paletteWeight, 1)},
        {"corners", Bytes4(r.corners)},
        {"palette", Integers(&r.palette[0][0], 36, 0, 255)},
    };
    if (!ApplyFields(fields, setters, why)) {
        return false;
    }
    if (material.empty()) {
        *why = "renderer without a material";
        return false;
    }
    // Looks for the name among those already collected and adds it when it is new. Renderers
    // naming a, b and a get indices 0, 1 and 0, and two materials are kept. PrtWriteImage writes
    // the entries in this same order, so the vector must not be sorted or thinned out later.
    size_t index = 0;
    while (index < d->materials.size() && d->materials[index] != material) {
        ++index;
    }
    if (index == d->materials.size()) {
        d->materials.push_back(material);
    }
    r.material = static_cast<int32_t>(index);
    // The renderer starts with an identity placement: the record is all zeros, so setting the
    // diagonal is enough.
    for (int i = 0; i < 4; ++i) {
        r.placement.m[i][i] = 1.0f;
    }
    d->renderers.push_back(r);
    d->rendererGroups.push_back(group);
    return true;
}

// Builds one attachment. The numbers in its list are checked here against a general limit;
// PrtWriteImage compares them with the records that exist, since those may stand on later lines.
bool ParseAttachment(std::istringstream& fields, PrtDescription* d, std::string* why) {
    qvPrtAttachment a{};
    int32_t group = 0;
    std::vector<int32_t> list;
    const std::map<std::string, Setter> setters = {
        {"group", Index(&group)},
        {"kind", Integers(&a.kind, 1, 1, 2)},
        {"trigger", Byte(&a.trigger)},
        {"period", Byte(&a.period)},
        {"duration", Floats(&a.duration, 1)},
        {"list",
         [&list](const std::string&, const Numbers& n) {
             // Numbers are appended, so several list fields on one line join into one list.
             for (double v : n) {
                 if (v < 0 || v > (1 << 20)) {
                     return false;
                 }
                 list.push_back(static_cast<int32_t>(v));
             }
             return true;
         }},
    };
    if (!ApplyFields(fields, setters, why)) {
        return false;
    }
    d->attachments.push_back(a);
    d->attachmentGroups.push_back(group);
    d->attachmentLists.push_back(std::move(list));
    return true;
}

// Handles the two single-number records here and passes the other kinds to their parsers, with the
// stream already past the kind word. Repeating `particles` or `step` replaces the earlier value.
bool ParseLine(const std::string& line, PrtDescription* d, std::string* why) {
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    if (kind == "particles" || kind == "step") {
        std::string value;
        Numbers n;
        fields >> value;
        if (!ParseNumbers(value, &n) || n.size() != 1 || (kind == "particles" && (n[0] < 0 || n[0] > 65536))) {
            *why = "bad " + kind;
            return false;
        }
        if (kind == "particles") {
            d->particles = static_cast<int32_t>(n[0]);
        } else {
            d->step = static_cast<float>(n[0]);
        }
        return true;
    }
    using Parser = bool (*)(std::istringstream&, PrtDescription*, std::string*);
    const std::map<std::string, Parser> parsers = {{"group", ParseGroup},       {"emitter", ParseEmitter},
                                                   {"affector", ParseAffector}, {"renderer", ParseRenderer},
                                                   {"attachment", ParseAttachment}};
    const auto parser = parsers.find(kind);
    if (parser == parsers.end()) {
        *why = "unknown record: " + kind;
        return false;
    }
    return parser->second(fields, d, why);
}

// The indices of the records of one kind that belong to a group, in their order.
std::vector<int32_t> Members(const std::vector<int32_t>& groups, int32_t group) {
    // Returns positions, not copies: with groups {0, 1, 0}, group 0 gets {0, 2}. A record's number
    // in the file is its position among the lines of its kind.
    std::vector<int32_t> out;
    for (size_t i = 0; i < groups.size(); ++i) {
        if (groups[i] == group) {
            out.push_back(static_cast<int32_t>(i));
        }
    }
    return out;
}

// Group numbers count from 0, so with two groups 0 and 1 pass and 2 is refused.
bool MembersKnown(const std::vector<int32_t>& groups, size_t count) {
    for (int32_t g : groups) {
        if (g < 0 || static_cast<size_t>(g) >= count) {
            return false;
        }
    }
    return true;
}

// A growing byte image addressed by offsets, not pointers, so that offsets already handed out stay
// valid when the vector reallocates.
class Layout {
public:
    // The first 0x100 bytes are kept for the headers, which PrtWriteImage fills in at the end. It
    // also means no placed data can have offset 0, which leaves 0 free to mean an absent block.
    Layout() : bytes(0x100, 0) {}
    // Data at the next 16-byte boundary; its offset, 0 for nothing.
    uint32_t Place(const void* data, size_t size) {
        // Padding comes before the data: when the image ends at 0x114, the next block starts at
        // 0x120. The data must not point into `bytes`, because the resize below may move them.
        while (bytes.size() % 16) {
            bytes.push_back(0);
        }
        if (size == 0) {
            return 0;
        }
        const uint32_t at = static_cast<uint32_t>(bytes.size());
        bytes.resize(bytes.size() + size);
        memcpy(bytes.data() + at, data, size);
        return at;
    }
    uint32_t PlaceList(const std::vector<int32_t>& list) { return Place(list.data(), list.size() * 4); }
    uint32_t PlaceZeros(size_t size) {
        const std::vector<uint8_t> zeros(size, 0);
        return Place(zeros.data(), size);
    }
    std::vector<uint8_t> bytes;
};

}  // namespace

// Parses into a local description, so *out is untouched when a line is refused.
bool PrtParseDescription(const std::string& text, PrtDescription* out, std::string* error) {
    PrtDescription d;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        // Counted before comments and blank lines are skipped, so the number in an error matches
        // the line in the text.
        ++number;
        // A '#' cuts the line wherever it stands, even inside a value, so a material name cannot
        // contain one.
        const size_t hash = line.find('#');
        if (hash != std::string::npos) {
            line.erase(hash);
        }
        if (line.find_first_not_of(" \t\r") == std::string::npos) {
            continue;
        }
        std::string why;
        if (!ParseLine(line, &d, &why)) {
            *error = "line " + std::to_string(number) + ": " + why;
            return false;
        }
    }
    *out = std::move(d);
    return true;
}

// Checks the references between records, then lays out the image. Data that other records point to
// goes in before the records holding its offset, and the system header goes last. Structures are
// copied as they lie in memory, so the image has the byte order of the machine that runs this. The
// parallel vectors of the description must have matching lengths, as the parser leaves them.
std::vector<uint8_t> PrtWriteImage(const PrtDescription& d, std::string* error) {
    const size_t groups = d.groups.size();
    if (!MembersKnown(d.emitterGroups, groups) || !MembersKnown(d.affectorGroups, groups) ||
        !MembersKnown(d.attachmentGroups, groups) || !MembersKnown(d.rendererGroups, groups)) {
        *error = "a record names a group that does not exist";
        return {};
    }
    for (const qvPrtGroup& g : d.groups) {
        if (g.capacity > d.particles) {
            *error = "a group holds more particles than the pool";
            return {};
        }
    }
    for (size_t i = 0; i < d.attachments.size(); ++i) {
        // The kind decides which records the list indexes: kind 1 means emitters, otherwise
        // affectors.
        const size_t pool = d.attachments[i].kind == 1 ? d.emitters.size() : d.affectors.size();
        for (int32_t index : d.attachmentLists[i]) {
            if (static_cast<size_t>(index) >= pool) {
                *error = "an attachment names a record that does not exist";
                return {};
            }
        }
    }
    Layout layout;
    qvPrtHeader h{};
    h.defaultStep = d.step;
    h.particleCount = d.particles;
    h.particles = layout.PlaceZeros(static_cast<size_t>(d.particles) * sizeof(qvPrtParticle));
    h.motions = layout.PlaceZeros(static_cast<size_t>(d.particles) * sizeof(qvPrtMotion));
    h.positions = layout.PlaceZeros(static_cast<size_t>(d.particles) * sizeof(qvPrtPosition));
    // Affectors, groups and attachments are changed in copies because their offsets are filled in
    // here and the description is const. Emitters and renderers receive no offsets and are placed
    // straight from the description.
    std::vector<qvPrtAffector> affectors = d.affectors;
    for (size_t i = 0; i < affectors.size(); ++i) {
        for (int32_t k = 0; k < affectors[i].curveCount; ++k) {
            const std::vector<float>& samples = d.curveSamples[i][static_cast<size_t>(k)];
            affectors[i].curves[k].samples = layout.Place(samples.data(), samples.size() * 4);
        }
    }
    std::vector<qvPrtGroup> groupRecords = d.groups;
    for (size_t i = 0; i < groups; ++i) {
        qvPrtGroup& g = groupRecords[i];
        const int32_t id = static_cast<int32_t>(i);
        const std::vector<int32_t> emitters = Members(d.emitterGroups, id);
        const std::vector<int32_t> affectorList = Members(d.affectorGroups, id);
        const std::vector<int32_t> attachments = Members(d.attachmentGroups, id);
        const std::vector<int32_t> renderers = Members(d.rendererGroups, id);
        // The install counts start equal to the counts, here and in the header below.
        g.emitterCount = g.emitterInstallCount = static_cast<int32_t>(emitters.size());
        // A group without members of a kind gets count 0 and offset 0.
        g.emitterList = layout.PlaceList(emitters);
        g.affectorCount = static_cast<int32_t>(affectorList.size());
        g.affectorList = layout.PlaceList(affectorList);
        g.attachmentCount = static_cast<int32_t>(attachments.size());
        g.attachmentList = layout.PlaceList(attachments);
        g.rendererCount = g.rendererInstallCount = static_cast<int32_t>(renderers.size());
        g.rendererList = layout.PlaceList(renderers);
    }
    std::vector<qvPrtAttachment> attachments = d.attachments;
    for (size_t i = 0; i < attachments.size(); ++i) {
        attachments[i].listCount = static_cast<int32_t>(d.attachmentLists[i].size());
        attachments[i].list = layout.PlaceList(d.attachmentLists[i]);
    }
    // The group records go in after the loop has filled in their list offsets; placing them
    // earlier would store zeros.
    h.groups = layout.Place(groupRecords.data(), groupRecords.size() * sizeof(qvPrtGroup));
    h.groupCount = h.groupInstallCount = static_cast<int32_t>(groups);
    h.emitters = layout.Place(d.emitters.data(), d.emitters.size() * sizeof(qvPrtEmitter));
    h.emitterCount = h.emitterInstallCount = static_cast<int32_t>(d.emitters.size());
    h.affectors = layout.Place(affectors.data(), affectors.size() * sizeof(qvPrtAffector));
    h.affectorCount = h.affectorInstallCount = static_cast<int32_t>(affectors.size());
    h.attachments = layout.Place(attachments.data(), attachments.size() * sizeof(qvPrtAttachment));
    h.attachmentCount = static_cast<int32_t>(attachments.size());
    h.renderers = layout.Place(d.renderers.data(), d.renderers.size() * sizeof(qvPrtRenderer));
    h.rendererCount = h.rendererInstallCount = static_cast<int32_t>(d.renderers.size());
    h.auxiliary = layout.PlaceZeros(16);
    const qvPrtChunkHeader material{{'M', 'A', 'T', '.'}, kPrtMaterialVersion, 0, 0, 0};
    const uint32_t chunk = layout.Place(&material, sizeof(material));
    // Entry order matches the material indices held by the renderers. Place starts each entry on a
    // 16-byte boundary.
    for (const std::string& name : d.materials) {
        qvPrtMaterialEntry entry{};
        entry.key = qvRenderHashSum(name.data(), static_cast<int32_t>(name.size()));
        layout.Place(&entry, sizeof(entry));
    }
    // Taken after the last Place call; from here the image keeps its size and just the reserved
    // front is overwritten.
    std::vector<uint8_t>& bytes = layout.bytes;
    memcpy(bytes.data() + 0x0C, ".PRT", 4);
    // The size field is the distance from this chunk header at 0x10 to the material chunk: with
    // that chunk at 0x500 it is 0x4F0.
    const qvPrtChunkHeader particles{{'.', 'P', 'R', 'T'}, kPrtVersion, 0, static_cast<int32_t>(chunk - 0x10), 0};
    memcpy(bytes.data() + 0x10, &particles, sizeof(particles));
    // The system header has to end at or before 0x100, where the particle pool begins.
    memcpy(bytes.data() + kPrtSystemOffset, &h, sizeof(h));
    return bytes;
}
