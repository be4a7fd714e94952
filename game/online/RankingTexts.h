#pragma once
// The ranking service's answers: the two write results and the two read answers (a header, then rows).
// Below them, the requests the local server's ranking service answers.

#include "qvNet/qvNetTexts.h"

#define RANKING_TEXT(symbol, descriptor, bankName) \
    inline constexpr qvNetText symbol{descriptor, qvStoreCRC16Text(descriptor), bankName}

RANKING_TEXT(kRankingAUpdateStatsSolo, "Ranking::a_update_stats_solo(int)", "CRC_A_UPDATE_STATS_SOLO");
RANKING_TEXT(kRankingAUpdateStatsMulti, "Ranking::a_update_stats_multi(int)", "CRC_A_UPDATE_STATS_MULTI");
RANKING_TEXT(kRankingAReadStatsGlobal, "Ranking::a_read_stats_global(GlobalResultHeader,GlobalResultRow[])",
             "CRC_A_READ_STATS_GLOBAL");
RANKING_TEXT(kRankingAReadStatsSoloChall,
             "Ranking::a_read_stats_solo_chall(SoloChallResultHeader,SoloChallResultRow[])",
             "CRC_A_READ_STATS_SOLO_CHALL");

// The requests of the reads and the solo write that the ranking service answers with the above.
RANKING_TEXT(kRankingRReadStatsSoloChallRank, "Ranking::r_read_stats_solo_chall_rank(byte,longlong,int,int)",
             "CRC_R_READ_STATS_SOLO_CHALL_RANK");
RANKING_TEXT(kRankingRUpdateStatsSolo, "Ranking::r_update_stats_solo(int,byte,longlong,int,int,int,int,string)",
             "CRC_R_UPDATE_STATS_SOLO");

#undef RANKING_TEXT
