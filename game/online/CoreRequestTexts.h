#pragma once
// The directory's resource listing, the game master's id of a text, and the statistics service's
// rank-table event.

#include "qvNet/qvNetTexts.h"

#define CORE_TEXT(symbol, descriptor, bankName) \
    inline constexpr qvNetText symbol{descriptor, qvStoreCRC16Text(descriptor), bankName}

CORE_TEXT(kCoreRGetNextResource,
          "coreresquests::r_getnext_resource(uint current_resourceID,string filter_prefix,uint crc_res_type)",
          "COREREQUESTS_R_GETNEXT_RESOURCE");
CORE_TEXT(kCoreAGetNextResource, "coreresquests::a_getnext_resource(byte errcode,object orb_resource=NULL)",
          "COREREQUESTS_A_GETNEXT_RESOURCE");
CORE_TEXT(kCoreRGetResource, "coreresquests::r_get_resource(string res_name_in,uint crc_res_type)",
          "COREREQUESTS_R_GET_RESOURCE");
// The answer of r_get_resource carries this text (its name reads r_, not a_).
CORE_TEXT(kCoreAGetResource, "coreresquests::r_get_resource(byte errcode,object orb_resource=NULL)",
          "COREREQUESTS_A_GET_RESOURCE");
CORE_TEXT(kCoreResource,
          "coreresquests::resource(string resname,qvnetclient owner,uint crc_res_type,uint revision,string "
          "displayname)",
          "COREREQUESTS_RESOURCE");
CORE_TEXT(kCoreRGetId, "coreresquests::r_getid(ushort crc_type,string)", "COREREQUESTS_R_GETID");
CORE_TEXT(kCoreAGetId, "coreresquests::a_getid(ulonglong id)", "COREREQUESTS_A_GETID");
CORE_TEXT(kStatsERankTableUpdate, "Stats::e_stats_ranktable_update()", "CRC_E_STATS_RANKTABLE_UPDATE");

#undef CORE_TEXT
