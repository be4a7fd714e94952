#pragma once
// The encoder of the passenger missions' records of the extra-challenge bank ('SHOG', 'HIHI', 'TRAN',
// 'CVOY'), after the entity's own fields: the radius, the zone and place blocks (40 bytes each; the place
// block begins with the passenger's rotation quaternion and position), the trigger's key, the character
// variant and the style, then the fields of the kind (see ExtraChallengeSpec). Texts are zero-terminated
// and padded to 4 bytes.

#include <cstdint>
#include <string>

#include "scenaricbankwriter/ScenaricBankWriter.h"

struct ExtraChallengeSpec {
    uint32_t typeCode = 0;  // 'SHOG', 'HIHI', 'TRAN' or 'CVOY'
    float radius = 0.0f;
    float placeQuat[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float placePosition[3] = {0.0f, 0.0f, 0.0f};
    uint64_t triggerKey = 0;
    uint32_t variant = 0;
    std::string style;
    std::string passengerName;
    std::string secondStyle;               // 'TRAN' and 'CVOY'
    uint32_t seatWish = 1;                 // 'SHOG'
    uint32_t values[8] = {};               // the kind's other values, in stream order
    uint32_t requirementKind = 0;          // not for 'CVOY'
    uint32_t requirementValue = 0;
    std::string requirementText;           // kind 2: a brand's name
    uint64_t destinationKey = 0;           // not for 'CVOY'
};

ByteBuffer EncodeExtraChallenge(const ExtraChallengeSpec& spec, uint32_t version);
