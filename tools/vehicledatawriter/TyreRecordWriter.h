#pragma once
// Writer of the tyre bank "Physics/tires.bnk": one 384-byte record per tyre model (entry kind 11,
// type 2), little-endian: maximum slip ratio, maximum slip angle, slip ratio where the lateral loss
// starts, maximum lateral loss (f32 each), peak-table count (i32), peak-table load range (f32),
// b0..b10, a0..a14, 32 peak slip angles and 32 peak slip ratios (f32 each).

#include <cstdint>
#include <string>
#include <vector>

#include "bankwriter/BankWriter.h"

constexpr uint16_t kTyreRecordBankKind = 11;
constexpr uint16_t kTyreRecordBankType = 2;
constexpr size_t kTyreRecordBytes = 384;

struct TyreRecordSpec {
    float maxSlipRatio = 5.0f;
    float maxSlipAngle = 5.0f;
    float slipRatioStartLooseLateral = 0.5f;
    float maxLateralLoss = 0.1f;
    int32_t peakTableCount = 16;
    float peakTableLoadRange = 16000.0f;
    float b[11] = {};
    float a[15] = {};
    float peakSlipAngle[32] = {};
    float peakSlipRatio[32] = {};
};

// The 384 bytes of one record.
ByteBuffer SerialiseTyreRecord(const TyreRecordSpec& tyre);
// A bank of the records in order, named "tyre00", "tyre01"...
bool BuildTyreBank(const std::vector<TyreRecordSpec>& tyres, ByteBuffer& out, std::string* error = nullptr);
// The sample tyres: road car, sports car, wide sports, off-road, motorbike and (index 5) heavy vehicle.
std::vector<TyreRecordSpec> SampleTyres();
