#pragma once
// One news record shown in the news layout of the menu movie: its heading by type, date, title, the
// body's first character apart, and the rankings rows, spot address or club data of its layout.

#include <cstdint>

#include "player/CPlayerNewsList.h"
#include "qvFlash/qvFlash.h"

constexpr int32_t kNewsRankingRows = 10;
constexpr int32_t kNewsRankingNameSize = 16;
constexpr const char* kNewsRankClip = "ss_menu/news/news_layout/ranks/%d";
constexpr const char* kNewsUnknownAddress = "Zuze";
constexpr const char* kNewsPictureClip = "ss_menu/news/news_layout/pict";
constexpr const char* kNewsLocationClip = "ss_menu/news/news_layout/spot_datas/location/pict";
constexpr const char* kNewsLocationCircleClip = "ss_menu/news/news_layout/spot_datas/location/circle";
// The draw hooks answer the clips by their last names.
constexpr const char* kNewsPictureHook = "news_layout/pict";
constexpr const char* kNewsLocationHook = "location/pict";

// What the spot news needs of the world: the address of an unlock entry's position (null when the
// entry or the address is unknown), the entry's position on the island map and the map's picture
// with the map's size (false when unknown).
struct NewsLayoutHooks {
    const char* (*spotAddress)(uint64_t unlockId) = nullptr;
    bool (*spotMapPosition)(uint64_t unlockId, float* x, float* y) = nullptr;
    bool (*islandMap)(uint32_t* texture, float* width, float* height) = nullptr;
};

void SetNewsLayoutHooks(const NewsLayoutHooks& hooks);
// The database text of the heading of a type; 0 for a type without one.
uint64_t NewsHeadingTextId(int32_t type);
// Layouts 2, 3 and 5 show the record's picture in the layout's picture clip while it has one.
void ShowNews(const CPlayerNews& record, qvFlashHandle movie);

// A record's picture words: the movie texture of the picture and the picture's own id. A record has a
// picture when both are set.
bool NewsHasPicture(const CPlayerNews& record);
void SetNewsPicture(CPlayerNews& record, uint32_t texture, int32_t pictureId);
// Registers the news picture's draw hook and forgets every record's picture.
void ClearPictures(CPlayerNewsList& list);
// The spot of the record on the island map: the map's picture in the location clip and the circle
// moved over the spot and shown, when the map's size is known.
void ShowSpotLocation(const CPlayerNews& record, qvFlashHandle movie);
// The news screen closes: its pictures are drawn no more.
void HideNewsPictures();
