// tyrebank dump FILE: one tyre record a line, in bank order, for every entry of kind 11 and type 2:
// entry index, entry name, maximum slip ratio, maximum slip angle, slip ratio where the lateral loss
// starts, maximum lateral loss, peak-table count, peak-table load range, b0..b10, a0..a14, then the
// peak slip angles and peak slip ratios of the table's count (tab-separated, %g).
// Wrong arguments exit 2. A file that cannot be read, a bank the reader refuses, a record the tyre
// decoder refuses and a bank without any tyre record print one line naming the file and the reason
// and exit 1.

#include <cstdio>
#include <cstring>
#include <string>

#include "bankwriter/BankWriter.h"
#include "qvFile/qvBank.h"
#include "qvPhysVehicle/qvPhysTyre.h"
#include "toolusage/ToolSourceBuild.h"
#include "toolusage/ToolUsage.h"

namespace {

const ToolUsage kUsage = {"usage: tyrebank dump FILE",
                          "Prints the tyre records of a bank: each tyre's slip limits and the coefficients of "
                          "its grip curves, as the vehicle physics reads them."};

constexpr int32_t kTyreKind = 11;
constexpr int32_t kTyreType = 2;

void PrintValues(const float* values, int count) {
    for (int i = 0; i < count; ++i) {
        printf("\t%g", static_cast<double>(values[i]));
    }
}

int Dump(const char* path) {
    ByteBuffer image;
    if (!ToolReadFileOrRefuse("tyrebank", path, image)) {
        return kToolExitRefused;
    }
    qvBank bank;
    const int code = bank.Open(image.data(), static_cast<uint32_t>(image.size()), true);
    char reason[160];
    if (code != QV_BANK_OK) {
        snprintf(reason, sizeof reason, "not a readable bank (bank code %d)", code);
        return ToolRefuse("tyrebank", path, reason);
    }
    qvBankEntry entry;
    int tyres = 0;
    for (uint32_t i = 0; i < bank.GetEntryCount(); ++i) {
        const int result = bank.GetEntry(static_cast<int32_t>(i), entry);
        if (result != QV_BANK_OK) {
            snprintf(reason, sizeof reason, "entry %u unreadable (bank code %d)", i, result);
            return ToolRefuse("tyrebank", path, reason);
        }
        if (entry.kind != kTyreKind || entry.type != kTyreType) {
            continue;
        }
        qvPhysTyre tyre;
        if (!qvPhysTyreDecode(entry.GetData(), entry.GetSize(), tyre)) {
            snprintf(reason, sizeof reason, "entry %u (%.100s) is not a tyre record", i, entry.GetName());
            return ToolRefuse("tyrebank", path, reason);
        }
        ++tyres;
        printf("%u\t%s\t%g\t%g\t%g\t%g\t%d\t%g", i, entry.GetName(), static_cast<double>(tyre.maxSlipRatio),
               static_cast<double>(tyre.maxSlipAngle), static_cast<double>(tyre.slipRatioStartLooseLateral),
               static_cast<double>(tyre.maxLateralLoss), tyre.peakTableCount,
               static_cast<double>(tyre.peakTableLoadRange));
        PrintValues(tyre.b, kTyreLongCoefs);
        PrintValues(tyre.a, kTyreLatCoefs);
        PrintValues(tyre.peakSlipAngle, tyre.peakTableCount);
        PrintValues(tyre.peakSlipRatio, tyre.peakTableCount);
        printf("\n");
    }
    if (tyres == 0) {
        snprintf(reason, sizeof reason, "no tyre record (no entry of kind %d and type %d)", kTyreKind, kTyreType);
        return ToolRefuse("tyrebank", path, reason);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return ToolRunDumpCommand(argc, argv, kUsage, Dump); }
