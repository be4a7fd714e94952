/*
 * Turns a line-based camera description into the bytes of a camera file, and turns such a file
 * back into a readable listing. Building has two stages: the text is parsed into sets that own
 * their cameras, then arrays of pointers to those cameras are handed to CameraFileWrite. A word
 * that is not a statement is looked up in a field table, whose accessor gives SetField the address
 * to write in the current camera, so a set and a camera must be opened before a field. Dumping
 * checks the file first and then walks the records in order, since a record's length is known only
 * once it has been read.
 */
#include "camerawriter/CameraWriter.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

#include "camera/CCameraCar.h"
#include "camera/CameraDataFile.h"
#include "camera/CameraRecordIO.h"

namespace {

// Fixes how many words SetField expects and how it stores them. A Vec is four floats of which the
// last may be left out, and a Channel is nine integers spread over the members of a CameraSpring.
enum class Kind { F32, U8, U32, I32, Vec, Channel };

struct Field {
    const char* name;
    Kind kind;
    // Read for F32 alone, as the exact number of consecutive floats; the other kinds have fixed
    // word counts whatever stands here.
    int count;
    // Gives the member's address with its type dropped, so the casts in SetField are right only if
    // kind and count describe the real member.
    void* (*at)(CCameraCar&);
};

// The lambda captures nothing, so it converts to the plain function pointer in Field. The member
// may be a path such as mount.channels[0] or a whole array such as slow.v, whose address is also
// that of its first float. The compiler does not compare kind or count with the member, so a new
// row has to be matched to the declaration by hand.
#define MRV_FIELD(name, kind, count, member) \
    {name, Kind::kind, count, [](CCameraCar& c) -> void* { return &(c.member); }}

// The fields a description may set: the base camera's by their names, then the car camera's.
const Field kFields[] = {
    MRV_FIELD("Fov", F32, 1, fov),
    MRV_FIELD("Aspect", F32, 1, aspect),
    MRV_FIELD("Focale", F32, 1, Focale),
    MRV_FIELD("PreFocaleRamp", F32, 1, PreFocaleRamp),
    MRV_FIELD("PostFocaleRamp", F32, 1, PostFocaleRamp),
    MRV_FIELD("Flags", U32, 1, Flags),
    MRV_FIELD("Eye", Vec, 1, Eye),
    MRV_FIELD("Target", Vec, 1, Target),
    MRV_FIELD("EyeLocal", Vec, 1, EyeLocal),
    MRV_FIELD("TargetLocal", Vec, 1, TargetLocal),
    MRV_FIELD("Up", Vec, 1, Up),
    MRV_FIELD("NearPlane", F32, 1, NearPlane),
    MRV_FIELD("FarPlane", F32, 1, FarPlane),
    MRV_FIELD("modeFlags", U32, 1, modeFlags),
    MRV_FIELD("lookYawRange", U8, 1, lookYawRange),
    MRV_FIELD("lookDownRange", U8, 1, lookDownRange),
    MRV_FIELD("lookUpRange", U8, 1, lookUpRange),
    MRV_FIELD("lookFollow", U8, 1, lookFollow),
    MRV_FIELD("fovByte", U8, 1, fovByte),
    MRV_FIELD("BackViewType", U8, 1, backViewType),
    MRV_FIELD("WheelOffset", U8, 1, wheelOffset),
    MRV_FIELD("slow", F32, 8, slow.v),
    MRV_FIELD("fast", F32, 8, fast.v),
    MRV_FIELD("mountEye", Vec, 1, mount.eye),
    MRV_FIELD("mountTarget", Vec, 1, mount.target),
    MRV_FIELD("tilt", F32, 1, mount.tilt),
    MRV_FIELD("channel1", Channel, 1, mount.channels[0]),
    MRV_FIELD("channel2", Channel, 1, mount.channels[1]),
    MRV_FIELD("channel3", Channel, 1, mount.channels[2]),
    MRV_FIELD("channel4", Channel, 1, mount.channels[3]),
    MRV_FIELD("blendSpeedLow", U8, 1, blendSpeedLow),
    MRV_FIELD("blendSpeedHigh", U8, 1, blendSpeedHigh),
    MRV_FIELD("fovLow", U8, 1, fovLow),
    MRV_FIELD("fovHigh", U8, 1, fovHigh),
    MRV_FIELD("shakeSpeedSlow", U8, 1, shakeSpeedSlow),
    MRV_FIELD("shakeSpeedFast", U8, 1, shakeSpeedFast),
    MRV_FIELD("shakeEnginePercent", U8, 1, shakeEnginePercent),
    MRV_FIELD("shakeSpeedFloor", U8, 1, shakeSpeedFloor),
    MRV_FIELD("shakeX", F32, 2, shakeX),
    MRV_FIELD("shakeY", F32, 2, shakeY),
    MRV_FIELD("shakeRate", F32, 2, shakeRate),
    MRV_FIELD("bumps", F32, 6, bumps),
    MRV_FIELD("minSlipAngle", F32, 1, minSlipAngle),
    MRV_FIELD("slipAngleCoef", F32, 1, slipAngleCoef),
    MRV_FIELD("slipAngleRate", F32, 1, slipAngleRate),
    MRV_FIELD("leanMin", U8, 1, leanMin),
    MRV_FIELD("leanMax", U8, 1, leanMax),
    MRV_FIELD("rollMax", U8, 1, rollMax),
    MRV_FIELD("shakeSpeedCeiling", U8, 1, shakeSpeedCeiling),
    MRV_FIELD("attenuationType", U8, 1, attenuationType),
    MRV_FIELD("lookInstantRange", U8, 1, lookInstantRange),
    MRV_FIELD("blurSpeedSlow", U8, 1, blurSpeedSlow),
    MRV_FIELD("blurSpeedFast", U8, 1, blurSpeedFast),
    MRV_FIELD("blurIntensitySlow", U8, 1, blurIntensitySlow),
    MRV_FIELD("blurIntensityFast", U8, 1, blurIntensityFast),
    MRV_FIELD("hAngleMaxPos", F32, 1, hAngleMaxPos),
    MRV_FIELD("hAngleMaxMove", F32, 1, hAngleMaxMove),
    MRV_FIELD("hAngleFade", F32, 1, hAngleFade),
    MRV_FIELD("vAngleMaxPos", F32, 1, vAngleMaxPos),
    MRV_FIELD("vAngleMaxMove", F32, 1, vAngleMaxMove),
    MRV_FIELD("vAngleFade", F32, 1, vAngleFade),
    MRV_FIELD("brakeEyeHeight", F32, 1, brakeEyeHeight),
    MRV_FIELD("brakeEyeForward", F32, 1, brakeEyeForward),
    MRV_FIELD("brakeTargetHeight", F32, 1, brakeTargetHeight),
    MRV_FIELD("brakeTargetForward", F32, 1, brakeTargetForward),
    MRV_FIELD("brakeMax", F32, 1, brakeMax),
    MRV_FIELD("brakeMin", F32, 1, brakeMin),
    MRV_FIELD("brakeInertia", F32, 1, brakeInertia),
};

#undef MRV_FIELD

// Base 0 lets the prefix choose the base, so 0x10 is 16 and 010 is 8. The whole word must be used
// up and lie between low and high, both included; on failure *out keeps its old value.
bool ParseInt(const std::string& word, long long low, long long high, long long* out) {
    // strtoll reports overflow through errno and never clears it, so an earlier error would
    // otherwise refuse a good number.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(word.c_str(), &end, 0);
    if (errno != 0 || end == word.c_str() || *end != '\0' || v < low || v > high) {
        return false;
    }
    *out = v;
    return true;
}

bool ParseFloat(const std::string& word, float* out) {
    char* end = nullptr;
    const float v = std::strtof(word.c_str(), &end);
    if (end == word.c_str() || *end != '\0') {
        return false;
    }
    *out = v;
    return true;
}

// The words of a field after its name into the camera; false with a reason.
bool SetField(const Field& f, const std::vector<std::string>& words, CCameraCar& camera, std::string* why) {
    const size_t values = words.size() - 1;
    void* at = f.at(camera);
    auto wrongCount = [&](size_t wanted) {
        *why = std::string(f.name) + " takes " + std::to_string(wanted) + " values";
        return false;
    };
    switch (f.kind) {
        case Kind::F32:
        case Kind::Vec: {
            const size_t n = f.kind == Kind::Vec ? 4 : static_cast<size_t>(f.count);
            // With three values the loop below stops early and the fourth float of the Vec keeps
            // what it had.
            if (values != n && !(f.kind == Kind::Vec && values == 3)) {
                return wrongCount(n);
            }
            float* p = static_cast<float*>(at);
            for (size_t i = 0; i < values; ++i) {
                // Floats are stored as they are parsed, so a bad third word leaves the first two
                // written. The builder gives up the whole text on failure, so that camera is never
                // output.
                if (!ParseFloat(words[i + 1], &p[i])) {
                    *why = "not a number: " + words[i + 1];
                    return false;
                }
            }
            return true;
        }
        case Kind::U8: {
            long long v = 0;
            if (values != 1) {
                return wrongCount(1);
            }
            if (!ParseInt(words[1], 0, 255, &v)) {
                *why = std::string(f.name) + " is a byte: " + words[1];
                return false;
            }
            *static_cast<uint8_t*>(at) = static_cast<uint8_t>(v);
            return true;
        }
        case Kind::U32:
        case Kind::I32: {
            long long v = 0;
            if (values != 1) {
                return wrongCount(1);
            }
            // The range joins the signed and unsigned 32-bit ranges, so flags can be written
            // either way: -1 and 0xFFFFFFFF store the same bits.
            if (!ParseInt(words[1], INT32_MIN, UINT32_MAX, &v)) {
                *why = std::string(f.name) + " is a 32-bit value: " + words[1];
                return false;
            }
            *static_cast<uint32_t*>(at) = static_cast<uint32_t>(v);
            return true;
        }
        case Kind::Channel: {
            // position velocity forceScale minimum maximum spring damper forceClamp timeScale
            if (values != 9) {
                return wrongCount(9);
            }
            long long v[9];
            for (int i = 0; i < 9; ++i) {
                // The first three values are signed 16-bit and the other six are bytes, so -300 is
                // accepted as a velocity but refused as a minimum.
                const bool wide = i < 3;
                if (!ParseInt(words[i + 1], wide ? INT16_MIN : 0, wide ? INT16_MAX : 255, &v[i])) {
                    *why = "channel value out of range: " + words[i + 1];
                    return false;
                }
            }
            // Reached only after all nine values have passed, so a bad word leaves the spring as
            // it was.
            CameraSpring& s = *static_cast<CameraSpring*>(at);
            s.position = static_cast<int16_t>(v[0]);
            s.velocity = static_cast<int16_t>(v[1]);
            s.forceScale = static_cast<int16_t>(v[2]);
            s.minimum = static_cast<uint8_t>(v[3]);
            s.maximum = static_cast<uint8_t>(v[4]);
            s.spring = static_cast<uint8_t>(v[5]);
            s.damper = static_cast<uint8_t>(v[6]);
            s.forceClamp = static_cast<uint8_t>(v[7]);
            s.timeScale = static_cast<uint8_t>(v[8]);
            return true;
        }
    }
    return false;
}

// The cameras sit behind unique_ptr so that their addresses hold while the vectors grow; the
// builder keeps a raw pointer to the current one.
struct SetText {
    int32_t key = 0;
    std::vector<std::unique_ptr<CCameraCar>> cameras;
};

}  // namespace

// The first bad line ends the build with out untouched. Once the text has parsed, out is
// overwritten, and it comes back empty if the write is refused.
bool CameraWriterBuild(const std::string& text, std::vector<uint8_t>& out, std::string* error) {
    std::vector<int32_t> views;
    std::vector<SetText> sets;
    int32_t setZeroKey = 9997;
    int32_t builtIns = 12;
    int32_t version = kCameraVersion;
    bool big = false;
    CCameraCar* current = nullptr;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    auto fail = [&](const std::string& why) {
        if (error) {
            *error = "line " + std::to_string(number) + ": " + why;
        }
        return false;
    };
    while (std::getline(lines, line)) {
        ++number;
        // The comment is cut before the line is split, so a camera name cannot contain #.
        const size_t hash = line.find('#');
        if (hash != std::string::npos) {
            line.resize(hash);
        }
        // The camera name is taken from the line itself, not from the split words, so the carriage
        // return of a CRLF text would end up in it.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::istringstream in(line);
        std::vector<std::string> words;
        for (std::string w; in >> w;) {
            words.push_back(w);
        }
        if (words.empty()) {
            continue;
        }
        const std::string& word = words[0];
        long long v = 0;
        if (word == "views") {
            // A later views line replaces the list instead of adding to it.
            views.clear();
            for (size_t i = 1; i < words.size(); ++i) {
                if (!ParseInt(words[i], INT32_MIN, INT32_MAX, &v)) {
                    return fail("not a view id: " + words[i]);
                }
                views.push_back(static_cast<int32_t>(v));
            }
        } else if (word == "setzero") {
            long long count = 0;
            if (words.size() != 3 || !ParseInt(words[1], INT32_MIN, INT32_MAX, &v) ||
                !ParseInt(words[2], 0, 16, &count)) {
                return fail("setzero takes a key and a count of 0 to 16");
            }
            setZeroKey = static_cast<int32_t>(v);
            builtIns = static_cast<int32_t>(count);
        } else if (word == "version") {
            if (words.size() != 2 || !ParseInt(words[1], kCameraCarOldestVersion, kCameraVersion, &v)) {
                return fail("version is 100010 to 100013");
            }
            version = static_cast<int32_t>(v);
        } else if (word == "byteorder") {
            if (words.size() != 2 || (words[1] != "little" && words[1] != "big")) {
                return fail("byteorder is little or big");
            }
            big = words[1] == "big";
        } else if (word == "set") {
            if (words.size() != 2 || !ParseInt(words[1], INT32_MIN, INT32_MAX, &v)) {
                return fail("set takes a key");
            }
            sets.emplace_back();
            sets.back().key = static_cast<int32_t>(v);
            // Without this, a field line right after a new set would still change the last camera
            // of the set before.
            current = nullptr;
        } else if (word == "camera") {
            if (sets.empty()) {
                return fail("camera before any set");
            }
            if (words.size() < 3 || !ParseInt(words[1], INT32_MIN, INT32_MAX, &v)) {
                return fail("camera takes a view id and a name");
            }
            // Finds the name in the raw line so that spaces inside it survive. The search starts
            // after the id, because a short name such as "a" would otherwise match inside the word
            // "camera". In "camera 12 Near Hood" the id is at 7, the search starts at 9 and the
            // name is found at 10.
            const size_t nameAt = line.find(words[2], line.find(words[1]) + words[1].size());
            std::string name = line.substr(nameAt);
            while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) {
                name.pop_back();
            }
            auto camera = std::make_unique<CCameraCar>();
            if (!camera->SetName(name.c_str())) {
                return fail("camera name longer than 14 characters: " + name);
            }
            camera->Type = static_cast<int32_t>(v);
            camera->SetKey = sets.back().key;
            current = camera.get();
            sets.back().cameras.push_back(std::move(camera));
        } else {
            const Field* field = nullptr;
            // Statement words are tested before this table, so a field sharing a name with one of
            // them could not be reached.
            for (const Field& f : kFields) {
                if (word == f.name) {
                    field = &f;
                }
            }
            if (!field) {
                return fail("unknown statement: " + word);
            }
            if (!current) {
                return fail(word + " outside a camera");
            }
            std::string why;
            if (!SetField(*field, words, *current, &why)) {
                return fail(why);
            }
            // SetField writes through a bare address and no setter runs, so the refresh for these
            // two fields has to be called here.
            if (word == "Fov" || word == "Aspect") {
                current->RefreshProjection();
            }
        }
    }
    // Both vectors must live until CameraFileWrite returns, because desc only points into them.
    // Each list is filled before its data() is taken, since push_back can move the array.
    std::vector<std::vector<const CCameraCar*>> lists(sets.size());
    std::vector<CameraFileSet> fileSets(sets.size());
    for (size_t s = 0; s < sets.size(); ++s) {
        for (const auto& camera : sets[s].cameras) {
            lists[s].push_back(camera.get());
        }
        fileSets[s] = CameraFileSet{sets[s].key, static_cast<int32_t>(lists[s].size()), lists[s].data()};
    }
    CameraFileDesc desc;
    desc.views = views.data();
    desc.viewCount = static_cast<int32_t>(views.size());
    desc.setZeroKey = setZeroKey;
    desc.builtInCount = builtIns;
    desc.sets = fileSets.data();
    desc.setCount = static_cast<int32_t>(fileSets.size());
    desc.recordVersion = version;
    out.assign(kCameraFileBufferSize, 0);
    const uint32_t size = CameraFileWrite(desc, out.data(), kCameraFileBufferSize, big);
    if (size == 0) {
        out.clear();
        number = 0;
        return fail("the file passes its 1 MiB buffer");
    }
    out.resize(size);
    return true;
}

// Works on a local string and assigns out at the very end, so a refused file leaves the caller's
// text as it was.
bool CameraWriterDump(const uint8_t* data, uint32_t size, std::string& out, std::string* error) {
    CameraFileLayout layout;
    if (!CameraFileCheck(data, size, &layout)) {
        if (error) {
            *error = "not a sound camera file";
        }
        return false;
    }
    std::string text = "views";
    for (int32_t i = 0; i < layout.viewCount; ++i) {
        text += (i == 0 ? "\t" : " ") + std::to_string(CameraFileWord(data, layout.viewListOffset + 4u * i));
    }
    text += "\n";
    std::vector<std::pair<int32_t, int32_t>> table;
    for (int32_t s = 0; s < layout.setCount; ++s) {
        // An entry is 12 bytes with the key at 0 and the count at 4, so set 2 starts 24 bytes into
        // the table.
        const uint32_t entry = layout.setTableOffset + 12u * static_cast<uint32_t>(s);
        const int32_t key = CameraFileWord(data, entry);
        const int32_t count = CameraFileWord(data, entry + 4);
        table.emplace_back(key, count);
        text += "set\t" + std::to_string(s) + "\t" + std::to_string(key) + "\t" + std::to_string(count) + "\n";
    }
    uint32_t at = layout.recordsOffset;
    // Starts at 1 because set 0 has a count in the table but no records in the file; including it
    // would list the records of set 1 under the wrong key.
    for (int32_t s = 1; s < layout.setCount; ++s) {
        for (int32_t i = 0; i < table[s].second; ++i) {
            // Takes the word at 0xB8 of the record straight from the file, so the listing shows
            // the stored value beside the decoded ones.
            CameraByteReader peek{data, size, at + 0xB8, false};
            const int32_t stored = peek.I32();
            CCameraCar camera;
            // The number of bytes used is the only way to find the next record. Zero means the
            // record was refused, and going on would read the same offset again.
            const uint32_t used = camera.Read(data + at, size - at);
            if (used == 0) {
                if (error) {
                    *error = "record " + std::to_string(i) + " of set " + std::to_string(s) + " refused at offset " +
                             std::to_string(at);
                }
                return false;
            }
            char lineText[160];
            std::snprintf(lineText, sizeof lineText, "record\t%d\t%d\t%s\t%d\t0x%08x\n", table[s].first, camera.Type,
                          camera.Name, stored, camera.Flags);
            text += lineText;
            at += used;
        }
    }
    out = text;
    return true;
}
