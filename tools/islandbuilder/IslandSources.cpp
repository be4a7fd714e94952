// Reading of the island's text sources: one record a line, a word and its values, '#' starting a comment.

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "bankwriter/BankWriter.h"
#include "islandbuilder/IslandBuilder.h"

namespace {

using Words = std::vector<std::string>;

struct Reader {
    std::string file;
    int line = 0;
    std::string* error = nullptr;
    bool ok = true;

    bool Fail(const std::string& reason) {
        if (ok && error) {
            *error = file + ":" + std::to_string(line) + ": " + reason;
        }
        ok = false;
        return false;
    }
    bool Count(const Words& w, size_t least, size_t most = 0) {
        if (w.size() < least || (most != 0 && w.size() > most)) {
            return Fail("\"" + w[0] + "\" takes " + std::to_string(least - 1) +
                        (most == least ? "" : " or more") + " values");
        }
        return true;
    }
    float F(const std::string& text) {
        char* end = nullptr;
        const float v = std::strtof(text.c_str(), &end);
        if (end == text.c_str() || *end != '\0') {
            Fail("\"" + text + "\" is not a number");
            return 0.0f;
        }
        return v;
    }
    int32_t I(const std::string& text) {
        char* end = nullptr;
        const long v = std::strtol(text.c_str(), &end, 10);
        if (end == text.c_str() || *end != '\0' || v < -2147483647L || v > 2147483647L) {
            Fail("\"" + text + "\" is not a whole number");
            return 0;
        }
        return static_cast<int32_t>(v);
    }
    uint8_t Byte(const std::string& text) {
        const int32_t v = I(text);
        if (v < 0 || v > 255) {
            Fail("\"" + text + "\" is not a byte");
            return 0;
        }
        return static_cast<uint8_t>(v);
    }
};

template <typename Handler>
bool ReadFile(const std::string& folder, const char* name, std::string* error, Handler handle) {
    Reader r;
    r.file = name;
    r.error = error;
    ByteBuffer bytes;
    std::string why;
    if (!ReadFileBytes(folder + "/" + name, bytes, &why, kToolTextMax)) {
        return r.Fail(why);
    }
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::string text;
    while (r.ok && std::getline(in, text)) {
        ++r.line;
        const size_t hash = text.find('#');
        if (hash != std::string::npos) {
            text.resize(hash);
        }
        std::istringstream words(text);
        Words w;
        for (std::string word; words >> word;) {
            w.push_back(word);
        }
        if (!w.empty() && !handle(r, w)) {
            r.Fail("unknown record \"" + w[0] + "\"");
        }
    }
    return r.ok;
}

int32_t ColourIndex(const std::string& name) {
    static const char* const kNames[] = {"sea", "sand", "grass", "rock", "asphalt"};
    for (int32_t i = 0; i < 5; ++i) {
        if (name == kNames[i]) {
            return i;
        }
    }
    return -1;
}

constexpr size_t kMostDistricts = 4096;       // the most names the game's district table takes
constexpr size_t kLongestDistrictName = 63;

// "district INDEX NAME...": the names are numbered in order, distinct, printable and short.
bool District(Reader& r, const Words& w, IslandSources& s) {
    const int32_t index = r.I(w[1]);
    if (!r.ok) {
        return false;
    }
    if (index != static_cast<int32_t>(s.districts.size())) {
        return r.Fail("districts are numbered 0, 1, 2... in order");
    }
    if (s.districts.size() >= kMostDistricts) {
        return r.Fail("at most " + std::to_string(kMostDistricts) + " districts");
    }
    std::string name = w[2];
    for (size_t i = 3; i < w.size(); ++i) {
        name += " " + w[i];
    }
    if (name.size() > kLongestDistrictName) {
        return r.Fail("a district name is at most " + std::to_string(kLongestDistrictName) + " characters");
    }
    for (const char c : name) {
        if (c < 0x20 || c > 0x7E) {
            return r.Fail("a district name is printable ASCII");
        }
    }
    for (size_t i = 0; i < s.districts.size(); ++i) {
        if (s.districts[i] == name) {
            return r.Fail("district \"" + name + "\" is already district " + std::to_string(i));
        }
    }
    s.districts.push_back(name);
    return true;
}

bool Overlap(const IslandSources::SectorBlock& a, const IslandSources::SectorBlock& b) {
    return a.area[0] == b.area[0] && a.area[1] == b.area[1] && a.first[0] < b.first[0] + b.count[0] &&
           b.first[0] < a.first[0] + a.count[0] && a.first[1] < b.first[1] + b.count[1] &&
           b.first[1] < a.first[1] + a.count[1];
}

// "block AX AZ SX SZ NX NZ VALUE DISTRICT": the sectors of one area, their value and named district.
bool Block(Reader& r, const Words& w, IslandSources& s) {
    IslandSources::SectorBlock b;
    for (int i = 0; i < 2; ++i) {
        b.area[i] = r.I(w[1 + i]);
        b.first[i] = r.I(w[3 + i]);
        b.count[i] = r.I(w[5 + i]);
    }
    b.value = r.I(w[7]);
    b.district = r.I(w[8]);
    b.line = r.line;
    if (!r.ok) {
        return false;
    }
    if (b.area[0] < 0 || b.area[0] >= 11 || b.area[1] < 0 || b.area[1] >= 9) {
        return r.Fail("the block's area lies outside the 11 x 9 area grid");
    }
    for (int i = 0; i < 2; ++i) {
        if (b.first[i] < 0 || b.count[i] < 1 || b.first[i] > 8 - b.count[i]) {
            return r.Fail("the block's sectors lie outside their area's 8 x 8 sectors");
        }
    }
    if (b.district < 0 || b.district >= static_cast<int32_t>(s.districts.size())) {
        return r.Fail("no district " + std::to_string(b.district) + " is named above the block");
    }
    for (const IslandSources::SectorBlock& other : s.blocks) {
        if (Overlap(b, other)) {
            return r.Fail("the block overlaps the block of line " + std::to_string(other.line));
        }
    }
    s.blocks.push_back(b);
    return true;
}

bool Grid(Reader& r, const Words& w, IslandSources& s) {
    const std::string& k = w[0];
    if (k == "level" && r.Count(w, 2, 2)) {
        s.level = w[1];
    } else if (k == "area" && r.Count(w, 3, 3)) {
        s.area[0] = r.I(w[1]);
        s.area[1] = r.I(w[2]);
    } else if (k == "sectors" && r.Count(w, 5, 5)) {
        for (int i = 0; i < 4; ++i) {
            s.sectors[i] = r.I(w[1 + i]);
        }
    } else if (k == "coast" && r.Count(w, 6, 6)) {
        for (int i = 0; i < 5; ++i) {
            s.coast[i] = r.F(w[1 + i]);
        }
    } else if (k == "shore" && r.Count(w, 2, 2)) {
        s.shore = r.F(w[1]);
    } else if (k == "sea_floor" && r.Count(w, 2, 2)) {
        s.seaFloor = r.F(w[1]);
    } else if (k == "land_base" && r.Count(w, 2, 2)) {
        s.landBase = r.F(w[1]);
    } else if (k == "hills" && r.Count(w, 5, 5)) {
        s.hillSeed = static_cast<uint32_t>(r.I(w[1]));
        s.hillAmplitude = r.F(w[2]);
        s.hillWavelength = r.F(w[3]);
        s.hillOctaves = r.I(w[4]);
    } else if (k == "road_level" && r.Count(w, 2, 2)) {
        s.roadLevel = r.F(w[1]);
    } else if (k == "corridor" && r.Count(w, 3, 3)) {
        s.corridorHalf = r.F(w[1]);
        s.corridorBlend = r.F(w[2]);
    } else if (k == "colour" && r.Count(w, 5, 5)) {
        const int32_t i = ColourIndex(w[1]);
        if (i < 0) {
            return r.Fail("no ground colour \"" + w[1] + "\"");
        }
        for (int c = 0; c < 3; ++c) {
            s.colours[i][c] = r.Byte(w[2 + c]);
        }
    } else if (k == "surface" && r.Count(w, 3, 3)) {
        const int32_t i = ColourIndex(w[1]);
        if (i != 1 && i != 2 && i != 4) {
            return r.Fail("no surface \"" + w[1] + "\" (sand, grass or asphalt)");
        }
        s.surfaces[i == 1 ? 0 : (i == 2 ? 1 : 2)] = r.Byte(w[2]);
    } else if (k == "rock_height" && r.Count(w, 2, 2)) {
        s.rockHeight = r.F(w[1]);
    } else if (k == "rock_slope" && r.Count(w, 2, 2)) {
        s.rockSlope = r.F(w[1]);
    } else if (k == "sun" && r.Count(w, 4, 4)) {
        for (int i = 0; i < 3; ++i) {
            s.sun[i] = r.F(w[1 + i]);
        }
    } else if (k == "ambient" && r.Count(w, 2, 2)) {
        s.ambient = r.F(w[1]);
    } else if (k == "district" && r.Count(w, 3)) {
        return District(r, w, s);
    } else if (k == "block" && r.Count(w, 9, 9)) {
        return Block(r, w, s);
    } else if (k == "maps" && r.Count(w, 4, 4)) {
        for (int i = 0; i < 3; ++i) {
            const int32_t size = r.I(w[1 + i]);
            if (size != 32 && size != 64 && size != 128 && size != 256) {
                return r.Fail("a map is 32, 64, 128 or 256 texels a side");
            }
            s.mapSizes[i] = static_cast<uint32_t>(size);
        }
    } else if (k == "texture" && r.Count(w, 8, 8)) {
        IslandSources::Texture t;
        t.name = w[1];
        const int32_t size = r.I(w[2]);
        if (size < 4 || size > 1024 || (size & (size - 1)) != 0) {
            return r.Fail("a texture is a power of two from 4 to 1024 texels a side");
        }
        t.size = static_cast<uint32_t>(size);
        for (int c = 0; c < 3; ++c) {
            t.rgb[c] = r.Byte(w[3 + c]);
        }
        t.noise = r.Byte(w[6]);
        t.seed = static_cast<uint32_t>(r.I(w[7]));
        s.textures.push_back(t);
    } else {
        return r.ok ? false : true;
    }
    return true;
}

bool Roads(Reader& r, const Words& w, IslandSources& s) {
    const std::string& k = w[0];
    if (k == "speeds" && r.Count(w, 2)) {
        for (size_t i = 1; i < w.size(); ++i) {
            s.speeds.push_back(r.F(w[i]));
        }
    } else if (k == "profile" && r.Count(w, 7)) {
        if ((w.size() - 4) % 3 != 0) {
            return r.Fail("a cross-section item is an offset, a height and a kind");
        }
        IslandSources::Profile p;
        p.id = r.I(w[1]);
        p.lanes[0] = r.I(w[2]);
        p.lanes[1] = r.I(w[3]);
        for (size_t i = 4; i < w.size(); ++i) {
            p.items.push_back(r.F(w[i]));
        }
        s.profiles.push_back(p);
    } else if (k == "junction" && r.Count(w, 5)) {
        IslandSources::Junction j;
        j.id = r.I(w[1]);
        j.kind = r.I(w[2]);
        j.at = {r.F(w[3]), r.F(w[4])};
        for (size_t i = 5; i < w.size(); ++i) {
            j.exits.push_back(r.I(w[i]));
        }
        s.junctions.push_back(j);
    } else if (k == "road" && r.Count(w, 16)) {
        if ((w.size() - 12) % 2 != 0) {
            return r.Fail("a road's corner is an x and a z");
        }
        IslandRoadSource road;
        road.id = r.I(w[1]);
        road.junctions[0] = r.I(w[2]);
        road.junctions[1] = r.I(w[3]);
        road.speedClass = r.I(w[4]);
        road.profile = r.I(w[5]);
        road.exitCodes[0] = r.I(w[6]);
        road.exitCodes[1] = r.I(w[7]);
        road.controlCodes[0] = r.Byte(w[8]);
        road.controlCodes[1] = r.Byte(w[9]);
        const std::string& masks = w[10];
        if (masks.size() > 8 || masks.find_first_not_of("01234567") != std::string::npos) {
            return r.Fail("a road's lane turn masks are at most 8 digits of 0 to 7");
        }
        for (size_t i = 0; i < masks.size(); ++i) {
            road.laneMasks[i] = static_cast<uint8_t>(masks[i] - '0');
        }
        road.cornerRadius = r.F(w[11]);
        for (size_t i = 12; i < w.size(); i += 2) {
            road.corners.push_back({r.F(w[i]), r.F(w[i + 1])});
        }
        s.roads.push_back(road);
    } else if (k == "segment" && r.Count(w, 2, 2)) {
        s.segmentLength = r.F(w[1]);
        if (!(s.segmentLength >= 10.0f)) {
            return r.Fail("a segment is at least 10 units long");
        }
    } else {
        return r.ok ? false : true;
    }
    return true;
}

bool Scenery(Reader& r, const Words& w, IslandSources& s) {
    const std::string& k = w[0];
    if (k == "tree" && r.Count(w, 12, 12)) {
        s.treeName = w[1];
        for (int i = 0; i < 4; ++i) {
            s.tree[i] = r.F(w[2 + i]);
        }
        for (int c = 0; c < 6; ++c) {
            s.treeColours[c / 3][c % 3] = r.Byte(w[6 + c]);
        }
    } else if (k == "scatter" && r.Count(w, 8, 8)) {
        s.scatterSeed = static_cast<uint32_t>(r.I(w[1]));
        s.scatterSpacing = r.F(w[2]);
        s.scatterClearance = r.F(w[3]);
        s.scatterLowest = r.F(w[4]);
        s.scatterMost = r.I(w[5]);
        s.scatterScale[0] = r.F(w[6]);
        s.scatterScale[1] = r.F(w[7]);
        if (!(s.scatterSpacing >= 4.0f)) {
            return r.Fail("trees stand at least 4 units apart");
        }
    } else if (k == "spot" && r.Count(w, 7, 8)) {
        IslandSources::SpotSource spot{w[1], r.I(w[2]), r.I(w[3]), r.F(w[4]), r.F(w[5]), r.I(w[6]),
                                       w.size() > 7 ? w[7] : std::string()};
        if (spot.name.empty() || spot.name.size() > 8) {
            return r.Fail("a spot's name has 1 to 8 characters");
        }
        if (spot.type < 0 || spot.type > 8 || spot.subType < 0 || spot.subType > 255 || spot.logos < 0 ||
            spot.logos > 12) {
            return r.Fail("a spot's type is 0 to 8, its sub-type 0 to 255 and its logos 0 to 12");
        }
        for (const IslandSources::SpotSource& other : s.spots) {
            if (other.name == spot.name) {
                return r.Fail("two spots named " + spot.name);
            }
        }
        s.spots.push_back(spot);
    } else {
        return r.ok ? false : true;
    }
    return true;
}

bool Car(Reader& r, const Words& w, IslandSources& s) {
    const std::string& k = w[0];
    if (k == "bank" && r.Count(w, 2, 2)) {
        s.carBank = w[1];
    } else if (k == "rim_bank" && r.Count(w, 3, 3)) {
        s.rimFolder = w[1];
        s.rimName = w[2];
    } else if (k == "body" && r.Count(w, 7, 7)) {
        IslandSources::Box b{};
        for (int i = 0; i < 3; ++i) {
            b.half[i] = r.F(w[1 + i]);
            b.centre[i] = r.F(w[4 + i]);
        }
        s.bodyBoxes.push_back(b);
    } else if (k == "mass" && r.Count(w, 2, 2)) {
        s.carMass = r.F(w[1]);
    } else if (k == "wheel_radius" && r.Count(w, 2, 2)) {
        s.wheelRadius = r.F(w[1]);
    } else if (k == "tyre_width" && r.Count(w, 2, 2)) {
        s.tyreWidth = r.F(w[1]);
    } else if (k == "rim_inches" && r.Count(w, 2, 2)) {
        s.rimInches = r.F(w[1]);
    } else if (k == "wheel_mass" && r.Count(w, 2, 2)) {
        s.wheelMass = r.F(w[1]);
    } else if (k == "wheel" && r.Count(w, 5, 5)) {
        IslandSources::Wheel wheel{w[1], {r.F(w[2]), r.F(w[3]), r.F(w[4])}};
        s.wheels.push_back(wheel);
    } else if (k == "colour" && r.Count(w, 4, 4)) {
        s.carColours.push_back({r.Byte(w[1]), r.Byte(w[2]), r.Byte(w[3])});
    } else if (k == "torque" && r.Count(w, 3)) {
        if ((w.size() - 1) % 2 != 0) {
            return r.Fail("a torque point is an engine speed and a torque");
        }
        for (size_t i = 1; i < w.size(); ++i) {
            s.torque.push_back(r.F(w[i]));
        }
    } else if (k == "cipher_block" && r.Count(w, 2, 2)) {
        if (w[1].size() != 16) {
            return r.Fail("the cipher block is 16 hexadecimal digits");
        }
        for (int i = 0; i < 8; ++i) {
            char* end = nullptr;
            const std::string pair = w[1].substr(2 * static_cast<size_t>(i), 2);
            s.cipherBlock[i] = static_cast<uint8_t>(std::strtoul(pair.c_str(), &end, 16));
            if (*end != '\0') {
                return r.Fail("the cipher block is 16 hexadecimal digits");
            }
        }
    } else {
        return r.ok ? false : true;
    }
    return true;
}

bool Check(bool condition, const char* reason, std::string* error) {
    if (!condition && error) {
        *error = reason;
    }
    return condition;
}

}  // namespace

const IslandSources::SectorBlock* IslandSectorBlock(const IslandSources& sources, int32_t ax, int32_t az, int32_t sx,
                                                    int32_t sz) {
    for (const IslandSources::SectorBlock& b : sources.blocks) {
        if (b.area[0] == ax && b.area[1] == az && sx >= b.first[0] && sx < b.first[0] + b.count[0] &&
            sz >= b.first[1] && sz < b.first[1] + b.count[1]) {
            return &b;
        }
    }
    return nullptr;
}

namespace {

constexpr const char* kCinematicFolder = "/../cinematics/";
constexpr const char* kShopEntryCinematic = "C_INTRO_E";
constexpr const char* kSceneFileReference = "ref 3 ";  // a reference of type 3 names a scene file

bool Refuse(const std::string& reason, std::string* error) {
    if (error != nullptr) {
        *error = reason;
    }
    return false;
}

// The cinematic's source and those of the scene files its type-3 references name ("ref 3 HASH NAME");
// nothing when the cinematic has no source.
bool ReadCinematicSources(const std::string& folder, const std::string& name, IslandSources::CinematicSource& out,
                          std::string* error) {
    const std::string base = folder + kCinematicFolder;
    std::error_code code;
    if (!std::filesystem::exists(base + name + ".cin.txt", code)) {
        return true;  // sources without cut-scenes: the shop has no entry cut-scene
    }
    ByteBuffer bytes;
    std::string why;
    if (!ReadFileBytes(base + name + ".cin.txt", bytes, &why, kToolTextMax)) {
        return Refuse("cinematics/" + name + ".cin.txt: " + why, error);
    }
    out.name = name;
    out.source.assign(bytes.begin(), bytes.end());
    std::istringstream lines(out.source);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(kSceneFileReference, 0) != 0) {
            continue;
        }
        std::istringstream words(line.substr(strlen(kSceneFileReference)));
        std::string hash;
        std::string scene;
        if (!(words >> hash >> scene)) {
            return Refuse("cinematics/" + name + ".cin.txt: a scene reference without its name", error);
        }
        if (!ReadFileBytes(base + scene + ".sce.txt", bytes, &why, kToolTextMax)) {
            return Refuse("cinematics/" + scene + ".sce.txt: " + why, error);
        }
        out.scenes.emplace_back(scene, std::string(bytes.begin(), bytes.end()));
    }
    return true;
}

}  // namespace

bool ReadIslandSources(const std::string& folder, IslandSources& out, std::string* error) {
    out = IslandSources{};
    const bool read =
        ReadFile(folder, "grid.txt", error, [&out](Reader& r, const Words& w) { return Grid(r, w, out); }) &&
        ReadFile(folder, "roads.txt", error, [&out](Reader& r, const Words& w) { return Roads(r, w, out); }) &&
        ReadFile(folder, "scenery.txt", error, [&out](Reader& r, const Words& w) { return Scenery(r, w, out); }) &&
        ReadFile(folder, "car.txt", error, [&out](Reader& r, const Words& w) { return Car(r, w, out); }) &&
        ReadCinematicSources(folder, kShopEntryCinematic, out.shopEntryCinematic, error);
    if (!read) {
        return false;
    }
    const IslandSources& s = out;
    return Check(s.area[0] >= 0 && s.area[0] < 11 && s.area[1] >= 0 && s.area[1] < 9,
                 "grid.txt: the land area lies outside the 11 x 9 area grid", error) &&
           Check(s.sectors[0] >= 0 && s.sectors[1] >= 0 && s.sectors[2] > 0 && s.sectors[3] > 0 &&
                     s.sectors[0] + s.sectors[2] <= 8 && s.sectors[1] + s.sectors[3] <= 8,
                 "grid.txt: the land sectors lie outside their area's 8 x 8 sectors", error) &&
           Check(s.coast[2] > s.coast[0] && s.coast[3] > s.coast[1] && s.coast[4] >= 0.0f && s.shore > 0.0f,
                 "grid.txt: the coast is not a rectangle with a shore", error) &&
           Check(s.hillOctaves >= 1 && s.hillOctaves <= 8 && s.hillWavelength > 0.0f,
                 "grid.txt: the hills take 1 to 8 octaves of a positive wavelength", error) &&
           Check(s.textures.size() >= 2, "grid.txt: the ground and asphalt textures are missing", error) &&
           Check(!s.districts.empty(), "grid.txt: no district", error) &&
           Check(!s.speeds.empty() && !s.profiles.empty() && !s.junctions.empty() && !s.roads.empty(),
                 "roads.txt: speeds, a profile, junctions and roads are needed", error) &&
           Check(s.bodyBoxes.size() == 2, "car.txt: the body is two boxes", error) &&
           Check(s.wheels.size() == 4, "car.txt: a car has four wheels", error) &&
           Check(!s.carColours.empty() && !s.torque.empty(), "car.txt: colours and torque points are needed", error);
}
