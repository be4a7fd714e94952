#pragma once
// What an avatar can wear: item descriptors naming the bank and resource of an item, the part it
// dresses, the gender, vehicle and length it suits, its brand and colours; the bought flags the
// player's data keeps for them; and the filters the shop and dressing screens walk the tables with.

#include <cstdint>
#include <memory>

#include "qvString/qvString.h"

enum AvatarGender : int32_t { kAvatarMale = 0, kAvatarFemale = 1, kAvatarNoGender = 2 };
enum AvatarVehicle : int32_t { kAvatarVehicleCar = 0, kAvatarVehicleBike = 1, kAvatarVehicleBoth = 2, kAvatarVehicleOther = 3 };
enum AvatarLength : int32_t { kAvatarLengthLong = 0, kAvatarLengthShort = 1, kAvatarNoLength = 2, kAvatarLengthOther = 3 };
enum AvatarSize : int32_t { kAvatarSizeSmall = 0, kAvatarSizeLarge = 1, kAvatarNoSize = 2 };
constexpr int32_t kAvatarNoPart = 9;

// The root of every table row: an identifier and a four-byte kind (an item's gender).
class AvatarEntry {
public:
    virtual ~AvatarEntry() = default;

    uint16_t id = 0;
    int32_t kind = 0;
};

// The player's bought clothes: one flag word per item id, bit c for colour c, 0xFFFF every colour.
// Without player data nothing is bought and the markers do nothing.
struct AvatarBoughtFlags {
    bool (*present)() = nullptr;
    uint16_t (*get)(uint16_t id) = nullptr;
    void (*set)(uint16_t id, uint16_t flags) = nullptr;
};
void SetAvatarBoughtFlags(const AvatarBoughtFlags& flags);
bool AvatarIsBought(uint16_t id);
bool AvatarIsColourBought(uint16_t id, int32_t colour);

class AvatarClothingItem : public AvatarEntry {
public:
    AvatarClothingItem() { kind = kAvatarNoGender; }
    virtual const char* GetResourceName() const = 0;
    virtual const char* GetBankName() const = 0;
    virtual const char* GetFolder() const { return "CLOTHES"; }
    virtual const char* GetSubFolder() const = 0;
    virtual bool IsCommon() const { return common != 0; }
    virtual const char* GetLabel() const = 0;
    virtual const char* GetBrand() const = 0;
    virtual void GetGeometryKey(uint8_t key[kStringFoldKeySize]) const = 0;
    virtual bool IsBought() const { return AvatarIsBought(id); }
    virtual bool IsColourBought(int32_t colour) const { return AvatarIsColourBought(id, colour); }
    virtual int32_t GetColourCount() const = 0;

    int32_t gender = kAvatarNoGender;
    int32_t part = kAvatarNoPart;
    int32_t length = kAvatarLengthOther;
    int32_t size = kAvatarNoSize;
    int32_t vehicle = kAvatarVehicleOther;
    int32_t value = 0;
    uint8_t common = 0;
    uint8_t both = 0;  // a top that also covers the bottom
    int32_t catalogueIndex = -1;
};

// Marks every colour of the item bought, or one colour.
void MarkBought(const AvatarClothingItem& item);
void MarkColourBought(const AvatarClothingItem& item, int32_t colour);

// One of the built-in items every avatar falls back on.
struct AvatarFixedItemRecord {
    const char* name;
    uint16_t id;
    const char* brand;
    const char* label;
    int32_t gender, vehicle, length, part, colours;
    uint8_t common;
    int32_t value;
};

class AvatarFixedItem : public AvatarClothingItem {
public:
    AvatarFixedItem() = default;
    explicit AvatarFixedItem(const AvatarFixedItemRecord& record);
    const char* GetResourceName() const override { return name; }
    const char* GetBankName() const override { return name; }
    const char* GetSubFolder() const override { return brand; }
    const char* GetLabel() const override { return label; }
    const char* GetBrand() const override { return brand; }
    void GetGeometryKey(uint8_t key[kStringFoldKeySize]) const override { qvStringFoldKey8(name, key); }
    bool IsBought() const override { return true; }
    bool IsColourBought(int32_t) const override { return true; }
    int32_t GetColourCount() const override { return colours; }

    const char* name = "";
    const char* label = "";
    const char* brand = "";
    int32_t colours = 0;
};

// An item of the shop's catalogue: a row of the database's clothes table, whose texts are read from
// the row each time (null when the row is gone).
class AvatarCatalogueItem : public AvatarClothingItem {
public:
    const char* GetResourceName() const override { return RowText(kRowName); }
    const char* GetBankName() const override { return RowText(kRowName); }
    const char* GetSubFolder() const override { return BrandName(); }
    const char* GetLabel() const override { return RowText(kRowLabel); }
    // "COMMON" for hair, pilosity and eyebrows, else the brand row's name.
    const char* GetBrand() const override;
    void GetGeometryKey(uint8_t key[kStringFoldKeySize]) const override;
    int32_t GetColourCount() const override;

    // An item from row `index` of the clothes table: false (the item keeps its defaults) for a row
    // without the valid flag.
    bool ReadRow(int32_t index);

private:
    enum RowField { kRowName, kRowLabel };
    const uint8_t* Row() const;
    const char* RowText(RowField field) const;
    const char* BrandName() const;
};

// A seat belt: one of the belt models of the common belts bank.
class AvatarSeatBeltItem : public AvatarClothingItem {
public:
    AvatarSeatBeltItem() = default;
    AvatarSeatBeltItem(uint16_t id, int32_t gender, int32_t size, int32_t beltType, uint8_t variant,
                       const char* kindWord, const char* bankName, const char* resourceName);
    const char* GetResourceName() const override { return resourceName; }
    const char* GetBankName() const override { return bankName; }
    const char* GetSubFolder() const override { return "BELTS"; }
    bool IsCommon() const override { return true; }
    const char* GetLabel() const override { return kindWord; }
    const char* GetBrand() const override { return nullptr; }
    void GetGeometryKey(uint8_t out[kStringFoldKeySize]) const override;
    int32_t GetColourCount() const override { return 0; }

    const char* kindWord = "";
    const char* bankName = "";
    const char* resourceName = "";
    uint8_t geometryKey[kStringFoldKeySize] = {};
    uint8_t variant = 0;   // 1 for a "P" belt, 0 for a "D" one
    int32_t beltType = 0;  // 0, 1 or 2 for the digits 2, 3 and 4
};

// A fixed-capacity table: appends beyond the capacity are ignored.
template <typename T>
class AvatarTable {
public:
    explicit AvatarTable(int32_t capacity = 0) { Allocate(capacity); }
    void Allocate(int32_t n) {
        entries.reset(n > 0 ? new T[static_cast<size_t>(n)] : nullptr);
        capacity = n > 0 ? n : 0;
        count = 0;
    }
    void Append(const T& entry) {
        if (count < capacity) {
            entries[static_cast<size_t>(count++)] = entry;
        }
    }
    const T* At(int32_t i) const { return i >= 0 && i < count ? &entries[static_cast<size_t>(i)] : nullptr; }
    T* At(int32_t i) { return i >= 0 && i < count ? &entries[static_cast<size_t>(i)] : nullptr; }

    std::unique_ptr<T[]> entries;
    int32_t count = 0;
    int32_t capacity = 0;
};

// The criteria of the item filters. kPlain matches every item; the others match gender, part and
// vehicle (a wanted vehicle of 2 takes every item, an item of vehicle 2 suits every wanted one), kBought
// and kBrand add the bought test or a case-sensitive brand; kCyclic wraps around at both ends.
enum class AvatarFilterKind { kPlain, kGenderPartVehicle, kBought, kBrand, kCyclic };

struct AvatarFilterCriteria {
    AvatarFilterKind kind = AvatarFilterKind::kPlain;
    int32_t gender = kAvatarMale;
    int32_t part = 0;
    int32_t vehicle = kAvatarVehicleBoth;
    const char* brand = "";
};

bool AvatarFilterMatches(const AvatarFilterCriteria& criteria, const AvatarClothingItem& item);

// Walks a table of items through a filter: the cursor, the first and last matching indexes (-1 when
// none).
template <typename T>
class CFilteredList {
public:
    CFilteredList(const AvatarTable<T>* table, const AvatarFilterCriteria& criteria) : table(table), criteria(criteria) {}

    bool Match(const T& item) const { return AvatarFilterMatches(criteria, item); }
    void First() {
        cursor = firstMatch = lastMatch = -1;
        const int32_t n = table ? table->count : 0;
        for (int32_t i = 0; i < n && firstMatch < 0; ++i) {
            firstMatch = Match(*table->At(i)) ? i : -1;
        }
        for (int32_t i = n - 1; i >= 0 && lastMatch < 0; --i) {
            lastMatch = Match(*table->At(i)) ? i : -1;
        }
        cursor = firstMatch;
    }
    bool IsPastEnd() const { return criteria.kind != AvatarFilterKind::kCyclic && (cursor < 0 || cursor > lastMatch); }
    void Next() {
        for (int32_t i = cursor + 1; i <= lastMatch; ++i) {
            if (table->At(i) && Match(*table->At(i))) {
                cursor = i;
                return;
            }
        }
        cursor = criteria.kind == AvatarFilterKind::kCyclic ? firstMatch : lastMatch + 1;
    }
    void Prev() {
        for (int32_t i = cursor - 1; i >= firstMatch && i >= 0; --i) {
            if (table->At(i) && Match(*table->At(i))) {
                cursor = i;
                return;
            }
        }
        cursor = criteria.kind == AvatarFilterKind::kCyclic ? lastMatch : firstMatch;
    }
    const T* Current() const { return cursor >= 0 && cursor <= lastMatch && table ? table->At(cursor) : nullptr; }

    int32_t cursor = -1;
    int32_t firstMatch = -1;
    int32_t lastMatch = -1;

private:
    const AvatarTable<T>* table;
    AvatarFilterCriteria criteria;
};
