// The tyre model: both magic-formula forces against values computed apart, the slips, the peak
// tables at and beyond their range, the combined-slip rule, and the stored record's decoding.

#include <gtest/gtest.h>

#include <cmath>
#include <cfloat>
#include <cstring>
#include <string>
#include <vector>

#include "../support/TestLog.h"
#include "qvPhysVehicle/qvPhysTyre.h"
#include "qvPhysVehicle/qvPhysVehicleLibrary.h"
#include "qvSys/qvSysBytes.h"
#include "vehicledatawriter/TyreRecordWriter.h"

namespace {

// Sets the two coefficient arrays and leaves the limits and peak tables at their defaults; tests
// of combined slip fill those in. The expected forces below belong to these exact coefficients, so
// changing one means computing them again.
qvPhysTyre ReferenceTyre() {
    qvPhysTyre t;
    const float b[11] = {1.65f, -21.3f, 1144.0f, 49.6f, 226.0f, 0.069f, -0.006f, 0.056f, 0.486f, 0.0013f, -0.0023f};
    const float a[15] = {1.3f, -22.1f, 1011.0f, 1078.0f, 1.82f, 0.208f, -0.354f, 0.707f, 0.028f, 0.0f, 0.0066f,
                         0.0f, 0.0f, 0.0f, 0.0f};
    memcpy(t.b, b, sizeof b);
    memcpy(t.a, a, sizeof a);
    return t;
}

TEST(TyreModel, ForcesMatchTheReferenceValues) {
    const qvPhysTyre t = ReferenceTyre();
    struct Long {
        float loadKN, slip, expected;
    };
    // Zero slip still gives a force, because b[9] and b[10] shift the curve: at 6 kN the shift is
    // 0.0013 * 6 - 0.0023 = 0.0055, and times the slope of about 2077 that makes 11.42. Slip is
    // passed as a fraction, while the formula works in percent.
    for (const Long& c : {Long{4.0f, 0.05f, 3824.3755f}, Long{4.0f, -0.1f, -4234.4316f}, Long{2.5f, 0.2f, 2615.5054f},
                          Long{6.0f, 0.0f, 11.421289f}}) {
        // The fixed 0.01 widens the tolerance for the small zero-slip force, where the relative
        // part is just 0.002.
        EXPECT_NEAR(t.GetLongitudinalForce(c.loadKN, c.slip), c.expected, std::fabs(c.expected) * 2e-4f + 0.01f);
    }
    // Angles are in degrees and the load in kN. The force has the opposite sign to the angle.
    struct Lat {
        float angle, camber, loadKN, expected;
    };
    for (const Lat& c : {Lat{3.0f, 0.0f, 4.0f, -2204.1747f}, Lat{-6.0f, 0.0f, 4.0f, 3328.5542f},
                         Lat{2.0f, 1.5f, 3.0f, -1263.1941f}}) {
        EXPECT_NEAR(t.GetLateralForce(c.angle, c.camber, c.loadKN), c.expected, std::fabs(c.expected) * 2e-4f);
    }
}

TEST(TyreModel, SlipsAndAngles) {
    EXPECT_FLOAT_EQ(qvPhysTyreSlipRatio(0.3f, 0.0f, 0.0f, 10.0f), 20.0f);  // spinning on the spot
    // The wheel's surface moves at 0.5 * 22 = 11 against a ground speed of 10, so the ratio is 1 /
    // 10.
    EXPECT_FLOAT_EQ(qvPhysTyreSlipRatio(0.5f, 10.0f, 0.0f, 22.0f), 0.1f);
    // The third argument has no effect here: 0.5 * 6 = 3 matches the speed of 3, so the ratio is
    // zero in spite of the 4.
    EXPECT_FLOAT_EQ(qvPhysTyreSlipRatio(0.5f, 3.0f, 4.0f, 6.0f), 0.0f);
    // The inverse of the 0.1 case above: 10 * 1.1 / 0.5 = 22.
    EXPECT_FLOAT_EQ(qvPhysTyreSpinForSlip(0.1f, 0.5f, 10.0f, 0.0f), 22.0f);
    EXPECT_FLOAT_EQ(qvPhysSlipAngle(1.0f, 1.0f), std::atan(1.0f));
    // The first argument counts by its size alone, so 1 and -1 give the same angle.
    EXPECT_FLOAT_EQ(qvPhysSlipAngle(-1.0f, 1.0f), std::atan(1.0f));
    EXPECT_EQ(qvPhysSlipAngle(0.0f, 5.0f), 0.0f);
}

// The step is the range divided by the count, so the four entries stand at 0, 1000, 2000 and 3000
// N and the last one holds from there on. A load of 2500 lies midway between 7 and 7.5 and gives
// 7.25. A negative load takes the first entry.
TEST(TyreModel, PeakTablesInterpolateAndHoldTheirLastSegmentBeyondTheRange) {
    qvPhysTyre t;
    t.peakTableCount = 4;
    t.peakTableLoadRange = 4000.0f;  // steps of 1000 N
    const float angles[4] = {4.0f, 6.0f, 7.0f, 7.5f};
    memcpy(t.peakSlipAngle, angles, sizeof angles);
    EXPECT_FLOAT_EQ(t.GetPeakSlipAngle(0.0f), 4.0f);
    EXPECT_FLOAT_EQ(t.GetPeakSlipAngle(500.0f), 5.0f);
    EXPECT_FLOAT_EQ(t.GetPeakSlipAngle(2500.0f), 7.25f);
    EXPECT_FLOAT_EQ(t.GetPeakSlipAngle(9000.0f), 7.5f);  // last segment, clamped to its entries
    EXPECT_FLOAT_EQ(t.GetPeakSlipAngle(-50.0f), 4.0f);
}

// Both slips are divided by their peaks before the limits apply, so maxSlipRatio, maxSlipAngle and
// the start of the loss are counted in peaks. The peak tables are flat, which makes the peaks 5
// degrees and 0.1 at every load.
TEST(TyreModel, CombinedSlipClampsAndCostsOnlyLateralForce) {
    qvPhysTyre t = ReferenceTyre();
    t.maxSlipRatio = 5.0f;
    t.maxSlipAngle = 3.0f;
    t.slipRatioStartLooseLateral = 0.5f;
    t.maxLateralLoss = 0.1f;
    t.peakTableCount = 2;
    t.peakTableLoadRange = 10000.0f;
    t.peakSlipAngle[0] = t.peakSlipAngle[1] = 5.0f;
    t.peakSlipRatio[0] = t.peakSlipRatio[1] = 0.1f;

    const qvPhysTyreForces free = t.GetCombinedForces(3.0f, 0.0f, 0.0f, 4000.0f);
    // GetCombinedForces takes the load in newtons and GetLateralForce in kN, hence 4000 against 4.
    EXPECT_FLOAT_EQ(free.lateral, t.GetLateralForce(3.0f, 0.0f, 4.0f));
    EXPECT_FLOAT_EQ(free.slipAngleNorm, 0.6f);

    // Slip ratio 20 (a spinning wheel at rest) is 200 peaks: clamped to 5, the lateral force cut to 0.1.
    const qvPhysTyreForces spin = t.GetCombinedForces(3.0f, 20.0f, 0.0f, 4000.0f);
    EXPECT_FLOAT_EQ(spin.slipRatioNorm, 200.0f);
    EXPECT_FLOAT_EQ(spin.slipRatioClamped, 5.0f);
    EXPECT_NEAR(spin.lateral, 0.1f * t.GetLateralForce(3.0f, 0.0f, 4.0f), 0.01f);
    // The longitudinal force uses the raw ratio of 20; the clamped 5 serves the lateral loss
    // alone.
    EXPECT_FLOAT_EQ(spin.longitudinal, t.GetLongitudinalForce(4.0f, 20.0f));

    // Halfway between the start of the loss and the maximum slip ratio.
    const qvPhysTyreForces half = t.GetCombinedForces(3.0f, 0.275f, 0.0f, 4000.0f);
    // 0.275 is 2.75 peaks, and (2.75 - 0.5) / (5 - 0.5) = 0.5. Half of the way from 1 down to 0.1
    // is 0.55.
    EXPECT_NEAR(half.lateral, 0.55f * t.GetLateralForce(3.0f, 0.0f, 4.0f), 0.5f);
    // -20 degrees is -4 peaks, held at -3: the clamp keeps the sign.
    EXPECT_FLOAT_EQ(t.GetCombinedForces(-20.0f, 0.0f, 0.0f, 4000.0f).slipAngleClamped, -3.0f);
}

TEST(TyreModel, PeakSlipRatioShrinksWithTheSlipAngleUsed) {
    qvPhysTyre t;
    t.peakTableCount = 2;
    t.peakTableLoadRange = 10000.0f;
    t.peakSlipAngle[0] = t.peakSlipAngle[1] = 6.0f;
    t.peakSlipRatio[0] = t.peakSlipRatio[1] = 0.1f;
    EXPECT_FLOAT_EQ(t.GetPeakSlipRatio(3000.0f, 0.0f), 0.1f);
    // This angle is passed in radians while the table holds degrees. 3 of the 6 degrees are used,
    // leaving sqrt(1 - 0.5 * 0.5) = 0.866 of the peak ratio.
    EXPECT_NEAR(t.GetPeakSlipRatio(3000.0f, 3.0f / 57.2957764f), 0.1f * std::sqrt(0.75f), 1e-6f);
}

// The edited elements are the last of b, a and peakSlipRatio, so an array read with the wrong
// length or offset shows up. Floats are compared exactly because the record must keep their bits.
TEST(TyreRecord, TheWrittenRecordDecodesFieldForField) {
    TyreRecordSpec spec = SampleTyres()[5];
    spec.maxSlipRatio = 4.5f;
    spec.b[10] = -3.25f;
    spec.a[14] = 7.5f;
    spec.peakSlipRatio[31] = 0.33f;
    const ByteBuffer bytes = SerialiseTyreRecord(spec);
    ASSERT_EQ(bytes.size(), kTyreRecordSize);
    EXPECT_EQ(qvSysReadLE32(bytes.data(), 16), 32u);  // the count is the fifth word
    qvPhysTyre t;
    ASSERT_TRUE(qvPhysTyreDecode(bytes.data(), bytes.size(), t));
    EXPECT_EQ(t.maxSlipRatio, 4.5f);
    EXPECT_EQ(t.peakTableCount, 32);
    EXPECT_EQ(t.peakTableLoadRange, spec.peakTableLoadRange);
    EXPECT_EQ(t.b[10], -3.25f);
    EXPECT_EQ(t.a[14], 7.5f);
    EXPECT_EQ(t.peakSlipAngle[0], spec.peakSlipAngle[0]);
    EXPECT_EQ(t.peakSlipRatio[31], 0.33f);
}

TEST(TyreRecord, PeakCountsOutsideTwoToThirtyTwoAndShortRecordsAreRefused) {
    ScopedLogCapture log(g_qvPhysVehicle);
    struct Case {
        int32_t count;
        bool accepted;
    };
    for (const Case& c : {Case{1, false}, Case{2, true}, Case{32, true}, Case{33, false}, Case{-5, false}, Case{0, false}}) {
        SCOPED_TRACE(c.count);
        TyreRecordSpec spec;
        spec.peakTableCount = c.count;
        const ByteBuffer bytes = SerialiseTyreRecord(spec);
        qvPhysTyre t;
        // A marker that the decoder must overwrite on success and leave in place on refusal, which
        // shows that nothing is written before the checks have passed.
        t.maxSlipRatio = -1.0f;
        EXPECT_EQ(qvPhysTyreDecode(bytes.data(), bytes.size(), t), c.accepted);
        EXPECT_EQ(t.maxSlipRatio, c.accepted ? spec.maxSlipRatio : -1.0f);  // a refusal leaves it alone
    }
    EXPECT_TRUE(log.channel.Contains("peak table count 33 outside 2..32"));
    const ByteBuffer bytes = SerialiseTyreRecord(TyreRecordSpec{});
    qvPhysTyre t;
    // One byte short is enough for a refusal; the last float would otherwise be read past the end.
    EXPECT_FALSE(qvPhysTyreDecode(bytes.data(), bytes.size() - 1, t));
    EXPECT_FALSE(qvPhysTyreDecode(nullptr, 384, t));
}

}  // namespace

namespace {

// The record's float fields in stored order, each with its byte offset: the four slip limits, then
// (after the count at 16) the load range, b0..b10, a0..a14 and the two peak tables of 32.
struct TyreFloatField {
    // Must match the name the decoder logs, index included, such as b[10], because the test
    // searches the log for it.
    std::string name;
    size_t offset;
};

std::vector<TyreFloatField> TyreFloatFields() {
    std::vector<TyreFloatField> fields = {{"maxSlipRatio", 0},
                                          {"maxSlipAngle", 4},
                                          {"slipRatioStartLooseLateral", 8},
                                          {"maxLateralLoss", 12},
                                          {"peakTableLoadRange", 20}};
    // The first array follows the load range at 20. From here b takes 24 to 67, a 68 to 127, the
    // peak angles 128 to 255 and the peak ratios 256 to 383.
    size_t at = 24;
    // The lambda advances the shared offset, so the calls below must stay in stored order.
    const auto array = [&](const char* name, int count) {
        for (int i = 0; i < count; ++i, at += 4) {
            fields.push_back({std::string(name) + "[" + std::to_string(i) + "]", at});
        }
    };
    array("b", 11);
    array("a", 15);
    array("peakSlipAngle", 32);
    array("peakSlipRatio", 32);
    return fields;
}

// Writes the float's bits in little-endian order whatever the host uses. There is no bounds check:
// offset + 4 must lie within the buffer.
void PutFloatAt(ByteBuffer& bytes, size_t offset, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    qvSysWriteLE32(bytes.data() + offset, bits);
}

TEST(TyreRecord, ANaNOrAnInfinityInAnyFloatFieldIsRefusedAndLogged) {
    const ByteBuffer whole = SerialiseTyreRecord(SampleTyres()[0]);
    const std::vector<TyreFloatField> fields = TyreFloatFields();
    // Five single floats, 11 + 15 coefficients and two tables of 32 make 95. With the end offset
    // checked next, a field added to the record but not to this list stops the test.
    ASSERT_EQ(fields.size(), 95u);  // 384 bytes: 96 words, one of them the count
    ASSERT_EQ(fields.back().offset + 4, kTyreRecordSize);
    const float bad[] = {std::nanf(""), -std::nanf(""), INFINITY, -INFINITY};
    for (const TyreFloatField& field : fields) {
        for (float value : bad) {
            SCOPED_TRACE(field.name + " = " + std::to_string(value));
            // A fresh copy for each value, so exactly one field is bad and the single error
            // expected below must name it.
            ByteBuffer bytes = whole;
            PutFloatAt(bytes, field.offset, value);
            // Opened inside the loop so that the error count starts from zero for each value.
            ScopedLogCapture log(g_qvPhysVehicle);
            qvPhysTyre t;
            t.maxSlipRatio = -1.0f;
            EXPECT_FALSE(qvPhysTyreDecode(bytes.data(), bytes.size(), t));
            EXPECT_EQ(t.maxSlipRatio, -1.0f);  // a refusal leaves the wheel's model alone
            EXPECT_EQ(log.channel.CountAtLevel(QV_LOG_ERROR), 1);
            EXPECT_TRUE(log.channel.Contains(field.name + " = ")) << (log.channel.lines.empty() ? "" : log.channel.lines[0].text);
            EXPECT_TRUE(log.channel.Contains("is not a finite number"));
        }
    }
    // The largest finite values are numbers, and the untouched record still decodes.
    ByteBuffer bytes = whole;
    // Offsets 0 and 380 are the first and last floats of the record. The decoder checks that
    // values are finite, not that they are plausible.
    PutFloatAt(bytes, 0, FLT_MAX);
    PutFloatAt(bytes, 380, -FLT_MAX);
    qvPhysTyre t;
    EXPECT_TRUE(qvPhysTyreDecode(bytes.data(), bytes.size(), t));
    EXPECT_TRUE(qvPhysTyreDecode(whole.data(), whole.size(), t));
}

}  // namespace
