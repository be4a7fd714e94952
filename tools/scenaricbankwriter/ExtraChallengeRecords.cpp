/*
 * Encodes one extra-challenge record as a run of bytes. A common part comes first, namely the
 * entity fields, the radius, two fixed-size blocks, the trigger, the variant and the style; the
 * type code then selects the order of the remaining fields. No field carries a tag, so a reader
 * finds each by order alone and the appends must not be reordered.
 */
#include "scenaricbankwriter/ExtraChallengeRecords.h"

namespace {

constexpr uint32_t kBlockSize = 40;
constexpr uint32_t kRequirementBrand = 2;
constexpr int32_t kConvoyValues = 7;

// The kind goes first because it decides what follows: padded text for kind 2, a single word for
// any other.
void AppendRequirement(ByteBuffer& out, const ExtraChallengeSpec& spec) {
    AppendU32(out, spec.requirementKind);
    if (spec.requirementKind == kRequirementBrand) {
        AppendPaddedText(out, spec.requirementText);
    } else {
        AppendU32(out, spec.requirementValue);
    }
}

}  // namespace

ByteBuffer EncodeExtraChallenge(const ExtraChallengeSpec& spec, uint32_t version) {
    ByteBuffer out = EncodeEntityFields(version);
    AppendFloat(out, spec.radius);
    out.insert(out.end(), kBlockSize, 0);  // the zone block
    const size_t place = out.size();
    for (float q : spec.placeQuat) {
        AppendFloat(out, q);
    }
    for (float p : spec.placePosition) {
        AppendFloat(out, p);
    }
    // Four rotation and three position floats take 28 bytes, so 12 zeros complete the 40. The
    // count starts at this block, as the bytes before it vary with the version.
    out.insert(out.end(), kBlockSize - (out.size() - place), 0);
    AppendU64(out, spec.triggerKey);
    AppendU32(out, spec.variant);
    AppendPaddedText(out, spec.style);
    // An unlisted type code gets the common part and nothing more.
    switch (spec.typeCode) {
    case ScenaricTypeCode("SHOG"):
        AppendU32(out, spec.values[0]);
        AppendPaddedText(out, spec.passengerName);
        AppendU32(out, spec.seatWish);
        AppendRequirement(out, spec);
        AppendU64(out, spec.destinationKey);
        break;
    case ScenaricTypeCode("HIHI"):
        AppendU32(out, spec.values[0]);
        AppendPaddedText(out, spec.passengerName);
        AppendU32(out, spec.values[1]);
        AppendU32(out, spec.values[2]);
        AppendRequirement(out, spec);
        AppendU64(out, spec.destinationKey);
        break;
    case ScenaricTypeCode("TRAN"):
        AppendPaddedText(out, spec.passengerName);
        AppendU32(out, spec.values[0]);
        AppendU32(out, spec.values[1]);
        AppendPaddedText(out, spec.secondStyle);
        AppendRequirement(out, spec);
        AppendU64(out, spec.destinationKey);
        break;
    case ScenaricTypeCode("CVOY"):
        AppendU32(out, spec.values[0]);
        AppendPaddedText(out, spec.passengerName);
        // Slot 0 went out before the name; slots 1 to 7 follow it and use up the array of eight.
        for (int32_t i = 1; i <= kConvoyValues; ++i) {
            AppendU32(out, spec.values[i]);
        }
        AppendPaddedText(out, spec.secondStyle);
        break;
    default: break;
    }
    return out;
}
