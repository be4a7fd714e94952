#pragma once
// The user database's messages (the login, the driver data, the garage requests, the adverts and
// radios lists, the two older ranking messages) and the driver data's image, which the database
// serves as a net buffer after a garage-changing answer. The local server reads the same texts.

#include "qvNet/qvNetTexts.h"

#define DATABASE_TEXT(symbol, descriptor, bankName) \
    inline constexpr qvNetText symbol{descriptor, qvStoreCRC16Text(descriptor), bankName}

DATABASE_TEXT(kDbRLoginPc, "Database::r_login_pc(string,string,uint,ulonglong,byte,string)", "CRC_R_LOGIN_PC");
DATABASE_TEXT(kDbRLogin, "Database::r_login(string,string,uint,ulonglong)WithBazaarStatusAndTeamSpotHashAndRegion",
              "CRC_R_LOGIN");
DATABASE_TEXT(kDbRLoginChkSave, "Database::r_login_chksave(string,string,uint,ulonglong,byte)", "CRC_R_LOGIN_CHKSAVE");
DATABASE_TEXT(kDbALogin, "Database::a_login(byte,uint,uint)", "CRC_A_LOGIN");
DATABASE_TEXT(kDbRLoginChanged, "Database::r_loginchanged(char*)", "CRC_R_LOGINCHANGED");
DATABASE_TEXT(kDbALoginChanged, "Database::a_loginchanged()", "CRC_A_LOGINCHANGED");
DATABASE_TEXT(kDbRNewGame, "Database::r_newgame(uint)", "CRC_R_NEWGAME");
DATABASE_TEXT(kDbRDriverData, "Database::r_driverdata(uint)", "CRC_R_DRIVERDATA");
DATABASE_TEXT(kDbADriverData, "Database::a_driverdata(uint)", "CRC_A_DRIVERDATA");
DATABASE_TEXT(kDbRGetDriverInfos, "Database::r_getdriverinfos(uint)WithTeamSpotHash", "CRC_R_GETDRIVERINFOS");
DATABASE_TEXT(kDbAGetDriverInfos, "Database::a_getdriverinfos(byte,uint,string,uint)", "CRC_A_GETDRIVERINFOS");
DATABASE_TEXT(kDbRNewCurrentCar, "Database::r_newcurrentcar(uint,ushort)", "CRC_R_NEWCURRENTCAR");
DATABASE_TEXT(kDbRDeleteCar, "Database::r_deleteCar(uint,ushort)", "CRC_R_DELETECAR");
DATABASE_TEXT(kDbADeleteCar, "Database::a_deleteCar(uint,ushort)", "CRC_A_DELETECAR");
DATABASE_TEXT(kDbRDirectSell, "Database::r_directsellvehicule(uint,object,uint,object)", "CRC_R_DIRECTSELLVEHICULE");
DATABASE_TEXT(kDbRBuyVehicule, "Database::r_buyvehicule(uint,object,uint,object)", "CRC_R_BUYVEHICULE");
DATABASE_TEXT(kDbRExchange, "Database::r_exchange(uint,object,uint,object)", "CRC_R_EXCHANGE");
DATABASE_TEXT(kDbAExchange, "Database::a_exchange(uint)", "CRC_A_EXCHANGE");
DATABASE_TEXT(kDbRRanking, "Database::r_ranking(uint,uint,uint)", "CRC_R_RANKING");
DATABASE_TEXT(kDbARanking, "Database::a_ranking()", "CRC_A_RANKING");
DATABASE_TEXT(kDbRSetRankingData, "Database::r_setrankingdata(uint,uint,buffer)", "CRC_R_SETRANKINGDATA");
DATABASE_TEXT(kDbASetScore, "Database::a_setscore()", "CRC_A_SETSCORE");
// The drive-in's custom challenges: the best run's checkpoint times and a run's submission.
DATABASE_TEXT(kDbACustomChallengeRequestCp, "Database::a_custom_challenge_requestcp()", "CRC_A_CUSTOM_CHALLENGE_REQUESTCP");
DATABASE_TEXT(kDbACustomChallengeSetCp, "Database::a_custom_challenge_setcp(uint,uint)", "CRC_A_CUSTOM_CHALLENGE_SETCP");
DATABASE_TEXT(kDbACustomChallengeSetTime, "Database::a_custom_challenge_settime(uint,uint,uint,uint)",
              "CRC_A_CUSTOM_CHALLENGE_SETTIME");
DATABASE_TEXT(kDbRRadios, "Database::r_radios()", "CRC_R_RADIOS");
DATABASE_TEXT(kDbRAdverts, "Database::r_adverts()", "CRC_R_ADVERTS");
DATABASE_TEXT(kDbAAdverts, "Database::a_adverts([ushort,string,string]=NULL,...)", "CRC_A_ADVERTS");

// The driver data's image: user id, name, team id, team spot hash, the garage as the player's save
// holds it, then for each of the 641 places its market status byte (1 on sale) and its sale id.
DATABASE_TEXT(kDbDriverData,
              "Database::DriverData(uint user_id,string nickname_in,uint team_id,longlong team_spot_hash,garage,"
              "{byte market_status,uint sale_id}[641])",
              "");

constexpr int kDriverDataNameSize = 33;  // the driver data's names: 32 characters and the terminator

#undef DATABASE_TEXT
