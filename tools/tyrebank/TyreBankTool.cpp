// tyrebank dump FILE: one tyre record a line, in bank order, for every entry of kind 11 and type 2:
// entry index, entry name, maximum slip ratio, maximum slip angle, slip ratio where the lateral loss
// starts, maximum lateral loss, peak-table count, peak-table load range, b0..b10, a0..a14, then the
// peak slip angles and peak slip ratios of the table's count (tab-separated, %g).
// Wrong arguments exit 2; a bank the reader refuses exits with the reader's code; a record the tyre
// decoder refuses prints one line naming the entry and exits 1.

#include <cstdio>
#include <cstring>
#include <string>

#include "bankwriter/BankWriter.h"
#include "qvFile/qvBank.h"
#include "qvPhysVehicle/qvPhysTyre.h"
#include "toolusage/ToolUsage.h"

namespace {

const ToolUsage kUsage = {"usage: tyrebank dump FILE",
                          "Prints the tyre records of a bank: each tyre's slip limits and the coefficients of "
                          "its grip curves, as the vehicle physics reads them."};

constexpr int kExitFailed = 1;
constexpr int32_t kTyreKind = 11;
constexpr int32_t kTyreType = 2;

void PrintValues(const float* values, int count) {
    for (int i = 0; i < count; ++i) {
        printf("\t%g", static_cast<double>(values[i]));
    }
}

int Dump(const char* path) {
    ByteBuffer image;
    if (!ReadFileBytes(path, image) || image.size() > UINT32_MAX) {
        fprintf(stderr, "tyrebank: %s: cannot read the file\n", path);
        return kExitFailed;
    }
    qvBank bank;
    const int code = bank.Open(image.data(), static_cast<uint32_t>(image.size()), true);
    if (code != QV_BANK_OK) {
        fprintf(stderr, "tyrebank: %s: not a readable bank (code %d)\n", path, code);
        return code;
    }
    qvBankEntry entry;
    for (uint32_t i = 0; i < bank.GetEntryCount(); ++i) {
        const int result = bank.GetEntry(static_cast<int32_t>(i), entry);
        if (result != QV_BANK_OK) {
            fprintf(stderr, "tyrebank: %s: entry %u unreadable (code %d)\n", path, i, result);
            return result;
        }
        if (entry.kind != kTyreKind || entry.type != kTyreType) {
            continue;
        }
        qvPhysTyre tyre;
        if (!qvPhysTyreDecode(entry.GetData(), entry.GetSize(), tyre)) {
            fprintf(stderr, "tyrebank: %s: entry %u (%s) is not a tyre record\n", path, i, entry.GetName());
            return kExitFailed;
        }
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
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return ToolRunDumpCommand(argc, argv, kUsage, Dump); }
