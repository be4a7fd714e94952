// The personality table's file and the driver profiles drawn from it.

#include "ai/AiBotPers.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/GGameLibrary.h"
#include "qvMath/CRandom.h"
#include "qvSys/qvSysStoredFloat.h"
#include "qvXMB/qvXmlParser.h"

namespace {

// Moves a table of personality records to and from XML text, and draws a driver's factors from one
// chosen record. Two key lists tie each attribute name to a kind and a byte offset, so ReadRecord
// and Write loop over keys instead of naming every member. A record is addressed by difficulty,
// personality and condition, and the same three numbers form its element name.
// CAiDriverProfile::Apply copies a record out of the table and Draw turns its ranges into factors,
// using a seed that the caller owns.
enum class PersKind { Float, Int, Bool };
// The kind must agree with the member's real type, since FieldOf reinterprets the bytes at the
// offset without checking.
struct PersKey {
    const char* name;
    PersKind kind;
    size_t offset;
};

// The member's own name becomes the attribute name, so renaming a member in the record also
// changes the file format.
#define PERS_KEY(field, kind) PersKey{#field, PersKind::kind, offsetof(AiBotPersRecord, field)}

// The reading order.
const PersKey kReadKeys[] = {
    PERS_KEY(respect_way, Bool),
    PERS_KEY(keep_one_lane, Bool),
    PERS_KEY(braking_distance_factor_min, Float),
    PERS_KEY(braking_distance_factor_max, Float),
    PERS_KEY(braking_distance_factor_deadzone, Float),
    PERS_KEY(road_width_factor_min, Float),
    PERS_KEY(road_width_factor_max, Float),
    PERS_KEY(road_width_factor_deadzone, Float),
    PERS_KEY(respect_road_sign, Bool),
    PERS_KEY(curve_speed_factor_min, Float),
    PERS_KEY(curve_speed_factor_max, Float),
    PERS_KEY(curve_speed_factor_deadzone, Float),
    PERS_KEY(avoid_collision, Bool),
    PERS_KEY(taunt, Bool),
    PERS_KEY(chase_distance_min, Float),
    PERS_KEY(chase_distance_max, Float),
    PERS_KEY(avoid_jump_factor_min, Float),
    PERS_KEY(avoid_jump_factor_max, Float),
    PERS_KEY(avoid_jump_factor_deadzone, Float),
    PERS_KEY(prefer_linear_path, Bool),
    PERS_KEY(bet_level, Float),
    PERS_KEY(roaring_level_min, Float),
    PERS_KEY(roaring_level_max, Float),
    PERS_KEY(steering_security_factor_min, Float),
    PERS_KEY(steering_security_factor_max, Float),
    PERS_KEY(steering_security_factor_deadzone, Float),
    PERS_KEY(rpm_to_change_gear_index, Int),
    PERS_KEY(traction_control_factor_min, Float),
    PERS_KEY(traction_control_factor_max, Float),
    PERS_KEY(front_abs_factor_min, Float),
    PERS_KEY(front_abs_factor_max, Float),
    PERS_KEY(rear_abs_factor_min, Float),
    PERS_KEY(rear_abs_factor_max, Float),
    PERS_KEY(wait_for_player, Bool),
    PERS_KEY(block_player, Bool),
    PERS_KEY(path_opt_level, Int),
    PERS_KEY(max_accel, Float),
};

// The writing order.
const PersKey kWriteKeys[] = {
    PERS_KEY(avoid_collision, Bool),
    PERS_KEY(avoid_jump_factor_min, Float),
    PERS_KEY(avoid_jump_factor_max, Float),
    PERS_KEY(avoid_jump_factor_deadzone, Float),
    PERS_KEY(bet_level, Float),
    PERS_KEY(block_player, Bool),
    PERS_KEY(braking_distance_factor_min, Float),
    PERS_KEY(braking_distance_factor_max, Float),
    PERS_KEY(braking_distance_factor_deadzone, Float),
    PERS_KEY(chase_distance_min, Float),
    PERS_KEY(chase_distance_max, Float),
    PERS_KEY(curve_speed_factor_min, Float),
    PERS_KEY(curve_speed_factor_max, Float),
    PERS_KEY(curve_speed_factor_deadzone, Float),
    PERS_KEY(front_abs_factor_min, Float),
    PERS_KEY(front_abs_factor_max, Float),
    PERS_KEY(rear_abs_factor_min, Float),
    PERS_KEY(rear_abs_factor_max, Float),
    PERS_KEY(keep_one_lane, Bool),
    PERS_KEY(path_opt_level, Int),
    PERS_KEY(prefer_linear_path, Bool),
    PERS_KEY(respect_road_sign, Bool),
    PERS_KEY(respect_way, Bool),
    PERS_KEY(road_width_factor_min, Float),
    PERS_KEY(road_width_factor_max, Float),
    PERS_KEY(road_width_factor_deadzone, Float),
    PERS_KEY(roaring_level_min, Float),
    PERS_KEY(roaring_level_max, Float),
    PERS_KEY(rpm_to_change_gear_index, Int),
    PERS_KEY(steering_security_factor_min, Float),
    PERS_KEY(steering_security_factor_max, Float),
    PERS_KEY(steering_security_factor_deadzone, Float),
    PERS_KEY(taunt, Bool),
    PERS_KEY(traction_control_factor_min, Float),
    PERS_KEY(traction_control_factor_max, Float),
    PERS_KEY(wait_for_player, Bool),
    PERS_KEY(max_accel, Float),
};

#undef PERS_KEY

// Catches a key added to only one of the lists. It compares counts, so a repeated key or a wrong
// kind still gets through.
static_assert(sizeof(kReadKeys) / sizeof(kReadKeys[0]) == 37 && sizeof(kWriteKeys) / sizeof(kWriteKeys[0]) == 37);

// T has to be the member's type: float for Float, int32_t for Int, bool for Bool.
template <typename T>
T& FieldOf(AiBotPersRecord& record, const PersKey& key) {
    return *reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(&record) + key.offset);
}

template <typename T>
const T& FieldOf(const AiBotPersRecord& record, const PersKey& key) {
    return *reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(&record) + key.offset);
}

// False (logged) when a number of the record is not finite.
bool ReadRecord(const CXmlDoc& doc, AiBotPersRecord& record) {
    bool finite = true;
    for (const PersKey& key : kReadKeys) {
        const CXmlString text = doc.GetAttribute(key.name);
        switch (key.kind) {
            case PersKind::Float:
                // Empty text means 1.0, while text that does not start with a number becomes 0
                // through strtod. The value goes into the record before it is checked, so undoing
                // a bad one is left to Read.
                FieldOf<float>(record, key) = text.IsEmpty() ? 1.0f : static_cast<float>(std::strtod(text.Get(), nullptr));
                // The check stands to the left of && so that it still runs for later keys after
                // one has failed.
                finite = qvSysStoredFloatOk(g_gameLibrary, "AIBotPers", key.name, FieldOf<float>(record, key)) && finite;
                break;
            case PersKind::Int: {
                const long value = std::strtol(text.Get(), nullptr, 10);
                // Empty text gives 1. Larger numbers are clamped before the cast, so 3000000000 is
                // stored as 2147483647 even where long has 64 bits.
                FieldOf<int32_t>(record, key) =
                    text.IsEmpty() ? 1 : static_cast<int32_t>(value > INT32_MAX ? INT32_MAX : (value < INT32_MIN ? INT32_MIN : value));
                break;
            }
            case PersKind::Bool:
                // Only the exact words count. Other text, such as "1" or "True", matches neither
                // branch and leaves the field with the value it had before the read.
                if (text.IsEmpty() || std::strcmp(text.Get(), "false") == 0) {
                    FieldOf<bool>(record, key) = false;
                } else if (std::strcmp(text.Get(), "true") == 0) {
                    FieldOf<bool>(record, key) = true;
                }
                break;
        }
    }
    return finite;
}

// A draw between the record's minimum and maximum, kept out of the deadzone around 1.0.
float DrawFactor(uint32_t& seed, float min, float max, float deadzone, bool hasDeadzone) {
    const float value = min + CRandom::GetUnit(seed) * (max - min);
    if (!hasDeadzone) {
        return value;
    }
    // Values on either side of 1.0 are pushed away from it, and exactly 1.0 goes down. With a
    // range of 0.8 to 1.4 and a deadzone of 0.1, a draw of 0.95 becomes 0.9 and a draw of 1.04
    // becomes 1.1.
    if (value <= 1.0f) {
        return value < min ? min : (value > 1.0f - deadzone ? 1.0f - deadzone : value);
    }
    return value < 1.0f + deadzone ? 1.0f + deadzone : (value > max ? max : value);
}

}  // namespace

// Returns null when an index is out of range. Otherwise the pointer leads into this table, so its
// contents change with the next Read or Reset and it must not outlive the table.
const AiBotPersRecord* AiBotPers::Get(int32_t difficulty, int32_t personality, int32_t condition) const {
    if (difficulty < 0 || difficulty >= kAiDifficultyCount || personality < 0 || personality >= kAiPersonalityCount ||
        condition < 0 || condition >= kAiConditionCount) {
        return nullptr;
    }
    return &records[Index(difficulty, personality, condition)];
}

void AiBotPers::Reset() {
    for (AiBotPersRecord& record : records) {
        record = AiBotPersRecord{};
    }
}

// Returns false with the table unchanged when the text is null, does not parse or has no AIBOTPERS
// element. A record missing from the text is no failure: its slot keeps the old values and the
// result can still be true.
bool AiBotPers::Read(const char* text) {
    CXmlDoc doc;
    if (!text || !doc.SetDoc(text) || !doc.FindElement("AIBOTPERS")) {
        return false;
    }
    // Records are overwritten in place as they are read, so a full copy is needed to undo the good
    // ones too when a later number turns out not to be finite.
    AiBotPers before = *this;
    bool finite = true;
    for (int32_t i = 0; i < kAiDifficultyCount; ++i) {
        for (int32_t j = 0; j < kAiPersonalityCount; ++j) {
            for (int32_t k = 0; k < kAiConditionCount; ++k) {
                // BotPers_0_0_0 takes 13 characters and a terminator, which leaves room for two
                // more digits across the three indices.
                char name[16];
                std::snprintf(name, sizeof name, "BotPers_%i_%i_%i", i, j, k);
                // Forward first; an element out of order is looked up again from the first one.
                if (!doc.FindChildElement(name)) {
                    doc.SetDoc(nullptr);
                    if (!doc.FindElement("AIBOTPERS") || !doc.FindChildElement(name)) {
                        doc.SetDoc(nullptr);
                        // Puts the cursor back on the root after a failed second search, so the
                        // next name is looked for among its children.
                        doc.FindElement("AIBOTPERS");
                        continue;
                    }
                }
                // The attributes are read from inside the child element. The matching OutOfElement
                // is what lets the next search continue among its siblings.
                doc.IntoElement();
                finite = ReadRecord(doc, records[Index(i, j, k)]) && finite;
                doc.OutOfElement();
            }
        }
    }
    if (!finite) {  // the table is kept as it was
        *this = before;
        return false;
    }
    return true;
}

// Writes every slot, whether or not it was ever read. Floats keep three decimals, so 0.12345 comes
// back from Read as 0.123.
std::string AiBotPers::Write() const {
    std::string out = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n";
    // Shared by the tags and all values. The longest finite float needs 44 characters with its
    // sign and three decimals, so it fits.
    char text[64];
    std::snprintf(text, sizeof text, "<AIBOTPERS version=\"%d\">\r\n", kAiBotPersVersion);
    out += text;
    for (int32_t i = 0; i < kAiDifficultyCount; ++i) {
        for (int32_t j = 0; j < kAiPersonalityCount; ++j) {
            for (int32_t k = 0; k < kAiConditionCount; ++k) {
                const AiBotPersRecord& record = records[Index(i, j, k)];
                std::snprintf(text, sizeof text, "<BotPers_%i_%i_%i", i, j, k);
                out += text;
                for (const PersKey& key : kWriteKeys) {
                    switch (key.kind) {
                        case PersKind::Float:
                            std::snprintf(text, sizeof text, "%.3f", static_cast<double>(FieldOf<float>(record, key)));
                            break;
                        case PersKind::Int:
                            std::snprintf(text, sizeof text, "%i", FieldOf<int32_t>(record, key));
                            break;
                        case PersKind::Bool:
                            std::snprintf(text, sizeof text, "%s", FieldOf<bool>(record, key) ? "true" : "false");
                            break;
                    }
                    // Each attribute goes on a line of its own, and the tag opened above is closed
                    // only after the last key.
                    out += "\n\t\t";
                    out += key.name;
                    out += "=\"";
                    out += text;
                    out += "\"";
                }
                out += "/>\r\n";
            }
        }
    }
    out += "</AIBOTPERS>\r\n";
    return out;
}

void CAiDriverProfile::MakeEmpty() { *this = CAiDriverProfile{}; }

// Returns a tenth of the record's gear index, so 75 gives 7.5. For indices outside the table the
// profile is emptied, the seed is left alone and -1 is returned.
float CAiDriverProfile::Apply(const AiBotPers& table, uint32_t& seed, int32_t newDifficulty, int32_t newPersonality,
                              int32_t condition) {
    const AiBotPersRecord* chosen = table.Get(newDifficulty, newPersonality, condition);
    if (!chosen) {
        MakeEmpty();
        return -1.0f;
    }
    // A copy, not a pointer: the profile stays valid when the table is read again or reset, and
    // Draw can be repeated without the table.
    record = *chosen;
    Draw(seed);
    return static_cast<float>(record.rpm_to_change_gear_index) * 0.1f;
}

// All draws share the caller's seed and run in a fixed order. Moving, adding or removing one can
// change the factors drawn after it, even for the same starting seed.
void CAiDriverProfile::Draw(uint32_t& seed) {
    const AiBotPersRecord& r = record;
    factors[kFactorAvoidJump] =
        DrawFactor(seed, r.avoid_jump_factor_min, r.avoid_jump_factor_max, r.avoid_jump_factor_deadzone, true);
    factors[kFactorBrakingDistance] = DrawFactor(seed, r.braking_distance_factor_min, r.braking_distance_factor_max,
                                                 r.braking_distance_factor_deadzone, true);
    factors[kFactorCurveSpeed] =
        DrawFactor(seed, r.curve_speed_factor_min, r.curve_speed_factor_max, r.curve_speed_factor_deadzone, true);
    // With the last argument false the deadzone is ignored and the interpolated value is used as
    // it is, so this factor may land on or near 1.0.
    factors[kFactorFrontAbs] = DrawFactor(seed, r.front_abs_factor_min, r.front_abs_factor_max, 0.0f, false);
    factors[kFactorRearAbs] = DrawFactor(seed, r.rear_abs_factor_min, r.rear_abs_factor_max, 0.0f, false);
    factors[kFactorRoadWidth] =
        DrawFactor(seed, r.road_width_factor_min, r.road_width_factor_max, r.road_width_factor_deadzone, true);
    factors[kFactorSteeringSecurity] = DrawFactor(seed, r.steering_security_factor_min, r.steering_security_factor_max,
                                                  r.steering_security_factor_deadzone, true);
    factors[kFactorTractionControl] =
        DrawFactor(seed, r.traction_control_factor_min, r.traction_control_factor_max, 0.0f, false);
}

// Pulls magnitudes strictly between kAiInputLimit and 1 back to the limit and keeps the sign. Full
// input of 1 or more passes unchanged, as does everything when limited is false. A NaN fails each
// comparison and, when limited, comes out as the positive limit.
float AiLimitInput(float value, bool limited) {
    const float magnitude = value < 0.0f ? -value : value;
    if (!limited || magnitude <= kAiInputLimit || magnitude >= 1.0f) {
        return value;
    }
    return value < 0.0f ? -kAiInputLimit : kAiInputLimit;
}
