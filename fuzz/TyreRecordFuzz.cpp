// Tyre records: a refused record leaves the wheel's model as it was; an accepted one holds a peak
// count of 2..32 and only finite numbers, writes back to the same 384 bytes, and the model runs on it
// over loads in and past the tables' range without leaving its arithmetic.

#include <cmath>
#include <cstring>

#include "FuzzHarness.h"
#include "qvPhysVehicle/qvPhysTyre.h"
#include "vehicledatawriter/TyreRecordWriter.h"

namespace {

TyreRecordSpec SpecOf(const qvPhysTyre& t) {
    TyreRecordSpec s;
    s.maxSlipRatio = t.maxSlipRatio;
    s.maxSlipAngle = t.maxSlipAngle;
    s.slipRatioStartLooseLateral = t.slipRatioStartLooseLateral;
    s.maxLateralLoss = t.maxLateralLoss;
    s.peakTableCount = t.peakTableCount;
    s.peakTableLoadRange = t.peakTableLoadRange;
    std::memcpy(s.b, t.b, sizeof s.b);
    std::memcpy(s.a, t.a, sizeof s.a);
    std::memcpy(s.peakSlipAngle, t.peakSlipAngle, sizeof s.peakSlipAngle);
    std::memcpy(s.peakSlipRatio, t.peakSlipRatio, sizeof s.peakSlipRatio);
    return s;
}

bool AllFinite(const float* v, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (!std::isfinite(v[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool FuzzTyreRecord(const uint8_t* data, size_t size) {
    qvPhysTyre tyre;
    tyre.maxSlipRatio = -7.0f;  // a wheel's model before the record
    const qvPhysTyre before = tyre;
    if (!qvPhysTyreDecode(data, size, tyre)) {
        FUZZ_CHECK(std::memcmp(&tyre, &before, sizeof tyre) == 0, "a refused record changed the model");
        return false;
    }
    FUZZ_CHECK(size >= kTyreRecordSize, "a record of %zu bytes accepted", size);
    FUZZ_CHECK(tyre.peakTableCount >= kTyrePeakTableMin && tyre.peakTableCount <= kTyrePeakTableSize,
               "peak table count %d accepted", tyre.peakTableCount);
    const float limits[5] = {tyre.maxSlipRatio, tyre.maxSlipAngle, tyre.slipRatioStartLooseLateral,
                             tyre.maxLateralLoss, tyre.peakTableLoadRange};
    FUZZ_CHECK(AllFinite(limits, 5) && AllFinite(tyre.b, kTyreLongCoefs) && AllFinite(tyre.a, kTyreLatCoefs) &&
                   AllFinite(tyre.peakSlipAngle, kTyrePeakTableSize) && AllFinite(tyre.peakSlipRatio, kTyrePeakTableSize),
               "a record with a float that is not a number accepted");
    const ByteBuffer back = SerialiseTyreRecord(SpecOf(tyre));
    FUZZ_CHECK(back.size() == kTyreRecordSize && std::memcmp(back.data(), data, kTyreRecordSize) == 0,
               "the decoded record does not write back to its bytes");
    for (float load : {0.0f, 1500.0f, 4000.0f, 20000.0f, 1.0e9f}) {
        for (float slip : {-0.3f, 0.05f, 20.0f}) {
            (void)tyre.GetCombinedForces(8.0f * slip, slip, 0.0f, load);
            (void)tyre.GetPeakSlipRatio(load, slip);
        }
    }
    return true;
}

void SeedTyreRecord(FuzzSeeds& out) {
    const std::vector<TyreRecordSpec> tyres = SampleTyres();
    for (size_t i = 0; i < tyres.size(); ++i) {
        out.push_back({"tyre" + std::to_string(i) + ".tyr", SerialiseTyreRecord(tyres[i])});
    }
}
