/*
 * Fixes at compile time the messages by which a client asks the directory who serves a request,
 * and the request ids that stand for the services in that question. Each message is a qvNetText
 * whose id is computed from its descriptor text, so two programs understand each other only while
 * they hold the same text, character for character. The table kDiscoveryIds then picks one request
 * per service, some defined here and others in the database, session master and resource headers.
 * A position in that table is also the service's answer slot, so the order of its entries is part
 * of the protocol.
 */
#pragma once
// The request-handler directory's messages, the log server's two events, and the request ids the
// discovery asks for: position k of the discovery (k from 0 to 22) holds a request served by the
// service that answer slot k binds (the log server, the game master, the GPS tracker, the user
// database, the user map, team, news, replay, car dealer, statistics, the ten storage services, the
// net configuration's storage, ranking, and the check service). The local server's directory reads
// the same table.

#include <cstdint>

#include "online/DatabaseTexts.h"
#include "qvNet/qvNetResourceTexts.h"
#include "qvNet/qvNetSessionMasterTexts.h"
#include "qvNet/qvNetTexts.h"

// The descriptor is written once and used both as the text and as the input of the id, so the two
// cannot drift apart. Adjacent string literals are joined before the id is computed: where a long
// descriptor is split over lines makes no difference, but each space inside the quotes counts.
#define DISCOVERY_TEXT(symbol, descriptor, bankName) \
    inline constexpr qvNetText symbol{descriptor, qvStoreCRC16Text(descriptor), bankName}

// The extended question names the user and the session besides the request ids, so a user id has
// to be known before it is sent.
DISCOVERY_TEXT(kCoreRGetRequestHandlersEx,
               "coreresquests::r_get_request_handlers_ex(uint user_id_in,ulonglong session_id_in,ushort "
               "request_crc_in[COREREQUESTS_MAX_GETRPC_HANDLERS_EX],object context=NULL)",
               "COREREQUESTS_R_GET_REQUEST_HANDLERS");
// By its text, each answer entry repeats the request id next to the address and port, so an entry
// can be matched by id.
DISCOVERY_TEXT(kCoreAGetRequestHandlersEx,
               "coreresquests::a_get_request_handlers_ex((ushort request_crc_in,uint ip_address,ushort "
               "port)[COREREQUESTS_MAX_GETRPC_HANDLERS_EX])",
               "COREREQUESTS_A_GET_REQUEST_HANDLERS");
DISCOVERY_TEXT(kCoreRLog, "coreresquests::r_log(string server_name,string hostname_in,string txt)",
               "COREREQUESTS_R_LOG");
DISCOVERY_TEXT(kCoreRLogStat,
               "coreresquests::r_logstat(string clientname[LOGSTAT_MAX_CLIENT_NAME],string "
               "application_name[LOGSTAT_MAX_APP_NAME],string section[LOGSTAT_MAX_SECTION_NAME],string "
               "event[LOGSTAT_MAX_EVENT_NAME],ushort status,uint count)",
               "");
// The uneven spacing and the capitals in this descriptor go into the id. Tidying them would give a
// different id, which a peer holding the old text would not recognise.
DISCOVERY_TEXT(kCoreEUpdateUser,
               "coreresquests::e_update_user(uint user_id_in, uint team_id_in, string nickname_in, int nat_type, "
               "ULONGLONG uid, short client_type, float coord_x_in, float coord_z_in, int level_in, int "
               "car_type_in, uint game_id_in, qvU64 car_cat)",
               "COREREQUESTS_E_UPDATE_USER");
// The wording, with its spaces and the trailing v5, is hashed as it stands. This id stands for the
// GPS tracker at position 2.
DISCOVERY_TEXT(kGpsRTrackUsers,
               "gpstracker::r_track_users(short client type, uint userID,uint teamID,uint gameID, uint "
               "nbusers,float PosX, float PosY, float PosZ, object pref = NULL v5)",
               "CRC_GPSTRACKER_R_TRACK_USERS");
DISCOVERY_TEXT(kGpsRDensityMapEx2Plus,
               "gpstracker::r_get_density_map_by_level_ex2_plus(ushort client_type,byte level,uint current_filter)",
               "CRC_GPSTRACKER_R_GET_DENSITYMAP_BY_LEVEL_EX2_PLUS");
DISCOVERY_TEXT(kTeamRTeamExist, "coreresquests::club_r_team_exist(uint user_id_in, STeamDetails team_details_in)",
               "COREREQUESTS_R_TEAM_EXIST");
DISCOVERY_TEXT(kNewsRGetNews, "News::r_getnews(uint,uint)", "CRC_R_GETNEWS");
DISCOVERY_TEXT(kReplayRCreateStream,
               "coreresquests::r_create_replay_stream(uint user_id_in,string user_name_in,string "
               "stream_name_in,object playerdata = NULL)",
               "COREREQUESTS_R_CREATE_REPLAY_STREAM");
DISCOVERY_TEXT(kCarDealerRFilterCars, "Actors::r_cardealer_filtercars(int* id_car)", "CRC_R_CARDEALER_FILTERCARS");
DISCOVERY_TEXT(kStatsRGetServerTime, "Stats::r_getservertime()", "CRC_R_STATS_GETSERVERTIME");
// Asked for at position 21, right after the run of file-open ids.
DISCOVERY_TEXT(kRankingRReadGlobalRank, "Ranking::r_read_stats_global_rank(byte,int,int,filters)",
               "CRC_R_READ_STATS_GLOBAL_RANK");
DISCOVERY_TEXT(kCheckRCheckString, "Check::r_check_string(char*)", "CRC_R_CHECK_STRING");

// The plain question carries request ids alone. It shares its bank name with the extended form
// above, so a log line with that name does not tell which of the two was meant; the ids come from
// the differing descriptors.
DISCOVERY_TEXT(kCoreRGetRequestHandlers,
               "coreresquests::r_get_request_handlers(ushort request_crc_in[COREREQUESTS_MAX_GETRPC_HANDLERS])",
               "COREREQUESTS_R_GET_REQUEST_HANDLERS");
DISCOVERY_TEXT(kCoreAGetRequestHandlers,
               "coreresquests::a_get_request_handlers((ushort request_crc_in,uint ip_address,ushort "
               "port)[COREREQUESTS_MAX_GETRPC_HANDLERS])",
               "COREREQUESTS_A_GET_REQUEST_HANDLERS");
DISCOVERY_TEXT(kCoreRGetRequestHandler, "coreresquests::r_get_request_handler(ushort request_crc_in)",
               "COREREQUESTS_R_GET_REQUEST_HANDLER");
DISCOVERY_TEXT(kCoreAGetRequestHandler,
               "coreresquests::a_get_request_handler({uint ip_address,ushort port}=NULL)",
               "COREREQUESTS_A_GET_REQUEST_HANDLER");

#undef DISCOVERY_TEXT

constexpr int kDiscoverySlots = 128;
constexpr int kDiscoveryPlainSlots = 16;
// Sizes the table below, positions 0 to 22. One initialiser too many fails to compile, but one too
// few compiles and leaves a zero id at the end, so change the count and the list together.
constexpr int kDiscoveryBoundSlots = 23;

// Position k's request id; the storage positions 10 to 19 and 20 all ask for the file service's open.
inline constexpr uint16_t kDiscoveryIds[kDiscoveryBoundSlots] = {
    kCoreRLog.id,
    kTextSmRCreateOrJoinFreeRideEx.id,
    kGpsRTrackUsers.id,
    kDbRLoginPc.id,
    kCoreEUpdateUser.id,
    kTeamRTeamExist.id,
    kNewsRGetNews.id,
    kReplayRCreateStream.id,
    kCarDealerRFilterCars.id,
    kStatsRGetServerTime.id,
    kResourceROpenFile.id,
    kResourceROpenFile.id,
    kResourceROpenFile.id,
    kResourceROpenFile.id,
    kResourceROpenFile.id,
    kResourceROpenFile.id,
    kResourceROpenFile.id,
    kResourceROpenFile.id,
    kResourceROpenFile.id,
    kResourceROpenFile.id,
    kResourceROpenFile.id,
    kRankingRReadGlobalRank.id,
    kCheckRCheckString.id,
};

// The check and save-game services' requests, and the statistics service's time.
inline constexpr qvNetText kCheckACheckString{"Check::a_check_string(char*)",
                                              qvStoreCRC16Text("Check::a_check_string(char*)"), "CRC_A_CHECK_STRING"};
// The macro is undefined by now, so here and in the texts below the descriptor stands twice. Both
// copies must be changed together, or the id no longer belongs to the text beside it.
inline constexpr qvNetText kSavegameRCheck{"Savegame::r_check()", qvStoreCRC16Text("Savegame::r_check()"),
                                           "CRC_R_SAVEGAME_CHECK"};
inline constexpr qvNetText kSavegameACheck{"Savegame::a_check()", qvStoreCRC16Text("Savegame::a_check()"),
                                           "CRC_A_SAVEGAME_CHECK"};
inline constexpr qvNetText kSavegameRSave{"Savegame::r_save()", qvStoreCRC16Text("Savegame::r_save()"),
                                          "CRC_R_SAVEGAME_SAVE"};
inline constexpr qvNetText kSavegameASave{"Savegame::a_save()", qvStoreCRC16Text("Savegame::a_save()"),
                                          "CRC_A_SAVEGAME_SAVE"};
// Answers kStatsRGetServerTime, the request that stands for the statistics service at position 9.
inline constexpr qvNetText kStatsAGetServerTime{"Stats::a_getservertime(uint timesec,uint timesecgmt)",
                                                qvStoreCRC16Text("Stats::a_getservertime(uint timesec,uint timesecgmt)"),
                                                "CRC_A_STATS_GETSERVERTIME"};
