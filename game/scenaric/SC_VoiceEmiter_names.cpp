// The voice emitter's names: a line's voice name for the current passenger, and the rewrite of the
// avatar's lines for its sex and the arrest variants.

#include <cstdio>
#include <cstring>

#include "avatar/AvatarConfiguration.h"
#include "qvMath/CRandom.h"
#include "scenaric/SCAvatarBase.h"
#include "scenaric/SC_VoiceEmiter.h"

namespace {

constexpr int32_t kKindShopGirl = 16;
constexpr int32_t kKindHitchHiker = 17;
constexpr int32_t kKindTransporter = 18;
constexpr int32_t kKindConvoy = 19;
// A line kept word for word for kinds 18 and 19, whatever the variant.
constexpr const char* kConvoyKeptLine = "V_M_CarEscort_CarRental_004";
constexpr const char* kAvatarWord = "Avatar";
constexpr const char* kArrestLine = "_Avatar_Arrest";

// The prefix a passenger's lines take before their tail; null when the line keeps its own name.
struct VoiceSet {
    int32_t kind;
    uint32_t variant;
    const char* prefix;  // null: the line itself
    bool whole;          // the prefix is the whole name
};

// Searched by kind and variant together, each pair appearing once. A null prefix keeps the line; a
// pair that is not listed falls through to the bare tail.
constexpr VoiceSet kVoiceSets[] = {
    {kKindShopGirl, 0, nullptr, false},
    {kKindShopGirl, 1, "V_F_Shopping_Trucker_", false},
    {kKindShopGirl, 2, "V_F_Shopping_Seductive_", false},
    {kKindShopGirl, 3, "V_F_Shopping_Stuckup_", false},
    {kKindShopGirl, 4, "V_F_Shopping_Foreign_", false},
    {kKindShopGirl, 5, "V_F_Shopping_Hurry_", false},
    {kKindHitchHiker, 0, nullptr, false},
    {kKindHitchHiker, 1, "V_M_HitchHiker_Idiot_", false},
    {kKindHitchHiker, 2, "V_M_HitchHiker_Hippy_", false},
    {kKindTransporter, 0, "V_M_Errands_Character1_", false},
    {kKindTransporter, 1, "V_M_Errands_Character2_", false},
    {kKindTransporter, 2, "V_M_Errands_Character3_", false},
    {kKindConvoy, 0, "V_M_CarEscort_CarDealer_001", true},
    {kKindConvoy, 1, "V_M_CarEscort_CarRental_002", true},
};

// Relies on the four kinds being consecutive, 16 to 19.
bool IsPassengerKind(int32_t kind) { return kind >= kKindShopGirl && kind <= kKindConvoy; }

// The text after the last underscore; a name without one is its own tail.
const char* Tail(const char* line) {
    const char* underscore = strrchr(line, '_');
    return underscore != nullptr ? underscore + 1 : line;
}

bool Write(char* out, size_t size, const char* first, const char* second) {
    const int length = snprintf(out, size, "%s%s", first, second);
    // The length is the one the full text needs, so a cut name gives false even though out then
    // holds its beginning.
    return length >= 0 && static_cast<size_t>(length) < size;
}

}  // namespace

bool SC_VoiceEmiter::PassengerVoiceName(const char* line, const SCVoicePassenger& passenger, char* out,
                                        size_t size) {
    if (line == nullptr || out == nullptr || size == 0) {
        return false;
    }
    // Tested before the table, whose convoy rows would otherwise replace this line with a fixed
    // name.
    const bool keptConvoyLine = (passenger.kind == kKindTransporter || passenger.kind == kKindConvoy) &&
                                strcmp(line, kConvoyKeptLine) == 0;
    if (!IsPassengerKind(passenger.kind) || keptConvoyLine) {
        return Write(out, size, line, "");
    }
    for (const VoiceSet& set : kVoiceSets) {
        if (set.kind != passenger.kind || set.variant != passenger.variant) {
            continue;
        }
        if (set.prefix == nullptr) {
            return Write(out, size, line, "");
        }
        // For kind 18 and variant 1, a line ending in "_007" becomes "V_M_Errands_Character2_007".
        // A whole prefix drops the tail, so each line of that convoy variant gives the same name.
        return Write(out, size, set.prefix, set.whole ? "" : Tail(line));
    }
    // A passenger kind with an unlisted variant gets the tail alone: hitch-hiker variant 3 turns a
    // line ending in "_012" into "012".
    return Write(out, size, Tail(line), "");
}

bool SC_VoiceEmiter::RewriteAvatarLine(char* line, SCObject* avatar, CRandom& random) {
    char* first = line != nullptr ? strchr(line, '_') : nullptr;
    char* second = first != nullptr ? strchr(first + 1, '_') : nullptr;
    // The third word starts after the second underscore and is compared by its beginning only, so
    // "AvatarX" would match as well. The avatar's null check stands before the call on it.
    if (second == nullptr || strncmp(second + 1, kAvatarWord, strlen(kAvatarWord)) != 0 || avatar == nullptr ||
        avatar->CanActivate() != 1) {
        return false;
    }
    auto* figure = dynamic_cast<SCAvatarBase*>(avatar);
    if (figure == nullptr || first[1] == '\0') {
        return false;
    }
    AvatarConfiguration look;
    figure->BuildConfiguration(look);
    // Overwrites a single character, so the line keeps its length and fits its buffer.
    first[1] = look.GetBodyID() != 0 ? 'F' : 'M';
    // The comparison starts two characters after the first underscore, so it matches only when the
    // second word is a single letter.
    if (strncmp(first + 2, kArrestLine, strlen(kArrestLine)) == 0) {
        char* last = strrchr(line, '_');
        // Three characters must follow the underscore, or the digit would land on the terminator
        // or beyond it.
        if (strlen(last + 1) >= 3) {
            // With a draw of 5, "V_M_Avatar_Arrest_001" ends in "_005"; the two characters before
            // the digit stay.
            last[3] = static_cast<char>('0' + random.GetInt(1, 8));
        }
    }
    return true;
}
