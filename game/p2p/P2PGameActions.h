/*
 * Defines the message constants that senders and receivers use to recognise each other's
 * datagrams. Each id is computed from the descriptor text at compile time, and a sender puts it at
 * the start of the message, as NetGameMaster::QueryP2P() does with begin_write(). The text is
 * therefore part of the protocol: changing one character, even a blank or a misspelling, gives the
 * message another id that older peers do not know. kP2PNameTable gathers the messages for
 * registration and logging, and the layouts at the end stay out of it.
 */
#pragma once
// The messages peers of a session exchange, and the game server's messages that reach the same port:
// each descriptor text with its id and the name under which the service registers it in the id bank.

#include <cstdint>

#include "qvNet/qvNetTexts.h"

// Takes the descriptor once and uses it twice, so the text and its id cannot drift apart. The
// constants are inline, so all source files that include the header share one definition. The
// macro is undefined after the last use.
#define P2P_TEXT(symbol, descriptor, bankName) \
    inline constexpr qvNetText symbol{descriptor, qvStoreCRC16Text(descriptor), bankName}

// The "v9" at the end is hashed with the rest, so raising it when the layout changes gives a new
// id, and peers with the old layout no longer take the message for theirs.
P2P_TEXT(kP2PRLogin, "CP2GameAction::r_p2plogin(object session, uint gameId, uint userID, object player with windows)v9",
         "CRC_R_P2PLOGIN");
P2P_TEXT(kP2PALogin, "CP2GameAction::a_p2plogin(int index)v8", "CRC_A_P2PLOGIN");
// The compiler joins the pieces before hashing, so where the text is split has no effect on the
// id. A blank lost at a seam would: "object " and "player]" must still give "object player]".
P2P_TEXT(kP2PSessionInfos,
         "CP2GameAction::crc_current_session_infos(int your_index,byte islobbying,int nettime,[byte object_index,object "
         "player]=NULL,...)v7",
         "CRC_CURRENT_SESSION_INFOS");
P2P_TEXT(kP2PEIncomingPlayer, "CP2GameAction::e_incoming_player(uint gameid,int player index,object p2player)",
         "CRC_E_INCOMING_PLAYER");
P2P_TEXT(kP2PELeavingPlayer, "CP2GameAction::e_leaving_player(int player_index)", "CRC_E_LEAVING_PLAYER");
P2P_TEXT(kP2PEKeepAlive, "CP2GameAction::e_keepalive(uint gameId, int player_index)", "CRC_E_KEEPALIVE");
// A bare name instead of a signature, and the one message here that kP2PNameTable does not list.
P2P_TEXT(kP2PRKeepAliveOther, "R_KEEPALIVE", "R_KEEPALIVE");
P2P_TEXT(kP2PEDeclarePlayerState, "CP2GameAction::e_declare_player_state(int player_index,uint state)",
         "CRC_E_DECLARE_PLAYER_STATE");
// Distinct from kP2PEDeclarePlayerState: the state is a ubyte here and a uint there, so the two
// must not be read with the same code.
P2P_TEXT(kP2PEPlayerState, "CP2GameAction::e_p2p_player_state(int player_index,ubyte state)", "CRC_E_P2P_PLAYER_STATE");
P2P_TEXT(kP2PEStartSignal, "CP2GameAction::e_start_signal(byte gamemaster_index, [byte player_index],...)",
         "CRC_E_START_SIGNAL");
P2P_TEXT(kP2PENewGameMaster, "CP2GameAction::e_iam_the_newgamemaster(byte player index,uint gameid)",
         "CRC_E_IAM_THE_NEWGAMEMASTER");
P2P_TEXT(kP2PRProbe, "CP2GameAction::r_p2pprobe(byte player_index)", "CRC_R_P2P_PROBE");
// Answers kP2PRProbe and adds the number of active players to the index.
P2P_TEXT(kP2PAProbe, "CP2GameAction::a_p2pprobe(byte player_index,byte nb_active_players)", "CRC_A_P2P_PROBE");
P2P_TEXT(kP2PRCheckPlayer,
         "CP2GameAction::r_check_this_player(byte player index,uint gameid,byte player_to_check_index,uint "
         "player_to_check_userid)",
         "CRC_R_CHECK_THIS_PLAYER");
// Repeats the four fields of kP2PRCheckPlayer in the same order, so the asker can tell which check
// is answered, then adds the time without reception and a position.
P2P_TEXT(kP2PACheckPlayer,
         "CP2GameAction::a_check_this_player(byte player index,uint gameid,byte player_to_check_index,uint "
         "player_to_check_userid,uint duration_no_recv,qvMatrix4 pos)",
         "CRC_A_CHECK_THIS_PLAYER");
P2P_TEXT(kP2PRRoundTrip, "CP2GameAction::r_roundtrip_update(byte idx,byte reqid)", "CRC_R_ROUNDTRIP_UPDATE");
// The reqid of the request comes back here, which lets the asker pair an answer with its own
// request before using the two times.
P2P_TEXT(kP2PARoundTrip, "CP2GameAction::a_roundtrip_update(byte idx,byte reqid,qvF32 t2,qvF32 t3)",
         "CRC_A_ROUNDTRIP_UPDATE");
// Four of the floats have no name in the text. Naming them here would change the id.
P2P_TEXT(kP2PENewConfig,
         "CP2GameAction::e_new_config(byte index,float qos_retime,float qos_gameobjects,float,float,float,float,int "
         "localcorrection,int debugmode,float correction_range)",
         "CRC_E_NEW_CONFIG");
// The runs of tabs and blanks inside the text are hashed too, so they must survive any
// reformatting.
P2P_TEXT(kP2PRRetime,
         "CP2GameAction::r_retime_physic_variable(byte playerindex,qvU32 timestamp,byte carstateflags,qvvector3 "
         "pos,qvvector3 at,qvvector3 up,\t\t\t\t\t\t   float accel,float brake,float handbrake,float steer,float "
         "clutch ,\t\t\t\t\t\t   ushort gear,qvvector3 angularvelocity,qvvector linearvelocity,\t\t\t\t\t\t   "
         "float lean,qvU16 wheeling)",
         "CRC_R_RETIME_PHYSIC_VARIABLE");
P2P_TEXT(kP2PRMinimalUpdate, "CP2GameAction::r_minimal_update(byte playerindexindex,byte carstateflags,qvVector3 pos)",
         "CRC_R_MINIMAL_UPDATE");
P2P_TEXT(kP2PEPlayerPos, "CP2GameAction::e_player_pos(byte index,qvMatrix pos)", "CRC_E_PLAYER_POS");
// Carries a score after the position, so it has an id of its own beside kP2PEPlayerPos.
P2P_TEXT(kP2PEPlayerPosLobby, "CP2GameAction::e_player_pos_lobby(byte index,qvMatrix pos,uint score)",
         "CRC_E_PLAYER_POS_LOBBY");
P2P_TEXT(kP2PEViewpoint, "CP2GameAction::e_viewpoint_update(byte index,qvVector3 pos)", "CRC_E_VIEWPOINT_UPDATE");
P2P_TEXT(kP2PECarHasChanged,
         "CP2GameAction::e_car_has_changed(byte index,int car_id,int car_color,int rimIndice,int interiorIndice)",
         "CRC_E_CAR_HAS_CHANGED");
P2P_TEXT(kP2PEHonking, "CP2GameAction::e_player_honking(byte index)", "CRC_E_PLAYER_HONKING");
P2P_TEXT(kP2PEWindows, "CP2GameAction::e_player_windows(byte index,byte direction)", "CRC_E_PLAYER_WINDOWS");
P2P_TEXT(kP2PEWeatherSync, "CP2GameAction::e_weather_sync(float time,float speed_coef)", "CRC_E_WEATHER_SYNC");
// The version stands inside the name here, with the same effect on the id as a suffix.
P2P_TEXT(kP2PEGameObjectDico, "CP2GameAction::e_gameobject_dico_v18(uint gameid)", "CRC_E_GAMEOBJECT_DICO");
// The prefix is "CP2PGameAction", not the "CP2GameAction" of its neighbours, and has to stay so
// for the id to match.
P2P_TEXT(kP2PRMessage, "CP2PGameAction::r_message(int player_index,string)", "CRC_R_MESSAGE");
P2P_TEXT(kP2PEVoice, "CP2GameAction::e_voice_packet()V1", "CRC_E_VOICE_PACKET");
P2P_TEXT(kP2PEOpenStream, "CP2GameAction::e_openreplaystream_cmd(uint streamid)", "CRC_E_OPENREPLAYSTREAM_CMD");
P2P_TEXT(kP2PECloseStream, "CP2GameAction::e_closereplaystream_cmd(uint streamid)", "CRC_E_CLOSEREPLAYSTREAM_CMD");
// The bracketed pair repeats for each client, while kP2PERequestNatForward names a single user and
// adds an index and a cookie.
P2P_TEXT(kP2PERequestNat, "coreresquests::e_request_nat(uint gameid,[uint userid,object clientdesc],...)",
         "CRC_E_REQUEST_NAT");
P2P_TEXT(kP2PERequestNatForward, "coreresquests::e_request_nat_forward(uint gameid, uint userid, int index, int cookie)",
         "CRC_E_REQUEST_NAT_FORWARD");
// NetGameMaster::QueryP2P() writes these three fields in this order.
P2P_TEXT(kP2PEQueryP2P, "coreresquests::e_queryp2p(uint sessionid,uint userid,object clientdesc)", "CRC_E_QUERYP2P");
// The braces hold the fields of one user, and nbusers tells how many such groups follow.
P2P_TEXT(kP2PGpsTrackUsersAnswer,
         "gpstracker::a_track_users(uint nbusers,{float PosX, float PosY, float PosZ, string name,uint gid,ushort "
         "type, ubyte level, long uid, longlong xuid, byte friend, byte clubv4})",
         "CRC_GPSTRACKER_A_TRACK_USERS");
P2P_TEXT(kP2PGpsDensityAnswer, "gpstracker::a_get_density_map_by_level_ex2_plus(buffer map,uint players)",
         "CRC_GPSTRACKER_A_GET_DENSITY_MAP");
// "SessioMaster" is spelled this way here and in kP2PSpotDensity, but "SessionMaster" in the other
// texts; each spelling is part of its id.
P2P_TEXT(kP2PSessionDensityAnswer, "SessioMaster::a_sessiondensity()", "CRC_A_DENSITY_GAMEMASTERSESSION");
P2P_TEXT(kP2PDeclareEvent, "clobby::r_declare_event(ushort,int,int,int,int,int,int,ulonglong)", "CRC_R_DECLARE_EVENT");
P2P_TEXT(kP2PNotifyNews, "News::e_notifynews()", "CRC_E_NOTIFYNEWS");
P2P_TEXT(kP2PNotifyGameMaster, "SessionMaster::e_notify(uint,byte,uint)", "CRC_E_NOTIFY_GAMEMASTERSESSION");
P2P_TEXT(kP2PGetSessionInfos, "SessionMaster::r_GetSessionInfos(uint)", "CRC_R_GETSESSIONINFOS");
P2P_TEXT(kP2PUpdateFreeRide, "SessionMaster::r_update_freeride(object qvNetSessionFreeRide)",
         "CRC_R_UPDATE_GAMEMASTER_FREERIDESESSION");
P2P_TEXT(kP2PSpotDensity, "SessioMaster::e_update_spotdensity_by_id(qvU64 hashcode, int nbPlayer)",
         "CRC_E_UPDATE_SPOTDENSITY_BY_ID");

// Layouts.
P2P_TEXT(kP2PPlayerRecord,
         "CP2PGameService::playerwith_userid_color_paint_rim_interior_lockTable_avatar_windows_deluxe3_networkedstate_"
         "nattype_packhcode_level_country_stateflags_deluxesec2_score_carname_groupname_upgrade_icr_gamespyinfos()",
         "");
P2P_TEXT(kP2PExtendedInfo, "CExtendedInfoGamespy::CExtendedInfoGamespy()", "");
// The braces group the fields of one record; like the other layouts, this describes data and is
// not listed in kP2PNameTable.
P2P_TEXT(kP2PGameSessionExtra,
         "coreresquests::gamesession_extra_infos({byte clientnat_type,uint userID,short client_type,byte language,int "
         "DBcarID,byte level}=NULL)",
         "");

#undef P2P_TEXT

// The peer-to-peer name table: registered in the id bank while the service runs, and the names of
// its logs.
inline constexpr const qvNetText* kP2PNameTable[] = {
    &kP2PGetSessionInfos,   &kP2PRLogin,           &kP2PALogin,          &kP2PSessionInfos,
    &kP2PEIncomingPlayer,   &kP2PELeavingPlayer,   &kP2PEKeepAlive,      &kP2PEDeclarePlayerState,
    &kP2PEPlayerState,      &kP2PEStartSignal,     &kP2PENewGameMaster,  &kP2PRProbe,
    &kP2PAProbe,            &kP2PRCheckPlayer,     &kP2PACheckPlayer,    &kP2PRRoundTrip,
    &kP2PARoundTrip,        &kP2PENewConfig,       &kP2PRRetime,         &kP2PRMinimalUpdate,
    &kP2PEPlayerPos,        &kP2PEPlayerPosLobby,  &kP2PEViewpoint,      &kP2PECarHasChanged,
    &kP2PEHonking,          &kP2PEWindows,         &kP2PEWeatherSync,    &kP2PEGameObjectDico,
    &kP2PRMessage,          &kP2PEVoice,           &kP2PEOpenStream,     &kP2PECloseStream,
    &kP2PERequestNat,       &kP2PERequestNatForward, &kP2PEQueryP2P,     &kP2PGpsTrackUsersAnswer,
    &kP2PGpsDensityAnswer,  &kP2PSessionDensityAnswer, &kP2PDeclareEvent, &kP2PNotifyNews,
    &kP2PNotifyGameMaster,  &kP2PUpdateFreeRide,   &kP2PSpotDensity,
};
// Follows the table, which has 43 entries now. A new message needs its own line in the table as
// well as its definition, since nothing checks one against the other.
inline constexpr int kP2PNameCount = static_cast<int>(sizeof kP2PNameTable / sizeof kP2PNameTable[0]);

// The name of a peer-to-peer message, "[???]" when it is none.
const char* GetP2PMessageName(uint16_t id);
