// The AI configuration record: its defaults, reading and writing "AIConfig.xml".
// Reading searches child elements forward (each search starts after the element found last at that
// level), so values must come in the writer's order; numbers read as the C library's atof and atoi
// read them, in the "C" locale; booleans are "true" or "false", any other text leaves the field.

#include "ai/AiConfig.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/GGameLibrary.h"
#include "qvMath/CDensityCurve.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysStoredFloat.h"
#include "qvXMB/qvXmlParser.h"

namespace {

// Metres per second squared; ReadPhysics multiplies a lateral friction by it to get a turning
// speed coefficient.
constexpr float kGravity = 9.81f;

// Numbers of the text being read that were not finite ("nan", "inf", "1e999"): each one is logged, and
// a text holding any is refused as a whole.
thread_local int32_t t_nonFiniteNumbers = 0;

// atof and atoi as the "C" locale reads them: the leading number, 0 when there is none.
float ReadFloat(const CXmlString& text) {
    const float value = static_cast<float>(std::strtod(text.Get(), nullptr));
    // The test sees the value after narrowing to float, so 1e39, which a double holds but a float
    // does not, counts as well. The bad value is still returned and stored by the caller; Read
    // undoes that by restoring the whole record at the end.
    if (!qvSysStoredFloatOk(g_gameLibrary, "AIConfig", "number", value)) {
        ++t_nonFiniteNumbers;
    }
    return value;
}

int32_t ReadInt(const CXmlString& text) {
    const long value = std::strtol(text.Get(), nullptr, 10);
    // Where long is 64 bits wide the clamp is needed before narrowing: "3000000000" gives
    // 2147483647 instead of wrapping to a negative number. Parsing stops at the first character
    // that is not a digit, so "2.7" gives 2 and "1e3" gives 1.
    return value > INT32_MAX ? INT32_MAX : (value < INT32_MIN ? INT32_MIN : static_cast<int32_t>(value));
}

void ReadBool(const CXmlString& text, bool& field) {
    // The match is exact and case-sensitive: "True" or "1" changes nothing, so the field keeps the
    // value it had before the read.
    if (std::strcmp(text.Get(), "true") == 0) {
        field = true;
    } else if (std::strcmp(text.Get(), "false") == 0) {
        field = false;
    }
}

float ClampValue(float v, float low, float high) { return v < low ? low : (v > high ? high : v); }
int32_t ClampIndex(int32_t v, int32_t low, int32_t high) { return v < low ? low : (v > high ? high : v); }

// One value element of a group: found forward among the group's children, its text read.
class GroupReader {
public:
    explicit GroupReader(CXmlDoc& doc) : doc(doc) {}
    // Moves the shared document position onto the element when it is found. On false, text is
    // untouched and the callers below skip the store, so a missing key keeps the record's current
    // value and does not become 0.
    bool Next(const char* name, CXmlString& text) {
        if (!doc.FindElement(name)) {
            return false;
        }
        text = doc.GetData();
        return true;
    }
    // A missing element and an element without a number differ: the first leaves the field alone,
    // the second stores 0.
    void Float(const char* name, float& field) {
        CXmlString text;
        if (Next(name, text)) {
            field = ReadFloat(text);
        }
    }
    void Int(const char* name, int32_t& field) {
        CXmlString text;
        if (Next(name, text)) {
            field = ReadInt(text);
        }
    }
    void Bool(const char* name, bool& field) {
        CXmlString text;
        if (Next(name, text)) {
            ReadBool(text, field);
        }
    }

private:
    // The caller's own document, not a copy: the searches made here move the position that the
    // surrounding IntoElement and OutOfElement calls work with.
    CXmlDoc& doc;
};

// ---------------------------------------------------------------------------------------------------
// The groups of keys, each listed once for the reader and the writer.

enum class KeyKind { Float, Int, Bool, Angle, Recidive };
// Ties an XML element name to a member by its byte offset. The kind has to agree with the member's
// real type, because ReadKeys and WriteKeys choose the cast from it and nothing checks the match.
struct Key {
    const char* name;
    KeyKind kind;
    size_t offset;
};

// The member's name is also the element name in the XML, so renaming a member listed through this
// macro changes the file format.
#define AI_KEY(Record, field, kind) Key{#field, KeyKind::kind, offsetof(Record, field)}

// The order of the entries is the order in the file for both reading and writing; moving one makes
// the forward search miss values in files written before. The last six entries map the names
// numbered from 1 onto array elements numbered from 0, so "Speed3" is Speed[2].
const Key kPathOptKeys[] = {
    AI_KEY(AiPathOptimizerParams, PathOptFixedNormals, Bool),
    AI_KEY(AiPathOptimizerParams, PathOptMinAngle, Angle),
    AI_KEY(AiPathOptimizerParams, PathOptTrackDistance, Float),
    AI_KEY(AiPathOptimizerParams, PathOptForceFactor, Float),
    AI_KEY(AiPathOptimizerParams, PathOptReduceFactor, Float),
    AI_KEY(AiPathOptimizerParams, PathOptUncurveToExtractCoeff, Float),
    AI_KEY(AiPathOptimizerParams, PathOptDamping, Float),
    AI_KEY(AiPathOptimizerParams, PathOptCoeffMaxValue, Float),
    AI_KEY(AiPathOptimizerParams, PathOptNbPasses, Int),
    AI_KEY(AiPathOptimizerParams, PathOptMethod, Int),
    AI_KEY(AiPathOptimizerParams, PathOptMethodPower, Int),
    AI_KEY(AiPathOptimizerParams, PathOptMinAmpFactor, Float),
    AI_KEY(AiPathOptimizerParams, PathOptMaxAmpFactor, Float),
    AI_KEY(AiPathOptimizerParams, PathOptEnableAmp, Bool),
    Key{"Speed1", KeyKind::Float, offsetof(AiPathOptimizerParams, Speed) + 0 * sizeof(float)},
    Key{"Speed2", KeyKind::Float, offsetof(AiPathOptimizerParams, Speed) + 1 * sizeof(float)},
    Key{"Speed3", KeyKind::Float, offsetof(AiPathOptimizerParams, Speed) + 2 * sizeof(float)},
    Key{"Coeff1", KeyKind::Float, offsetof(AiPathOptimizerParams, Coeff) + 0 * sizeof(float)},
    Key{"Coeff2", KeyKind::Float, offsetof(AiPathOptimizerParams, Coeff) + 1 * sizeof(float)},
    Key{"Coeff3", KeyKind::Float, offsetof(AiPathOptimizerParams, Coeff) + 2 * sizeof(float)},
};

// PoliceMaxCount and PoliceDamMaxCount are not listed because ReadPoliceCount looks them up
// separately, whatever their place in the group.
const Key kPoliceKeys[] = {
    AI_KEY(CarPoliceSettings, PoliceDeleteDistance, Float),
    AI_KEY(CarPoliceSettings, PoliceSearchDistance, Float),
    AI_KEY(CarPoliceSettings, PoliceCaptureDistance, Float),
    AI_KEY(CarPoliceSettings, PoliceCaptureSpeed, Float),
    AI_KEY(CarPoliceSettings, PoliceCaptureTime, Float),
    AI_KEY(CarPoliceSettings, PoliceForceChase, Bool),
    AI_KEY(CarPoliceSettings, PoliceSpawnProba, Float),
    AI_KEY(CarPoliceSettings, PoliceSearchSpawnProba, Float),
    AI_KEY(CarPoliceSettings, PoliceForceDensity, Bool),
    AI_KEY(CarPoliceSettings, PoliceSearchMinTime, Float),
    AI_KEY(CarPoliceSettings, PoliceSearchMinTimeStep, Float),
    AI_KEY(CarPoliceSettings, PoliceCanBackOnTrack, Bool),
    AI_KEY(CarPoliceSettings, OutsideAllowed, Bool),
    AI_KEY(CarPoliceSettings, CaptureByTime, Bool),
    AI_KEY(CarPoliceSettings, CaptureBySpeed, Bool),
    AI_KEY(CarPoliceSettings, NeedSpeedANDTime, Bool),
    AI_KEY(CarPoliceSettings, CanCollide, Bool),
    AI_KEY(CarPoliceSettings, CanCollideFromBehind, Bool),
    AI_KEY(CarPoliceSettings, CanCollideFromAhead, Bool),
    AI_KEY(CarPoliceSettings, CanChaseFromAhead, Bool),
};

// These offsets point into the same CarPoliceSettings record as the police keys; only the XML
// group differs. Both tables must therefore be used with the address of the police record.
const Key kInfringementKeys[] = {
    AI_KEY(CarPoliceSettings, InfLimit, Float),
    AI_KEY(CarPoliceSettings, InfACGraceDelay, Float),
    AI_KEY(CarPoliceSettings, InfGracePeriod, Float),
    AI_KEY(CarPoliceSettings, InfLoweringFactor, Float),
    AI_KEY(CarPoliceSettings, InfCollisionValue, Float),
    AI_KEY(CarPoliceSettings, InfSpeedLimitTolerance, Float),
    AI_KEY(CarPoliceSettings, InfSpeedLimitFactor, Float),
    AI_KEY(CarPoliceSettings, InfOncomingLaneFactor, Float),
    AI_KEY(CarPoliceSettings, InfOncomingLaneValue, Float),
    AI_KEY(CarPoliceSettings, InfRedLightValue, Float),
    AI_KEY(CarPoliceSettings, InfStopValue, Float),
    AI_KEY(CarPoliceSettings, InfYieldValue, Float),
    AI_KEY(CarPoliceSettings, InfAllowedDistToStop, Float),
    AI_KEY(CarPoliceSettings, InfAllowedSpeedToStop, Float),
    AI_KEY(CarPoliceSettings, InfAllowedDurationOnControl, Float),
    AI_KEY(CarPoliceSettings, InfYieldObsTimeToJunc, Float),
    AI_KEY(CarPoliceSettings, InfCopMalusFactor, Float),
    AI_KEY(CarPoliceSettings, InfPoliceDamLimit, Float),
    AI_KEY(CarPoliceSettings, InfSecondCopLimit, Float),
    AI_KEY(CarPoliceSettings, InfThirdCopLimit, Float),
    AI_KEY(CarPoliceSettings, InfAggressiveLimit, Float),
    AI_KEY(CarPoliceSettings, WitnessedOffenceTime, Float),
    AI_KEY(CarPoliceSettings, WitnessedOffenceValue, Float),
    AI_KEY(CarPoliceSettings, InfAllButCollision, Bool),
    AI_KEY(CarPoliceSettings, GInfMaxValue, Float),
    AI_KEY(CarPoliceSettings, GInfLoweringFactor, Float),
    AI_KEY(CarPoliceSettings, GInfDestroyCar, Float),
    AI_KEY(CarPoliceSettings, FineCarValue, Int),
    AI_KEY(CarPoliceSettings, FineSetValue, Int),
    AI_KEY(CarPoliceSettings, RecidiveTime, Recidive),
};

// Unlike the other tables, these offsets are relative to AiConfig itself, so the record passed
// along with them has to be the whole configuration.
const Key kOpponentKeys[] = {
    AI_KEY(AiConfig, OpponentDifficulty, Float),
    AI_KEY(AiConfig, ForceNbOpponent, Int),
    AI_KEY(AiConfig, IAReplacePlayer, Bool),
    AI_KEY(AiConfig, SameCarThanPlayer, Bool),
    AI_KEY(AiConfig, NavOppRespectLane, Bool),
};

#undef AI_KEY

// Views the bytes at the key's offset as a T. The record must be of the struct the offset was
// taken from and T must be the member's type; with a void pointer the compiler can check neither.
template <typename T>
T& Field(void* record, const Key& key) {
    return *reinterpret_cast<T*>(static_cast<uint8_t*>(record) + key.offset);
}

template <typename T>
const T& Field(const void* record, const Key& key) {
    return *reinterpret_cast<const T*>(static_cast<const uint8_t*>(record) + key.offset);
}

// The table is taken as an array reference, so its length comes from its type and cannot disagree
// with the entries. The document must already be inside the group's element.
template <size_t N>
void ReadKeys(CXmlDoc& doc, const Key (&keys)[N], void* record) {
    GroupReader reader(doc);
    for (const Key& key : keys) {
        switch (key.kind) {
            case KeyKind::Bool:
                reader.Bool(key.name, Field<bool>(record, key));
                break;
            case KeyKind::Int:
                reader.Int(key.name, Field<int32_t>(record, key));
                break;
            // Float, Angle and Recidive are all plain floats when read; the three kinds differ
            // only in the number of decimals WriteKeys prints.
            default:
                reader.Float(key.name, Field<float>(record, key));
                break;
        }
    }
}

// A group element found forward at the current level and entered; the reading function runs inside.
template <typename Body>
bool InGroup(CXmlDoc& doc, const char* name, Body body) {
    // When the group is absent the body does not run, so the fields it would fill keep their
    // values.
    if (!doc.FindElement(name)) {
        return false;
    }
    // Entering and leaving are paired here so that the next sibling group is searched at the outer
    // level. The body has to leave the document at the level where it got it.
    doc.IntoElement();
    body();
    doc.OutOfElement();
    return true;
}

void ReadRepartition(CXmlDoc& doc, AiConfig& c) {
    // Attributes belong to the element just found, so they are read before IntoElement moves down
    // to the children.
    const CXmlString zones = doc.GetAttribute("nb_zones");
    int32_t n = zones.IsEmpty() ? 1 : ReadInt(zones);
    // The count bounds the loop over the zones array below and later limits the zone numbers in
    // ReadHardcodedZones, so it is held between 1 and kAiZoneCount before it is stored.
    n = n < 1 ? 1 : (n > kAiZoneCount ? kAiZoneCount : n);
    c.nbZones = n;
    doc.IntoElement();
    for (int32_t z = 0; z < n; ++z) {
        // A zone that is counted but not listed keeps the defaults given by ResetTraffic.
        if (!doc.FindElement("ZONE")) {
            continue;
        }
        AiTrafficZone& zone = c.zones[z];
        const CXmlString perLane = doc.GetAttribute("nb_traffic_per_lane_kilometer");
        if (!perLane.IsEmpty()) {
            zone.trafficPerLaneKm = ReadFloat(perLane);
        }
        doc.IntoElement();
        // The slot number advances for skipped entries too: if the second VEHICLE has no id, slot
        // 1 stays at its default and the third still goes to slot 2. The capacity is tested only
        // after an element is found, so a zone that is exactly full gives no warning.
        for (int32_t k = 0; doc.FindElement("VEHICLE"); ++k) {
            if (k >= kAiZoneVehicleCount) {
                QV_LOG_WARN(g_gameLibrary, "AIConfig: zone %d lists more than kAiZoneVehicleCount=%d vehicles", z,
                            kAiZoneVehicleCount);
                break;
            }
            const CXmlString id = doc.GetAttribute("database_id");
            if (id.IsEmpty()) {
                continue;
            }
            const CXmlString frequency = doc.GetAttribute("frequency");
            zone.vehicles[k].databaseId = ReadInt(id);
            zone.vehicles[k].frequency = frequency.IsEmpty() ? 0.0f : ReadFloat(frequency);
        }
        doc.OutOfElement();
    }
    doc.OutOfElement();
}

// An absent attribute and an empty one are treated alike: both give the fallback.
float AttributeOr(CXmlDoc& doc, const char* name, float fallback) {
    const CXmlString text = doc.GetAttribute(name);
    return text.IsEmpty() ? fallback : ReadFloat(text);
}

void ReadPhysics(CXmlDoc& doc, AiConfig& c) {
    c.physicsCount = 0;
    doc.IntoElement();
    while (doc.FindElement("VEHICLE")) {
        if (c.physicsCount >= kAiPhysicsVehicleCapacity) {
            QV_LOG_WARN(g_gameLibrary, "AIConfig: more than kAiPhysicsVehicleCapacity=%d physics vehicles",
                        kAiPhysicsVehicleCapacity);
            break;
        }
        // The slot is taken before the id is checked, so a VEHICLE without database_id still
        // counts and leaves a default entry in its place.
        AiVehiclePhysics& v = c.physics[c.physicsCount++];
        const CXmlString id = doc.GetAttribute("database_id");
        if (id.IsEmpty()) {
            continue;
        }
        const AiVehiclePhysics defaults;
        v.databaseId = ReadInt(id);
        v.brakingDistC1 = AttributeOr(doc, "braking_dist_c1", defaults.brakingDistC1);
        v.brakingDistC2 = AttributeOr(doc, "braking_dist_c2", defaults.brakingDistC2);
        v.turningSpeedC1 = AttributeOr(doc, "turning_speed_c1", defaults.turningSpeedC1);
        v.turningSpeedC2 = AttributeOr(doc, "turning_speed_c2", defaults.turningSpeedC2);
        v.handlingMark = AttributeOr(doc, "handling_mark", defaults.handlingMark);
        const CXmlString friction = doc.GetAttribute("friction_lat");
        if (!friction.IsEmpty()) {
            // The highest speed on a flat curve is the square root of friction x gravity x radius;
            // this is the part without the radius. A friction of 0.9 gives sqrt(8.829), about
            // 2.97. It is applied after turning_speed_c1, so friction_lat wins when both are
            // present.
            v.turningSpeedC1 = std::sqrt(ReadFloat(friction) * kGravity);
        }
        // 0 stands for no value: Write leaves the attribute out unless it is above 0, and its
        // absence reads back as 0 here.
        v.logMaxSpeed = AttributeOr(doc, "log_max_speed", 0.0f);
    }
    doc.OutOfElement();
}

void ReadDistribution(CXmlDoc& doc, AiDistribution& d) {
    // A negative bound means that no value has been seen yet, which relies on the values in the
    // file not being negative.
    float lo = -1.0f, hi = -1.0f;
    int32_t i = 0;
    doc.IntoElement();
    while (doc.FindElement("POINT")) {
        const CXmlString val = doc.GetAttribute("val");
        const CXmlString freq = doc.GetAttribute("freq");
        // An incomplete point is skipped without using up a slot, so the points stored are
        // contiguous.
        if (val.IsEmpty() || freq.IsEmpty()) {
            continue;
        }
        if (i >= kAiDistributionPoints) {
            QV_LOG_WARN(g_gameLibrary, "AIConfig: more than kAiDistributionPoints=%d points", kAiDistributionPoints);
            break;
        }
        const float v = ReadFloat(val);
        if (lo < 0.0f || v < lo) {
            lo = v;
        }
        if (hi < 0.0f || v > hi) {
            hi = v;
        }
        // The bounds are widened before the point is clamped against them, so the clamp does not
        // alter the value just read. Values 0.2, 0.8, 0.5 give the ranges 0.2 to 0.2, then 0.2 to
        // 0.8 twice.
        d.minimum = lo;
        d.maximum = hi;
        d.points[i].val = ClampValue(v, d.minimum, d.maximum);
        d.points[i].freq = ClampValue(ReadFloat(freq), 0.0f, 1.0f);
        ++i;
    }
    doc.OutOfElement();
    // The count is not changed by the file, so slots it did not fill would still hold the even
    // spread from ResetTraffic. They are moved to the highest value with frequency 0: with a count
    // of 10 and three points reaching 0.8, slots 3 to 9 become 0.8 and 0. Without any point, hi is
    // still -1 and the clamp yields the minimum.
    for (; i < d.count && i < kAiDistributionPoints; ++i) {
        d.points[i].val = ClampValue(hi, d.minimum, d.maximum);
        d.points[i].freq = 0.0f;
    }
}

void ReadHardcodedZones(CXmlDoc& doc, AiConfig& c) {
    // The highest value accepted at each of the four positions. The first allows 10, which as one
    // character is '0' + 10, the colon in ASCII; Write produces the same character, so it reads
    // back.
    static const int32_t kDigitMax[4] = {10, 8, 7, 7};
    c.hardcodedZoneCount = 0;
    doc.IntoElement();
    while (doc.FindElement("HZONE")) {
        const CXmlString sector = doc.GetAttribute("sector");
        // The loop below reads exactly four characters, so a sector of another length is passed
        // over, and without taking a slot.
        if (sector.GetLength() != 4) {
            continue;
        }
        if (c.hardcodedZoneCount >= kAiHardcodedZoneCapacity) {
            QV_LOG_WARN(g_gameLibrary, "AIConfig: more than kAiHardcodedZoneCapacity=%d zones", kAiHardcodedZoneCapacity);
            break;
        }
        AiHardcodedZone& z = c.hardcodedZones[c.hardcodedZoneCount++];
        for (int32_t d = 0; d < 4; ++d) {
            // Characters outside the range are pulled to its nearest end: '9' in the second
            // position becomes 8, and a letter such as 'A' (65 - 48 = 17) becomes 10 in the first.
            z.digits[d] = ClampIndex(sector.Get()[d] - '0', 0, kDigitMax[d]);
        }
        const CXmlString zone = doc.GetAttribute("zone");
        // Only the first character counts, so "12" means zone 1, and a missing attribute means
        // zone 0. The upper limit needs nbZones, which is why the repartition has to be read
        // before this section.
        z.zone = ClampIndex(zone.IsEmpty() ? 0 : zone.Get()[0] - '0', 0, c.nbZones - 1);
    }
    doc.OutOfElement();
}

// ResetTraffic does not touch these limits, so an element left out keeps the current value. The
// checks run on that value as well, not just on one from the file.
void ReadPedestrians(CXmlDoc& doc, AiPedestrianLimits& p) {
    doc.IntoElement();
    GroupReader reader(doc);
    reader.Int("Max2Display", p.Max2Display);
    // A negative count turns into the maximum, not into 0; an explicit 0 is accepted as it is.
    if (p.Max2Display < 0 || p.Max2Display > kAiPedestrianDisplayMax) {
        p.Max2Display = kAiPedestrianDisplayMax;
    }
    reader.Float("MinSpeed", p.MinSpeed);
    // Written as a negated comparison so that a NaN, for which every ordered comparison is false,
    // takes the default too.
    if (!(p.MinSpeed > 0.0f)) {
        p.MinSpeed = 2.0f;
    }
    reader.Float("MaxSpeed", p.MaxSpeed);
    if (!(p.MaxSpeed > 0.0f)) {
        // Built from MinSpeed, which therefore has to be settled first: a minimum of 1.5 gives
        // 1.6, and the result is capped at 2.0.
        p.MaxSpeed = p.MinSpeed + 0.1f > 2.0f ? 2.0f : p.MinSpeed + 0.1f;
    }
    reader.Float("CollideSphereRadius", p.CollideSphereRadius);
    if (!(p.CollideSphereRadius > 0.0f)) {
        p.CollideSphereRadius = 0.25f;
    }
    reader.Float("CollideSphereDetectionRadius", p.CollideSphereDetectionRadius);
    if (!(p.CollideSphereDetectionRadius > 0.0f)) {
        p.CollideSphereDetectionRadius = 1.0f;
    }
    reader.Float("MaxLength2Player", p.MaxLength2Player);
    if (!(p.MaxLength2Player > 0.0f)) {
        p.MaxLength2Player = 300.0f;
    }
    doc.OutOfElement();
}

void ReadTrainerAverages(CXmlDoc& doc, AiConfig& c) {
    for (int32_t i = 0; i < 4; ++i) {
        // These are attributes of the VEHICLE_PHYSICS element itself, so Read calls this before
        // ReadPhysics goes down to the vehicles. A missing one keeps the average already held.
        const CXmlString text = doc.GetAttribute(kAiTrainerAverageKeys[i]);
        if (!text.IsEmpty()) {
            c.trainerAverages[i] = ReadFloat(text);
        }
    }
}

// The police counts sit among the police keys wherever a file puts them: each is looked up from the
// group's first value.
void ReadPoliceCount(const char* text, const char* name, int32_t& field) {
    // A second document over the same text gives the search a position of its own, leaving the
    // main reading where it was. The chain below stops at the first step that fails, and the field
    // then keeps its value.
    CXmlDoc doc;
    if (!doc.SetDoc(text) || !doc.FindElement("AICONFIG") || !doc.IntoElement() || !doc.FindElement("OppAndCop") ||
        !doc.IntoElement() || !doc.FindElement("PoliceParams") || !doc.IntoElement() || !doc.FindElement(name)) {
        return;
    }
    field = ReadInt(doc.GetData());
}

// ---------------------------------------------------------------------------------------------------
// Writing

// Adds elements under the current one and enters or leaves them.
class Writer {
public:
    explicit Writer(CXmlDoc& doc) : doc(doc) {}
    // Each call needs a matching Leave, otherwise the elements that follow end up nested one level
    // too deep.
    void Enter(const char* name) {
        doc.AddElement(name, nullptr, false, true);
        doc.IntoElement();
    }
    void Leave() { doc.OutOfElement(); }
    void Value(const char* name, const char* text) { doc.AddElement(name, text, false, true); }
    // The writing code sets an element's attributes straight after entering it, before adding
    // children.
    void Attribute(const char* name, const char* text) { doc.SetAttribute(name, text); }
    CXmlDoc& doc;
};

// Walks the same tables as ReadKeys in the same order, which is what lets the forward search find
// every key again.
template <size_t N>
void WriteKeys(Writer& w, const Key (&keys)[N], const void* record) {
    // Large enough for the longest case: the largest float has 39 digits before the point, so with
    // a sign, the point and eight decimals it takes 49 characters.
    char text[64];
    for (const Key& key : keys) {
        switch (key.kind) {
            case KeyKind::Bool:
                std::snprintf(text, sizeof text, "%s", Field<bool>(record, key) ? "true" : "false");
                break;
            case KeyKind::Int:
                std::snprintf(text, sizeof text, "%i", Field<int32_t>(record, key));
                break;
            // Eight decimals keep small angles that the usual three would lose: 0.0004 would be
            // written as 0.000.
            case KeyKind::Angle:
                std::snprintf(text, sizeof text, "%.8f", static_cast<double>(Field<float>(record, key)));
                break;
            case KeyKind::Recidive:
                std::snprintf(text, sizeof text, "%.2f", static_cast<double>(Field<float>(record, key)));
                break;
            case KeyKind::Float:
                // Values are rounded on the way out, so writing and reading back is not exact:
                // 0.12345 returns as 0.123.
                std::snprintf(text, sizeof text, "%.3f", static_cast<double>(Field<float>(record, key)));
                break;
        }
        w.Value(key.name, text);
    }
}

// Returns the caller's buffer so that the call can stand as an argument. The text lasts only until
// that buffer is used again, and the format must take exactly one double.
const char* Format(char* text, size_t size, const char* format, double value) {
    std::snprintf(text, size, format, value);
    return text;
}

const char* FormatInt(char* text, size_t size, int32_t value) {
    std::snprintf(text, size, "%d", value);
    return text;
}

}  // namespace

// Restores the zones, both distributions and the vehicle physics only. Trainer averages,
// pedestrians, path, police and opponent settings are left alone, so for those a file changes just
// what it contains.
void AiConfig::ResetTraffic() {
    nbZones = 1;
    for (AiTrafficZone& zone : zones) {
        zone = AiTrafficZone{};
    }
    hardcodedZoneCount = 0;
    for (AiHardcodedZone& zone : hardcodedZones) {
        zone = AiHardcodedZone{};
    }
    for (AiDistribution* d : {&speedDistribution, &securityDistribution}) {
        d->minimum = 0.0f;
        d->maximum = 1.0f;
        // The count itself is kept and only the points are laid out again, evenly from 0 to 1: a
        // count of 5 gives 0, 0.25, 0.5, 0.75 and 1. A single point is set to 0, which avoids
        // dividing by zero.
        const int32_t n = d->count < kAiDistributionPoints ? d->count : kAiDistributionPoints;
        for (int32_t i = 0; i < n; ++i) {
            d->points[i].val = n > 1 ? static_cast<float>(i) / static_cast<float>(n - 1) : 0.0f;
            d->points[i].freq = 0.5f;
        }
    }
    physicsCount = 0;
    for (AiVehiclePhysics& v : physics) {
        v = AiVehiclePhysics{};
    }
}

bool AiConfig::Read(const char* text) {
    // Comes before the text is examined, so even a null text or one without the root element
    // leaves the traffic part at its defaults.
    ResetTraffic();
    CXmlDoc doc;
    if (!text || !doc.SetDoc(text) || !doc.FindElement("AICONFIG")) {
        return false;
    }
    // Taken after the reset: a refused file puts back the default traffic and the previous values
    // of everything else, not the traffic held before the call.
    const AiConfig before = *this;
    // The counter outlives a call on its thread, so it has to start from zero for each text.
    t_nonFiniteNumbers = 0;
    doc.IntoElement();
    // The sections are searched in the order Write produces them. Each is optional, but one placed
    // earlier than its turn is passed over by the forward search.
    if (doc.FindElement("VEHICLE_REPARTITION")) {
        ReadRepartition(doc, *this);
    }
    if (doc.FindElement("VEHICLE_PHYSICS")) {
        ReadTrainerAverages(doc, *this);
        ReadPhysics(doc, *this);
    }
    if (doc.FindElement("SPEED_DISTRIB")) {
        ReadDistribution(doc, speedDistribution);
    }
    if (doc.FindElement("SECDIST_DISTRIB")) {
        ReadDistribution(doc, securityDistribution);
    }
    if (doc.FindElement("HARDCODED_ZONES")) {
        ReadHardcodedZones(doc, *this);
    }
    if (doc.FindElement("Pedestrians")) {
        ReadPedestrians(doc, pedestrians);
    }
    InGroup(doc, "OppAndCop", [&] {
        InGroup(doc, "PathOptimizerParams", [&] { ReadKeys(doc, kPathOptKeys, &pathOpt); });
        InGroup(doc, "PoliceParams", [&] { ReadKeys(doc, kPoliceKeys, &police); });
        InGroup(doc, "Infringement", [&] { ReadKeys(doc, kInfringementKeys, &police); });
        InGroup(doc, "Opponents", [&] { ReadKeys(doc, kOpponentKeys, this); });
    });
    // When locked, the counts already in the record take precedence over the file.
    if (!policeCountsLocked) {
        ReadPoliceCount(text, "PoliceMaxCount", PoliceMaxCount);
        ReadPoliceCount(text, "PoliceDamMaxCount", PoliceDamMaxCount);
    }
    // One bad number is enough to refuse the text. The test waits until the end because the
    // readers have been storing straight into this record, and the copy undoes all of it at once.
    if (t_nonFiniteNumbers > 0) {
        QV_LOG_ERR(g_gameLibrary, "AIConfig: %d numbers are not finite, the file is refused", t_nonFiniteNumbers);
        *this = before;
        return false;
    }
    return true;
}

// Returns the length without the terminator, or 0 when the buffer is null or too small; in that
// case nothing is written to it.
size_t AiConfig::Write(char* buffer, size_t capacity) const {
    CXmlDoc doc;
    doc.SetDoc(kXmlDocDeclaration);
    char text[64];
    doc.AddElement("AICONFIG");
    Writer w(doc);
    w.Attribute("version", FormatInt(text, sizeof text, kAiConfigVersion));

    w.Enter("VEHICLE_REPARTITION");
    w.Attribute("nb_zones", FormatInt(text, sizeof text, nbZones));
    for (int32_t z = 0; z < nbZones && z < kAiZoneCount; ++z) {
        w.Enter("ZONE");
        w.Attribute("nb_traffic_per_lane_kilometer", Format(text, sizeof text, "%.2f", zones[z].trafficPerLaneKm));
        // Unused slots are written too, so every vehicle returns to the slot it came from.
        for (const AiZoneVehicle& v : zones[z].vehicles) {
            w.Enter("VEHICLE");
            w.Attribute("database_id", FormatInt(text, sizeof text, v.databaseId));
            w.Attribute("frequency", Format(text, sizeof text, "%.3f", v.frequency));
            w.Leave();
        }
        w.Leave();
    }
    w.Leave();

    w.Enter("VEHICLE_PHYSICS");
    bool averages = false;
    for (float a : trainerAverages) {
        // One average other than 0 causes all four to be written; when all are 0 the attributes
        // are left out.
        averages = averages || a != 0.0f;
    }
    for (int32_t i = 0; averages && i < 4; ++i) {
        w.Attribute(kAiTrainerAverageKeys[i], Format(text, sizeof text, "%.3f", trainerAverages[i]));
    }
    for (int32_t i = 0; i < physicsCount && i < kAiPhysicsVehicleCapacity; ++i) {
        const AiVehiclePhysics& v = physics[i];
        w.Enter("VEHICLE");
        w.Attribute("database_id", FormatInt(text, sizeof text, v.databaseId));
        if (v.logMaxSpeed > 0.0f) {
            w.Attribute("log_max_speed", Format(text, sizeof text, "%.1f", v.logMaxSpeed));
        }
        w.Attribute("braking_dist_c1", Format(text, sizeof text, "%.3f", v.brakingDistC1));
        w.Attribute("braking_dist_c2", Format(text, sizeof text, "%.3f", v.brakingDistC2));
        // A coefficient that came from friction_lat is written in its computed form. No
        // friction_lat is written, so nothing overrides it on the next read.
        w.Attribute("turning_speed_c1", Format(text, sizeof text, "%.3f", v.turningSpeedC1));
        w.Attribute("turning_speed_c2", Format(text, sizeof text, "%.3f", v.turningSpeedC2));
        w.Attribute("handling_mark", Format(text, sizeof text, "%.3f", v.handlingMark));
        w.Leave();
    }
    w.Leave();

    const char* distributionNames[2] = {"SPEED_DISTRIB", "SECDIST_DISTRIB"};
    const AiDistribution* distributions[2] = {&speedDistribution, &securityDistribution};
    for (int32_t d = 0; d < 2; ++d) {
        w.Enter(distributionNames[d]);
        for (int32_t i = 0; i < distributions[d]->count && i < kAiDistributionPoints; ++i) {
            w.Enter("POINT");
            w.Attribute("val", Format(text, sizeof text, "%.2f", distributions[d]->points[i].val));
            w.Attribute("freq", Format(text, sizeof text, "%.2f", distributions[d]->points[i].freq));
            w.Leave();
        }
        w.Leave();
    }

    w.Enter("HARDCODED_ZONES");
    for (int32_t i = 0; i < hardcodedZoneCount && i < kAiHardcodedZoneCapacity; ++i) {
        const AiHardcodedZone& z = hardcodedZones[i];
        w.Enter("HZONE");
        // Reverses the reader's subtraction of '0', one character per digit, which keeps the
        // sector at the four characters the reader insists on.
        std::snprintf(text, sizeof text, "%c%c%c%c", '0' + z.digits[0], '0' + z.digits[1], '0' + z.digits[2],
                      '0' + z.digits[3]);
        w.Attribute("sector", text);
        std::snprintf(text, sizeof text, "%c", '0' + z.zone);
        w.Attribute("zone", text);
        w.Leave();
    }
    w.Leave();

    // In the reader's order, so that every value comes back.
    w.Enter("Pedestrians");
    w.Value("Max2Display", FormatInt(text, sizeof text, pedestrians.Max2Display));
    w.Value("MinSpeed", Format(text, sizeof text, "%.2f", pedestrians.MinSpeed));
    w.Value("MaxSpeed", Format(text, sizeof text, "%.2f", pedestrians.MaxSpeed));
    w.Value("CollideSphereRadius", Format(text, sizeof text, "%.3f", pedestrians.CollideSphereRadius));
    w.Value("CollideSphereDetectionRadius", Format(text, sizeof text, "%.3f", pedestrians.CollideSphereDetectionRadius));
    w.Value("MaxLength2Player", Format(text, sizeof text, "%.2f", pedestrians.MaxLength2Player));
    w.Leave();

    w.Enter("OppAndCop");
    w.Enter("PathOptimizerParams");
    WriteKeys(w, kPathOptKeys, &pathOpt);
    w.Leave();
    w.Enter("PoliceParams");
    WriteKeys(w, kPoliceKeys, &police);
    w.Leave();
    w.Enter("Infringement");
    WriteKeys(w, kInfringementKeys, &police);
    w.Leave();
    w.Enter("Opponents");
    WriteKeys(w, kOpponentKeys, this);
    w.Leave();
    w.Leave();

    const char* out = doc.GetDoc();
    const size_t length = std::strlen(out);
    // The extra byte is for the terminator: a text of 100 characters needs a capacity of 101.
    if (!buffer || length + 1 > capacity) {
        return 0;
    }
    std::memcpy(buffer, out, length + 1);
    return length;
}

// Gives 0 both for a zone outside the table and for a vehicle the zone does not list. The limit is
// the size of the array, not nbZones. If an id is listed twice, the first slot decides.
float AiConfig::GetZoneFrequency(int32_t zone, int32_t databaseId) const {
    if (zone < 0 || zone >= kAiZoneCount) {
        return 0.0f;
    }
    for (const AiZoneVehicle& v : zones[zone].vehicles) {
        if (v.databaseId == databaseId) {
            return v.frequency;
        }
    }
    return 0.0f;
}

void AiConfig::ApplyForcedModels(int32_t (*findTrafficModel)(const char* name, int32_t variant)) {
    // Without forced models the frequencies from the file stay in force.
    if (forcedCarModelCount <= 0) {
        return;
    }
    // All frequencies are cleared before any is raised, so only forced models keep a share. The
    // values from the file are overwritten and come back only with another Read.
    for (AiTrafficZone& zone : zones) {
        for (AiZoneVehicle& v : zone.vehicles) {
            v.frequency = 0.0f;
        }
    }
    for (int32_t i = 0; i < forcedCarModelCount && i < kAiForcedCarModelCapacity; ++i) {
        char model[kAiCarModelNameSize];
        std::snprintf(model, sizeof model, "%s", forcedCarModels[i]);
        const size_t length = std::strlen(model);
        if (length == 0) {
            continue;
        }
        // The last character of the name is the variant, passed as its character code: "van2" is
        // looked up as "van" with variant 50, not 2. The cast to unsigned char keeps codes above
        // 127 positive.
        const int32_t variant = static_cast<unsigned char>(model[length - 1]);
        model[length - 1] = '\0';
        const int32_t id = findTrafficModel ? findTrafficModel(model, variant) : -1;
        for (AiTrafficZone& zone : zones) {
            for (AiZoneVehicle& v : zone.vehicles) {
                // Slots are only switched on, not added: a forced model that no zone lists has no
                // effect, while one listed in several zones is raised in each.
                if (v.databaseId == id) {
                    v.frequency = 1.0f;
                }
            }
        }
    }
}

int32_t AiFindForcedCarModel(const AiConfig& config, const char* name) {
    // The null test sits in the loop condition, so a null name falls through to -1. The comparison
    // covers the full stored name, including the variant character that ApplyForcedModels splits
    // off.
    for (int32_t i = 0; name && i < config.forcedCarModelCount && i < kAiForcedCarModelCapacity; ++i) {
        if (std::strcmp(config.forcedCarModels[i], name) == 0) {
            return i;
        }
    }
    return -1;
}

float AiSampleDistribution(const AiDistribution& distribution, float unit) {
    // Makes the build fail if the configuration could ever hold more points than the curve has
    // room for, since the copy below relies on the smaller limit.
    static_assert(kAiDistributionPoints <= kDensityCurveMaxPoints);
    CDensityCurve curve;
    curve.lower = distribution.minimum;
    curve.upper = distribution.maximum;
    // The count is brought between 0 and the array size before it bounds the copy. The curve is
    // rebuilt on each call, so a change to the distribution shows in the next sample.
    curve.count = distribution.count < 0 ? 0 : (distribution.count > kAiDistributionPoints ? kAiDistributionPoints : distribution.count);
    for (int32_t i = 0; i < curve.count; ++i) {
        curve.points[i] = {distribution.points[i].val, distribution.points[i].freq};
    }
    return qvMathSampleDistribution(curve, unit);
}
