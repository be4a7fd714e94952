/*
 * Turns tyre descriptions into fixed-size little-endian records and packs them into a bank, one
 * entry per tyre. SampleTyres supplies ready descriptions made by Tyre, which scales one base set
 * of coefficients. BuildTyreBank serialises each in turn and leaves the final success or failure
 * to the bank writer.
 */
#include "vehicledatawriter/TyreRecordWriter.h"

#include <cstdio>
#include <cstring>

namespace {

void PutWord(ByteBuffer& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

void PutFloat(ByteBuffer& out, float v) {
    uint32_t bits;
    memcpy(&bits, &v, sizeof bits);
    PutWord(out, bits);
}

// A road tyre's coefficients scaled in grip; peaks rising gently with the load. At grip 1 the peak force
// is 1.25 times the load: a good road tyre on dry tarmac.
constexpr float kPeakForcePerKn = 1250.0f;

// Grip scales the peak force terms and stiffness the b[4] and a[3] terms; the slip limits and
// lateral loss keep the struct's defaults. A grip of 1.15 gives 1250 * 1.15 = 1437.5.
TyreRecordSpec Tyre(float grip, float stiffness, float loadRange, int32_t steps) {
    TyreRecordSpec t;
    const float b[11] = {1.65f, 0.0f, kPeakForcePerKn * grip, 0.0f, 229.0f * stiffness, 0.0f, 0.0f, 0.0f, -10.0f, 0.0f, 0.0f};
    const float a[15] = {1.799f, 0.0f, kPeakForcePerKn * grip, 4140.0f * stiffness, 6.026f, 0.0f, -0.3589f, 1.0f, 0.0f,
                         0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    memcpy(t.b, b, sizeof b);
    memcpy(t.a, a, sizeof a);
    t.peakTableCount = steps;
    t.peakTableLoadRange = loadRange;
    // All 32 entries are filled whatever steps says, angles from 4.0 to 7.1 and ratios from 0.1 to
    // 0.162, so steps should stay within 32.
    for (int i = 0; i < 32; ++i) {
        t.peakSlipAngle[i] = 4.0f + 0.1f * static_cast<float>(i);
        t.peakSlipRatio[i] = 0.1f + 0.002f * static_cast<float>(i);
    }
    return t;
}

}  // namespace

ByteBuffer SerialiseTyreRecord(const TyreRecordSpec& t) {
    ByteBuffer out;
    out.reserve(kTyreRecordBytes);
    for (float v : {t.maxSlipRatio, t.maxSlipAngle, t.slipRatioStartLooseLateral, t.maxLateralLoss}) {
        PutFloat(out, v);
    }
    // The write order is the record layout: 16 bytes of limits, 8 for count and range, 44 for b,
    // 60 for a and 256 for the two peak tables, 384 in all.
    PutWord(out, static_cast<uint32_t>(t.peakTableCount));
    PutFloat(out, t.peakTableLoadRange);
    for (float v : t.b) PutFloat(out, v);
    for (float v : t.a) PutFloat(out, v);
    for (float v : t.peakSlipAngle) PutFloat(out, v);
    for (float v : t.peakSlipRatio) PutFloat(out, v);
    return out;
}

bool BuildTyreBank(const std::vector<TyreRecordSpec>& tyres, ByteBuffer& out, std::string* error) {
    BankWriter bank;
    for (size_t i = 0; i < tyres.size(); ++i) {
        const ByteBuffer record = SerialiseTyreRecord(tyres[i]);
        char name[32];
        snprintf(name, sizeof name, "tyre%02zu", i);
        bank.Add(name, record.data(), record.size(), kTyreRecordBankKind, kTyreRecordBankType);
    }
    return bank.Build(out, error);
}

// A tyre's position here becomes its entry name in BuildTyreBank, so inserting one in the middle
// renames those after it.
std::vector<TyreRecordSpec> SampleTyres() {
    return {
        Tyre(1.0f, 1.0f, 16000.0f, 16),   // road car
        Tyre(1.15f, 1.2f, 16000.0f, 16),  // sports car
        Tyre(1.25f, 1.3f, 18000.0f, 16),  // wide sports
        Tyre(0.85f, 0.8f, 16000.0f, 8),   // off-road
        Tyre(1.1f, 1.4f, 6000.0f, 8),     // motorbike
        Tyre(0.9f, 0.7f, 60000.0f, 32),   // heavy vehicle
    };
}
