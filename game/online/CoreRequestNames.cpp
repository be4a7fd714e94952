/*
 * Gives message ids readable names by registering entries that tie a descriptor text, its id and a
 * bank name together. Two tables cover the core requests and the GPS tracker; RegisterNames adds
 * such a table entry by entry and skips ids that already have a name. RegisterServiceFamilyNames
 * instead hands over, in one batch, descriptors defined with the requests themselves. Since the
 * first name given to an id stays, the order in which these functions are called decides which
 * name a shared id shows.
 */
#include "online/CoreRequestNames.h"

#include "online/CoreRequestTexts.h"
#include "online/DatabaseTexts.h"
#include "online/DiscoveryTexts.h"
#include "online/RankingTexts.h"
#include "p2p/P2PGameActions.h"
#include "qvStore/qvStoreBank.h"

// Builds an entry for a message whose descriptor is spelled only here. The id is the 16-bit CRC of
// the descriptor, computed from the same literal that is stored as the text, so the two cannot
// disagree. Every character of the descriptor counts, including its spelling, spaces and parameter
// names: tidying one up would give the entry another id, and messages with the old id would lose
// their name. The bank name is only a label and does not affect the id.
#define NAMED(bankName, descriptor) qvNetText{descriptor, qvStoreCRC16Text(descriptor), bankName}

// Entries come in two forms. Those in braces borrow text and id from the descriptor constants the
// requests use, so GETNEXT_RESOURCE follows the very id that GetNextResource writes; the NAMED
// ones, such as GETPREV_RESOURCE, carry their own text. Long descriptors are split into adjacent
// literals, which the compiler joins before the CRC is taken: "int " and "nb_wanted_in)" become
// "int nb_wanted_in)", so the split is harmless but a lost space at the seam is not. The declared
// count must match the entries: one too many does not compile, one too few leaves an unfilled
// entry at the end.
const qvNetText kCoreRequestNames[kCoreRequestNameCount] = {
    {kCoreEUpdateUser.text, kCoreEUpdateUser.id, "COREREQUESTS_E_UPDATE_USER"},
    {kCoreRGetRequestHandlers.text, kCoreRGetRequestHandlers.id, "COREREQUESTS_R_GET_REQUEST_HANDLERS"},
    {kCoreAGetRequestHandlers.text, kCoreAGetRequestHandlers.id, "COREREQUESTS_A_GET_REQUEST_HANDLERS"},
    {kCoreRGetRequestHandler.text, kCoreRGetRequestHandler.id, "COREREQUESTS_R_GET_REQUEST_HANDLER"},
    {kCoreAGetRequestHandler.text, kCoreAGetRequestHandler.id, "COREREQUESTS_A_GET_REQUEST_HANDLER"},
    {kCoreRGetNextResource.text, kCoreRGetNextResource.id, "COREREQUESTS_R_GETNEXT_RESOURCE"},
    {kCoreAGetNextResource.text, kCoreAGetNextResource.id, "COREREQUESTS_A_GETNEXT_RESOURCE"},
    NAMED("COREREQUESTS_R_GETPREV_RESOURCE",
          "coreresquests::r_getprev_resource(uint current_resourceID,string filter_prefix,uint crc_res_type)"),
    NAMED("COREREQUESTS_A_GETPREV_RESOURCE", "coreresquests::a_getprev_resource(byte errcode,object orb_resource=NULL)"),
    {kCoreRGetResource.text, kCoreRGetResource.id, "COREREQUESTS_R_GET_RESOURCE"},
    {kCoreAGetResource.text, kCoreAGetResource.id, "COREREQUESTS_A_GET_RESOURCE"},
    {kCoreRLog.text, kCoreRLog.id, "COREREQUESTS_R_LOG"},
    NAMED("COREREQUESTS_R_TEAM_EXIST", "coreresquests::club_r_team_exist(uint user_id_in, STeamDetails team_details_in)"),
    NAMED("COREREQUESTS_A_TEAM_EXIST", "coreresquests::club_a_team_exist(TeamResult res_out)"),
    NAMED("COREREQUESTS_R_TEAM_ADD", "coreresquests::team_r_team_add(uint user_id_in, STeamDetails team_details_in)"),
    NAMED("COREREQUESTS_A_TEAM_ADD", "coreresquests::team_a_team_add(TeamResult res_out, STeamDetails team_details_out)"),
    NAMED("COREREQUESTS_R_TEAM_DELETE", "coreresquests::club_r_team_delete(uint user_id_in, uint team_id_in)"),
    NAMED("COREREQUESTS_A_TEAM_DELETE", "coreresquests::club_a_team_delete(TeamResult res_out)"),
    NAMED("COREREQUESTS_R_TEAM_UPDATE", "coreresquests::club_r_team_update(uint user_id_in, STeamDetails team_details_in)"),
    NAMED("COREREQUESTS_A_TEAM_UPDATE", "coreresquests::club_a_team_update(TeamResult res_out)"),
    NAMED("COREREQUESTS_R_TEAM_DETAILS", "coreresquests::club_r_team_details(uint user_id_in, uint team_id_in)"),
    NAMED("COREREQUESTS_A_TEAM_DETAILS",
          "coreresquests::club_a_team_details(TeamResult res_out, STeamDetails team_details_out)"),
    NAMED("COREREQUESTS_R_TEAM_GET_NB", "coreresquests::club_r_team_getnb(uint user_id_in)"),
    NAMED("COREREQUESTS_A_TEAM_GET_NB", "coreresquests::club_a_team_getnb(int res_out)"),
    NAMED("COREREQUESTS_R_TEAM_ENUM", "coreresquests::club_r_team_enum(uint user_id_in, int offset_in, int nb_wanted_in)"),
    NAMED("COREREQUESTS_A_TEAM_ENUM", "coreresquests::club_a_team_enum(int nb_teams_out, char *buffer_out)"),
    NAMED("COREREQUESTS_R_TEAMMEMBER_ADD",
          "coreresquests::team_r_teammember_add(uint user_id_in, STeamMemberDetails member_details_in)"),
    NAMED("COREREQUESTS_A_TEAMMEMBER_ADD",
          "coreresquests::team_a_teammember_add(TeamResult res_out, STeamMemberDetails member_details_out)"),
    NAMED("COREREQUESTS_R_TEAMMEMBER_REMOVE",
          "coreresquests::club_r_teammember_delete(uint user_id_in, uint team_id_in, uint member_id_in)"),
    NAMED("COREREQUESTS_A_TEAMMEMBER_REMOVE", "coreresquests::club_a_teammember_delete(TeamResult res_out)"),
    NAMED("COREREQUESTS_R_TEAMMEMBER_UPDATE",
          "coreresquests::team_r_teammember_update(uint user_id_in, STeamMemberDetails member_details_in)"),
    NAMED("COREREQUESTS_A_TEAMMEMBER_UPDATE", "coreresquests::team_a_teammember_update(TeamResult res_out)"),
    NAMED("COREREQUESTS_R_TEAMMEMBER_DETAILS",
          "coreresquests::team_r_teammember_details(uint user_id_in, uint member_id_in)"),
    NAMED("COREREQUESTS_A_TEAMMEMBER_DETAILS",
          "coreresquests::team_a_teammember_details(TeamResult res_out, STeamMemberDetails member_details_out)"),
    NAMED("COREREQUESTS_R_TEAMMEMBER_GET_NB", "coreresquests::club_r_teammember_getnb(uint user_id_in, uint team_id_in)"),
    NAMED("COREREQUESTS_A_TEAMMEMBER_GET_NB", "coreresquests::club_a_teammember_getnb(int res_out)"),
    NAMED("COREREQUESTS_R_TEAMMEMBER_ENUM", "coreresquests::team_r_teammember_enum(uint user_id_in, uint team_id_in)"),
    NAMED("COREREQUESTS_A_TEAMMEMBER_ENUM", "coreresquests::team_a_teammember_enum(int nb_members_out, char *buffer_out)"),
    NAMED("COREREQUESTS_R_TEAMPRIZE_ADD", "coreresquests::r_teamprize_add(uint user_id_in, STeamPrizeDetails prize_details_in)"),
    NAMED("COREREQUESTS_A_TEAMPRIZE_ADD",
          "coreresquests::a_teamprize_add(TeamResult res_out, STeamPrizeDetails prize_details_out)"),
    NAMED("COREREQUESTS_R_TEAMPRIZE_REMOVE",
          "coreresquests::r_teamprizer_delete(uint user_id_in, uint team_id_in, uint prize_id)"),
    NAMED("COREREQUESTS_A_TEAMPRIZE_REMOVE", "coreresquests::a_teamprize_delete(TeamResult res_out)"),
    NAMED("COREREQUESTS_R_TEAMPRIZE_DETAILS",
          "coreresquests::r_teamprize_details(uint user_id_in, uint team_id_in, uint prize_id)"),
    NAMED("COREREQUESTS_A_TEAMPRIZE_DETAILS",
          "coreresquests::a_teamprize_details(TeamResult res_out, STeamPrizeDetails prize_details_out)"),
    NAMED("COREREQUESTS_R_TEAMPRIZE_GET_NB",
          "coreresquests::r_teamprize_getnb(uint user_id_in, uint team_id_in, PrizeType prize_type)"),
    NAMED("COREREQUESTS_A_TEAMPRIZE_GET_NB", "coreresquests::a_teamprize_getnb(int res_out)"),
    NAMED("COREREQUESTS_R_TEAMPRIZE_ENUM",
          "coreresquests::r_teamprize_enum(uint user_id_in, uint team_id_in, PrizeType prize_type, int offset_in, int "
          "nb_wanted_in)"),
    NAMED("COREREQUESTS_A_TEAMPRIZE_ENUM", "coreresquests::a_teamprize_enum(int nb_prizes_out, char *buffer_out)"),
    NAMED("COREREQUESTS_R_FRIENDS_TEAMS",
          "coreresquests::club_r_friends_teams(uint user_id_in, uint nb_friends, uint *friends_ids)"),
    NAMED("COREREQUESTS_A_FRIENDS_TEAMS", "coreresquests::club_a_friends_teams(TeamResult res_out, char *buffer_out)"),
    NAMED("COREREQUESTS_R_FRIENDS_GETIDS", "coreresquests::r_friends_getids(uint nb_friends, XUID *friends_xuids)"),
    NAMED("COREREQUESTS_A_FRIENDS_GETIDS",
          "coreresquests::a_friends_getids(uint nb_friends, unsigned int *friends_ids)"),
    NAMED("COREREQUESTS_R_GETTIME", "coreresquests::r_gettime()"),
    {kReplayRCreateStream.text, kReplayRCreateStream.id, "COREREQUESTS_R_CREATE_REPLAY_STREAM"},
    NAMED("COREREQUESTS_R_OPEN_REPLAY_STREAM",
          "coreresquests::r_open_replay_stream(uint user_id_in,string user_name_in,uint stream_id_in,object playerdata "
          "= NULL)"),
    NAMED("COREREQUESTS_E_UNRELIABLEAPPEND_REPLAY_STREAM",
          "coreresquests::e_unreliableappend_replay_stream(uint stream_id_in,object store)"),
    NAMED("COREREQUESTS_R_RELIABLEAPPEND_REPLAY_STREAM",
          "coreresquests::r_reliableappend_replay_stream(uint stream_id_in,object store)"),
    NAMED("COREREQUESTS_A_RELIABLEAPPEND_REPLAY_STREAM", "coreresquests::a_reliableappend_replay_stream(byte errcode)"),
    NAMED("COREREQUESTS_R_CLOSE_REPLAY_STREAM", "coreresquests::r_close_replay_stream(uint stream_id_in)"),
};

// Same layout and same rule for the count. Four of the eight entries borrow existing descriptors,
// and the other four are hashed here. Bank name and descriptor need not be spelled alike: the
// names say DENSITYMAP where the texts say density_map, and only the text decides the id.
const qvNetText kGpsTrackerNames[kGpsTrackerNameCount] = {
    {kGpsRTrackUsers.text, kGpsRTrackUsers.id, "CRC_GPSTRACKER_R_TRACK_USERS"},
    {kP2PGpsTrackUsersAnswer.text, kP2PGpsTrackUsersAnswer.id, "CRC_GPSTRACKER_A_TRACK_USERS"},
    NAMED("CRC_GPSTRACKER_R_GET_DENSITYMAP_BY_LEVEL",
          "gpstracker::r_get_density_map_by_level(ushort client_type,byte level)"),
    NAMED("CRC_GPSTRACKER_A_GET_DENSITYMAP_BY_LEVEL", "gpstracker::a_get_density_map_by_level(buffer map)"),
    NAMED("CRC_GPSTRACKER_R_GET_DENSITYMAP_BY_LEVEL_EX",
          "gpstracker::r_get_density_map_by_level_ex(ushort client_type,byte level,uint current_filter)"),
    NAMED("CRC_GPSTRACKER_A_GET_DENSITYMAP_BY_LEVEL_EX", "gpstracker::a_get_density_map_by_level_ex(buffer map)"),
    {kGpsRDensityMapEx2Plus.text, kGpsRDensityMapEx2Plus.id, "CRC_GPSTRACKER_R_GET_DENSITYMAP_BY_LEVEL_EX2_PLUS"},
    {kP2PGpsDensityAnswer.text, kP2PGpsDensityAnswer.id, "CRC_GPSTRACKER_A_GET_DENSITYMAP_BY_LEVEL_EX2_PLUS"},
};

#undef NAMED

// Registers count entries, in table order, whose ids have no name yet. The test is by id alone, so
// an entry is skipped whether the id came from another text or from the same one, and passing a
// table a second time adds nothing. A count of 0 does nothing.
void RegisterNames(const qvNetText* names, int count) {
    for (int i = 0; i < count; ++i) {
        // Two texts can share an id ("CRC_R_LOGIN_PC" and "COREREQUESTS_R_TEAMMEMBER_ENUM" do): the name
        // given first stays, so the requests this client sends keep theirs.
        if (qvStoreBank::Find(names[i].id) != nullptr) {
            continue;
        }
        // qvNetRegisterTexts takes an array of pointers, so the address of this one pointer serves
        // as an array of length 1. Going one entry at a time lets Find see the entries added
        // before it, so two entries of the same table that share an id are caught as well.
        const qvNetText* one = &names[i];
        qvNetRegisterTexts(&one, 1);
    }
}

// Registers the descriptors of the savegame, database, news, car dealer, statistics, ranking and
// string check messages, plus the two core GetID messages, which kCoreRequestNames does not list.
// Unlike RegisterNames, it does not look for ids already taken. For these names to win a shared
// id, it has to run before RegisterNames is given a table containing the same id.
void RegisterServiceFamilyNames() {
    static const qvNetText* const kFamilies[] = {
        &kSavegameRSave,       &kSavegameASave,          &kSavegameRCheck,          &kSavegameACheck,
        &kDbRLoginPc,          &kDbRLogin,               &kDbRLoginChkSave,         &kDbALogin,
        &kDbRLoginChanged,     &kDbALoginChanged,        &kDbRNewGame,              &kDbRDriverData,
        &kDbADriverData,       &kDbRGetDriverInfos,      &kDbAGetDriverInfos,       &kDbRNewCurrentCar,
        &kDbRDeleteCar,        &kDbADeleteCar,           &kDbRDirectSell,           &kDbRBuyVehicule,
        &kDbRExchange,         &kDbAExchange,            &kDbRRanking,              &kDbARanking,
        &kDbRSetRankingData,   &kDbASetScore,            &kDbRRadios,               &kDbRAdverts,
        &kDbAAdverts,          &kNewsRGetNews,           &kCarDealerRFilterCars,    &kStatsRGetServerTime,
        &kStatsAGetServerTime, &kStatsERankTableUpdate,  &kRankingRReadGlobalRank,  &kRankingAReadStatsGlobal,
        &kRankingAReadStatsSoloChall, &kRankingAUpdateStatsSolo, &kRankingAUpdateStatsMulti, &kCheckRCheckString,
        &kCheckACheckString,   &kCoreRGetId,             &kCoreAGetId,
    };
    // The count follows from the array, so a new descriptor needs only its line above: 43 pointers
    // of 8 bytes are 344 bytes, and 344 / 8 gives 43.
    qvNetRegisterTexts(kFamilies, static_cast<int>(sizeof kFamilies / sizeof kFamilies[0]));
}
