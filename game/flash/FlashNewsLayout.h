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

// What the spot news needs of the world: the address of an unlock entry's position; null when
// the entry or the address is unknown.
struct NewsLayoutHooks {
    const char* (*spotAddress)(uint64_t unlockId) = nullptr;
};

void SetNewsLayoutHooks(const NewsLayoutHooks& hooks);
// The database text of the heading of a type; 0 for a type without one.
uint64_t NewsHeadingTextId(int32_t type);
void ShowNews(const CPlayerNews& record, qvFlashHandle movie);
