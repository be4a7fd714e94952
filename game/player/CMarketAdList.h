#pragma once
// The adverts of the online car market the player browses: 128 adverts the server's answers fill,
// each with the advertised car in a car slot of its own, and the market list's selection and counts.

#include <cstdint>

#include "frame/CNotifier.h"
#include "player/CPlayerGarage.h"
#include "qvStore/qvStore.h"

constexpr int32_t kMarketAdverts = 128;
constexpr int32_t kMarketAdTextSize = 32;
constexpr int32_t kMarketAdServerWords = 4;

// What a server answer, or the game itself, tells of one advert.
struct CMarketAdFields {
    int32_t idA = -1, idB = -1, idC = -1;
    char seller[kMarketAdTextSize] = {};
    int32_t vehicle = -1;
    int32_t option = -1;
    int32_t links[3] = {-1, -1, -1};
    int32_t mileage = 0;
    uint64_t packId = ~uint64_t{0};
    int32_t link4 = -1;
    int32_t serverWords[kMarketAdServerWords] = {-1, -1, -1, -1};
    int32_t wordE = -1, price = -1, wordF = -1, wordG = -1;
    uint8_t flag = 0;
    char text2[kMarketAdTextSize] = {};
    uint16_t index = 0xFFFF;
    int32_t wordH = -1, wordI = -1, wordJ = -1;
    uint16_t wordK = 0xFFFF;
    char text3[kMarketAdTextSize] = {};
};

class CMarketAd : public CNotifier {
public:
    CMarketAd() { Reset(true); }
    bool HasValue() override { return IsValid(); }
    bool IsValid() const { return fields.idA != -1; }

    // Every id, link and word -1, flags 0, index 0xFFFF; the car slot too when asked.
    void Reset(bool resetCar);
    // Every field but the listeners.
    void CopyFrom(const CMarketAd& other);
    // Fills the advert and its car slot (its pack resolved through the pack table) and notifies.
    void Set(const CMarketAdFields& from);
    void SetLocal(int32_t vehicle, const char* seller, int32_t option, int32_t link, int32_t wordJ);

    // The network form of an advert; reading it writes the price text and notifies (1).
    void Write(qvStore& store) const;
    bool Read(qvStore& store);

    CMarketAdFields fields;
    CPlayerCarSlot car;
    char priceText[kMarketAdTextSize] = {};  // text 4
};

// The price as the market shows it: groups of three digits separated by blanks.
void FormatMarketPrice(int32_t price, char* out, uint32_t size);

class CMarketAdList : public CNotifier {
public:
    bool HasValue() override { return true; }
    // Selection -1, counts 0; full: every advert reset (car slots too) and the trailing words -1.
    void ResetAdverts(bool full);
    void Reset() { ResetAdverts(true); }
    // An index outside 0..127 gives advert 0.
    CMarketAd& GetAdvert(int32_t index) { return adverts[index >= 0 && index < kMarketAdverts ? index : 0]; }
    void SetMarketSelection(int32_t selected, int32_t count1, int32_t count2);
    void SetSelectedAdvert(int32_t index);

    CMarketAd adverts[kMarketAdverts];
    int32_t selected = -1;
    int32_t counts[2] = {};
    int32_t trailing[2] = {-1, -1};
};

// The price of a vehicle on the market: the online market's listed price when it has one, else the
// vehicle's own value (0 for a missing vehicle). Never waits: a vehicle the market has not listed
// yet is asked for in the background through the hook, and its own value answers meanwhile.
int32_t GetMarketPrice(int32_t vehicle);
