#pragma once
// Builds rows of the "MRV_CarPhysicsData" table text for tests and sample data: it reads the table's
// field declarations, so a value is set by its byte offset in the 504-byte row, and appends the rows
// with the item count kept right. Text fields take the id of a text of the table's language texts;
// row fields take the key of a row of the linked table.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Ids of the coded texts the vehicle set-up compares.
namespace CarPhysicsText {
constexpr uint64_t kMotorbikeClass = 56468917;
constexpr uint64_t kTrafficBrand = 55838337;  // of "MRV_Brands"
constexpr uint64_t kFrontHeavy = 543629;      // front share 0.55
constexpr uint64_t kRearHeavy = 563629;       // 0.45
constexpr uint64_t kRearDrive = 55356917;
constexpr uint64_t kFrontDrive = 56356917;
constexpr uint64_t kManualGearbox = 573531;
constexpr uint64_t kManualGearbox2 = 543531;
}  // namespace CarPhysicsText

class CarPhysicsRowBuilder {
public:
    // Reads the declaration and the rows of a table text; false (with the reason) when unreadable.
    bool Open(const std::string& tableText, std::string* error = nullptr);
    // Starts a new row as a copy of row `index` of the table as opened.
    bool StartFrom(int index);
    // Values by byte offset; false when no field starts there or it has another kind.
    bool SetInt(int offset, int32_t value);
    bool SetFloat(int offset, float value);
    bool SetText(int offset, uint64_t textId);
    bool SetRow(int offset, uint64_t key);
    bool SetByte(int offset, uint8_t value);  // the low byte of the 32-bit field there
    // Appends the row being built.
    void AddRow();
    // The table text with every added row.
    std::string TableText() const;
    int RowCount() const { return static_cast<int>(rows.size()); }

private:
    struct Field {
        int offset;
        char type;
    };
    bool Put(int offset, const std::string& text, const char* kinds);

    std::string header;  // up to and without the items line
    std::vector<Field> fields;
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> current;
};
