/*
 * Reads passenger missions out of their bank elements, hands the same data on to instances and
 * maps type codes to mission kinds. The type code steers it all: Kind works it out from the header
 * at each call, and LoadKind uses it to pick the layout that follows the common fields. Load takes
 * the stream strictly in order and ends by building the place matrix, which LoadPhysics builds
 * again from the same bytes. Texts and data blocks are kept as pointers that a template and its
 * copies share, so the data they point at must outlive both.
 */
#include "scenaric/ExtraChallenge.h"

#include "frame/GGameLibrary.h"
#include "qvMath/qvMathMatrix.h"
#include "qvMath/qvMathQuat.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysLog.h"
#include "scenaric/SCBankReader.h"
#include "scenaric/SCTypeCode.h"

namespace {

constexpr uint32_t kShopGirl = SCTypeCode("SHOG");
constexpr uint32_t kHitchHiker = SCTypeCode("HIHI");
constexpr uint32_t kTransporter = SCTypeCode("TRAN");
constexpr uint32_t kConvoy = SCTypeCode("CVOY");
constexpr uint32_t kMarkerType = SCTypeCode("MPTS");

// On failure `out` keeps its old value, so a text field the element ends before stays the empty
// string it was declared with.
bool ReadText(SCBankReader& reader, const char*& out) {
    const char* text = reader.TakeText();
    if (!text) {
        return false;
    }
    out = text;
    return true;
}

// Stops at the first value that cannot be read; the ones before it are already stored.
bool ReadValues(SCBankReader& reader, uint32_t* out, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        if (!reader.ReadU32(out[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

int32_t PassengerMissionKindOfCode(uint32_t typeCode) {
    switch (typeCode) {
    case kShopGirl: return kPassengerKindShopGirl;
    case kHitchHiker: return kPassengerKindHitchHiker;
    case kTransporter: return kPassengerKindTransporter;
    case kConvoy: return kPassengerKindConvoy;
    default: return kPassengerKindNone;
    }
}

int32_t GetPassengerMissionKind(const Entity* entity) {
    return entity ? PassengerMissionKindOfCode(entity->GetTypeCode()) : kPassengerKindNone;
}

const char* ExtraChallenge::GetTypeName() {
    switch (Kind()) {
    case kPassengerKindShopGirl: return "ShoppingGirl";
    case kPassengerKindHitchHiker: return "HitchHiker";
    case kPassengerKindTransporter: return "Transporter";
    case kPassengerKindConvoy: return "Convoy";
    default: return "ExtraChallenge";
    }
}

bool ExtraChallenge::Load(SCBankReader& reader) {
    // The && chain is the stream order: each read moves the reader on, so swapping two terms would
    // misread what follows. LoadKind must come last, both for its position in the stream and
    // because a convoy overrides the radius read here.
    const bool loaded = Entity::Load(reader) && reader.ReadFloat(radius) &&
                        (zoneData = reader.Take(kExtraChallengeBlockSize)) != nullptr &&
                        (placeData = reader.Take(kExtraChallengeBlockSize)) != nullptr &&
                        reader.ReadU64(triggerKey) && reader.ReadU32(variant) && ReadText(reader, style) &&
                        LoadKind(reader);
    QV_GUARD_RET(g_gameLibrary, loaded, false, "ExtraChallenge %s: the element ends before its mission's fields",
                 name ? name : "");
    PlaceFromData();
    return true;
}

// Fills either the text or the number, by kind; the other field keeps its default, so readers must
// test requirementKind first.
bool ExtraChallenge::LoadRequirement(SCBankReader& reader) {
    if (!reader.ReadU32(requirementKind)) {
        return false;
    }
    if (requirementKind == kRequirementKindBrand) {
        return ReadText(reader, requirementText);
    }
    return reader.ReadU32(requirementValue);
}

// A hitch-hiker fills values[0], then values[1] and values[2] after the name; a convoy fills
// values[0], then values[1] to values[7], which takes up the whole array. A code of no mission
// kind reads nothing more and succeeds.
bool ExtraChallenge::LoadKind(SCBankReader& reader) {
    switch (Kind()) {
    case kPassengerKindShopGirl:
        return reader.ReadU32(values[0]) && ReadText(reader, passengerName) && reader.ReadU32(seatWish) &&
               LoadRequirement(reader) && reader.ReadU64(destinationKey);
    case kPassengerKindHitchHiker:
        return reader.ReadU32(values[0]) && ReadText(reader, passengerName) && ReadValues(reader, values + 1, 2) &&
               LoadRequirement(reader) && reader.ReadU64(destinationKey);
    case kPassengerKindTransporter:
        return ReadText(reader, passengerName) && ReadValues(reader, values, 2) && ReadText(reader, secondStyle) &&
               LoadRequirement(reader) && reader.ReadU64(destinationKey);
    case kPassengerKindConvoy:
        if (!(reader.ReadU32(values[0]) && ReadText(reader, passengerName) &&
              ReadValues(reader, values + 1, kConvoyValues) && ReadText(reader, secondStyle))) {
            return false;
        }
        radius = 0.0f;  // a convoy has no detection radius of its own
        return true;
    default: return true;
    }
}

void ExtraChallenge::PlaceFromData() {
    if (!placeData) {
        return;
    }
    // The seven floats take bytes 0 to 27 of the 40-byte block. The position goes in after the
    // rotation has been written to the matrix.
    const qvMathQuat q(qvSysReadLEFloat(placeData, 0), qvSysReadLEFloat(placeData, 4), qvSysReadLEFloat(placeData, 8),
                       qvSysReadLEFloat(placeData, 12));
    qvMathQuatToMatrix(q, place);
    place.row[3] = qvMathVec(qvSysReadLEFloat(placeData, 16), qvSysReadLEFloat(placeData, 20),
                             qvSysReadLEFloat(placeData, 24), 1.0f);
}

void ExtraChallenge::LoadPhysics() {
    Entity::LoadPhysics();
    PlaceFromData();
}

void ExtraChallenge::CopyTo(MngActor* manager, Entity* instance) {
    Entity::CopyTo(manager, instance);
    // The cast relies on the instance having the template's type code, as Entity::CopyTo asks; a
    // field added to the class must be added to this list too.
    auto* copy = static_cast<ExtraChallenge*>(instance);
    copy->missionIndex = missionIndex;
    copy->radius = radius;
    copy->zoneData = zoneData;
    copy->placeData = placeData;
    copy->place = place;
    copy->triggerKey = triggerKey;
    copy->variant = variant;
    copy->style = style;
    copy->secondStyle = secondStyle;
    copy->passengerName = passengerName;
    copy->requirementKind = requirementKind;
    copy->requirementValue = requirementValue;
    copy->requirementText = requirementText;
    copy->destinationKey = destinationKey;
    copy->seatWish = seatWish;
    for (int32_t i = 0; i < kExtraChallengeValues; ++i) {
        copy->values[i] = values[i];
    }
}

// The type code fills the first four header bytes and the rest stay zero. Since `header` points
// into the object itself, a member-wise copy would refer to the other marker's bytes, which is why
// copying is deleted.
SCMissionMarker::SCMissionMarker() {
    qvSysWriteLE32(ownHeader, kMarkerType);
    header = ownHeader;
}
