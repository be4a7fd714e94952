/*
 * Defines the session master's message descriptors as compile-time constants and gathers the ones
 * with a bank name in one table. Each id is a 16-bit checksum of the descriptor text, so the text
 * acts as the message's identity and both ends must use exactly the same characters. The table has
 * the pointer form that qvNetRegisterTexts takes, and that function files each id under its
 * symbolic name.
 */
#pragma once
// The game master's messages, each registered in the id bank under its name when the session master
// handler is built.

#include "qvNet/qvNetTexts.h"

// The descriptor is used twice, as the text and as the checksum's input, so the two cannot drift
// apart. The bank name plays no part in the id and can change without affecting the wire.
#define QVNET_SM_TEXT(symbol, descriptor, bankName) \
    inline constexpr qvNetText symbol{descriptor, qvStoreCRC16Text(descriptor), bankName}

QVNET_SM_TEXT(kTextSmRCreateOrJoin,
              "SessionMaster::r_CreateOrJoin(object client,object sessiondesc,object blacklist)",
              "CRC_R_CREATEORJOIN_GAMEMASTERSESSION");
// This text has the same method name as the one before it; only the argument list tells them
// apart, and that is enough to change the checksum's input.
QVNET_SM_TEXT(kTextSmACreateOrJoin, "SessionMaster::r_CreateOrJoin(byte,uint,object=NULL)",
              "CRC_A_CREATEORJOIN_GAMEMASTERSESSION");
QVNET_SM_TEXT(kTextSmRJoinFree, "SessionMaster::r_JoinFree(object client,object sessiondesc,object blacklist)",
              "CRC_R_JOINFREE_GAMEMASTERSESSION");
QVNET_SM_TEXT(kTextSmAJoinFree, "SessionMaster::a_JoinFree(byte,uint,object=NULL)",
              "CRC_A_JOINFREE_GAMEMASTERSESSION");
QVNET_SM_TEXT(kTextSmRUpdate, "SessionMaster::r_update(uint,ushort,uint)", "CRC_R_UPDATE_GAMEMASTERSESSION");
QVNET_SM_TEXT(kTextSmENotify, "SessionMaster::e_notify(uint,byte,uint)", "CRC_E_NOTIFY_GAMEMASTERSESSION");
QVNET_SM_TEXT(kTextSmRList, "SessionMaster::r_list(string[32])", "CRC_R_LIST_GAMEMASTERSESSION");
QVNET_SM_TEXT(kTextSmRCreate, "SessionMaster::r_Create(object)", "CRC_R_CREATE_GAMEMASTERSESSION");
QVNET_SM_TEXT(kTextSmACreate, "SessionMaster::a_Create(byte,uint,object=NULL)", "CRC_A_CREATE_GAMEMASTERSESSION");
QVNET_SM_TEXT(kTextSmRDelete, "SessionMaster::r_Delete(uint)", "CRC_R_DELETE_GAMEMASTERSESSION");
QVNET_SM_TEXT(kTextSmRSearch, "SessionMaster::r_Search(string,uint)", "CRC_R_SEARCH_GAMEMASTERSESSION");
QVNET_SM_TEXT(kTextSmRGetSessionInfos, "SessionMaster::r_GetSessionInfos(uint)", "CRC_R_GETSESSIONINFOS");
QVNET_SM_TEXT(kTextSmAGetSessionInfos, "SessionMaster::a_GetSessionInfos(uint,object=NULL)", "CRC_A_GETSESSIONINFOS");
QVNET_SM_TEXT(kTextSmASearch, "SessionMaster::a_Search(uint,object)", "CRC_A_SEARCH_GAMEMASTERSESSION");
// Spelling is part of the checksum's input here as elsewhere: altering one letter of the prefix
// gives a different message to a peer that keeps the old text.
QVNET_SM_TEXT(kTextSmRDensity, "SessioMaster::r_sessiondensity()", "CRC_R_DENSITY_GAMEMASTERSESSION");
QVNET_SM_TEXT(kTextSmADensity, "SessioMaster::a_sessiondensity()", "CRC_A_DENSITY_GAMEMASTERSESSION");
// Spaces and parameter names count towards the id too, so tidying this descriptor would change it.
QVNET_SM_TEXT(kTextSmEUpdateSpotDensity, "SessioMaster::e_update_spotdensity_by_id(qvU64 hashcode, int nbPlayer)",
              "CRC_E_UPDATE_SPOTDENSITY_BY_ID");
QVNET_SM_TEXT(kTextSmRUpdateFreeRide, "SessionMaster::r_update_freeride(object qvNetSessionFreeRide)",
              "CRC_R_UPDATE_GAMEMASTER_FREERIDESESSION");
// The compiler joins the adjacent literals before the id is computed. Where the line is split does
// not matter, but the space after "object" does.
QVNET_SM_TEXT(kTextSmRCreateOrJoinFreeRide,
              "SessionMaster::r_createorjoin_freeride(object qvNetSessionClient,object "
              "qvNetSessionMasterBlackList,object qvNetSessionFreeRide)",
              "CRC_R_CREATEORJOIN_GAMEMASTER_FREERIDESESSION");
// The longer text gives this form its own message constant beside the plain one, so a handler can
// tell the two apart by id.
QVNET_SM_TEXT(kTextSmRCreateOrJoinFreeRideEx,
              "SessionMaster::r_createorjoin_freeride_ex(object qvNetSessionClient,object "
              "qvNetSessionMasterBlackList,object qvNetSessionFreeRide,object extraproperties=NULL)",
              "CRC_R_CREATEORJOIN_GAMEMASTER_FREERIDESESSION_EX");
QVNET_SM_TEXT(kTextSmACreateOrJoinFreeRide,
              "SessionMaster::a_createorjoin_freeride(byte errcode,[object qvNetSessionFreeRide])",
              "CRC_A_CREATEORJOIN_GAMEMASTER_FREERIDESESSION");
// With an empty bank name this one is left out of the table below; qvNetRegisterTexts would skip
// it anyway.
QVNET_SM_TEXT(kTextSmClass, "qvNetServiceHandlerSessionMaster", "");

#undef QVNET_SM_TEXT

// A new message has to be added here as well as defined above, or registering this table will not
// name its id.
inline constexpr const qvNetText* kSessionMasterTexts[] = {
    &kTextSmRCreateOrJoin,   &kTextSmACreateOrJoin,       &kTextSmRJoinFree,
    &kTextSmAJoinFree,       &kTextSmRUpdate,             &kTextSmENotify,
    &kTextSmRList,           &kTextSmRCreate,             &kTextSmACreate,
    &kTextSmRDelete,         &kTextSmRSearch,             &kTextSmRGetSessionInfos,
    &kTextSmAGetSessionInfos, &kTextSmASearch,            &kTextSmRDensity,
    &kTextSmADensity,        &kTextSmEUpdateSpotDensity,  &kTextSmRUpdateFreeRide,
    &kTextSmRCreateOrJoinFreeRide, &kTextSmRCreateOrJoinFreeRideEx, &kTextSmACreateOrJoinFreeRide,
};
