/*
 * Turns texts into tuning values and finds them by name. The default texts are parsed into the
 * entry table by Reset(), which the constructor runs, so the table holds usable values before any
 * document arrives. Load() then overwrites the entries that the document gives, while
 * ApplyCommand() cuts a command into key and value for SetValue(), which overwrites one entry.
 * Each of these paths ends in NetConfigEntry::Parse(), so the four forms of an entry come from one
 * text. GetNetConfig() hands out one shared table.
 */
#include "p2p/NETCONFIG.h"

#include <charconv>
#include <cstring>
#include <string>
#include <system_error>

#include "qvNet/qvNetServiceHandlerAction.h"
#include "qvStore/NetLog.h"
#include "xmldoc/XmlDoc.h"

namespace {

// Rows pair with NetConfigKey by position alone, so a new key needs its row at the same place in
// both lists. A row missing at the end would leave null pointers, which Reset() would hand to
// strncpy.
struct Default {
    const char* key;
    const char* text;
};

// In the order of NetConfigKey.
constexpr Default kDefaults[kNetConfigCount] = {
    {"QOS_BANDWIDTH_RETIME_MINIMAL", "1000"},
    {"QOS_BANDWIDTH_GAMEOBJECTS", "8000"},
    {"CORRECTION_ACTIVE", "3"},
    {"CORRECTION_DT", "0.200"},
    {"DRIVING_LOOPBACK_ACTIVE", "0"},
    {"DRIVING_LOOPBACK_STACKSIZE", "3"},
    {"RETIME_DT", "50"},
    {"P2P_RESOURCE_SYNC_TIMEOUT", "30000"},
    {"P2P_TIMEOUT", "5000"},
    {"P2P_INITIALTIMEOUT", "30000"},
    {"P2P_PROBETIMEOUT", "15000"},
    {"P2P_CHECK_THIS_PLAYER_DT", "200"},
    {"P2P_LAGGY_DT", "100"},
    {"P2P_LAGGY_DT_MAX", "300"},
    {"P2P_LAGGY_DT_GHOST", "150"},
    {"P2P_ASYNC_SESSION_JOIN", "0"},
    {"ORB_REFRESH_DT", "180000"},
    {"ORB_LOST_RPC_DT", "640000"},
    {"USERMAP_REFRESH_DT", "10000"},
    {"BAZAAR_REFRESH_DT", "120000"},
    {"BAZAAR_KEYDELAY_DT", "3.0"},
    {"USERSTATS_REFRESH_DT", "120000"},
    {"QVNET_DEFAULT_TIMEOUT", "2500"},
    {"QVNET_DEFAULT_MAXRETRY", "3"},
    {"P2PFR_TIMEOUT_START_SCAN", "10000"},
    {"P2PFR_TIMEOUT_ELECT", "15000"},
    {"P2PFR_TIMEOUT_INITIAL_CORJ", "5000"},
    {"P2PFR_TIMEOUT_ALONE", "15000"},
    {"P2PFR_ACTIVE", "1"},
    {"P2PFR_STRENGHT_RADIUS", "1500"},
    {"P2PFR_ALLOW_STRICT", "1"},
    {"P2PFR_FORCE_DEFAULT_OFF", "0"},
    {"P2PFR_INIT_IDLE_TIME", "5000"},
    {"GR_DELAY_NEWS", "600000"},
    {"GR_DELAY_NEWS_FAST", "60000"},
    {"GR_DELAY_CUSTOMCHA", "600000"},
    {"GR_DELAY_BAZAAR", "10000"},
    {"GR_DELAY_CARDEALER", "1800000"},
    {"DENSITY_PLAYERS_DT", "8"},
    {"DENSITY_SPOTS_DT", "30000"},
    {"DENSITY_MAP_DT", "10.0"},
    {"PHOTO_UPLOAD_ALLOWED", "0"},
    {"PHOTO_UPLOAD_FREQUENCY", "2"},
    {"DRIVEIN_MAX_FEE", "1000"},
    {"DRIVEIN_MAX_BASE_REWARD", "200000"},
    {"DRIVEIN_MAX_TOTAL_REWARD", "300000"},
    {"DRIVEIN_MAX_DURATION", "3"},
    {"DRIVEIN_REQUEST_RETRY", "1"},
    {"DRIVEIN_REQUEST_TIMEOUT", "5.0"},
    {"DRIVEIN_LIST_REFRESH_DT", "300000"},
    {"CLUB_ACTIVE", "1"},
    {"CLUB_STATS_MAXTRETRY", "10"},
    {"CLUB_STATS_TIMEOUT", "1"},
    {"CLUB_MAXTRETRY", "3"},
    {"CLUB_TIMEOUT", "1"},
    {"BAZAAR_ACTIVE", "1"},
};

const char* SkipBlanks(const char* text) {
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\v' || *text == '\f') {
        ++text;
    }
    return text;
}

// Decimal integer parsing: blanks, a sign, the digits up to the first other character; 0 without any.
int64_t ParseInteger(const char* text) {
    const char* p = SkipBlanks(text);
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    uint64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + static_cast<uint64_t>(*p - '0');
        // Clamping after each digit also keeps the next multiplication by 10 well inside 64 bits,
        // however long the number is. "5000000000" ends as 4294967295.
        if (value > 0xFFFFFFFFull) {
            value = 0xFFFFFFFFull;  // saturates: the int form keeps 32 bits
        }
    }
    return negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
}

// Decimal float parsing, whatever the process locale: a "," is never a decimal point.
float ParseFloat(const char* text) {
    const char* p = SkipBlanks(text);
    // std::from_chars accepts a leading minus but neither blanks nor a plus, so both are skipped
    // by hand.
    if (*p == '+') {
        ++p;
    }
    float value = 0.0f;
    const char* end = p + strlen(p);
    const auto result = std::from_chars(p, end, value, std::chars_format::general);
    // Text that starts with no number, or a number outside the float range, gives 0. Characters
    // after the number are ignored.
    return result.ec == std::errc{} ? value : 0.0f;
}

}  // namespace

// The narrow forms keep the low bits of the integer: "30000" is 30000 as int and as 16-bit int but
// 48 as byte, and "-1" becomes 4294967295, -1 and 255. A fraction survives only in the float form,
// so "0.200" is 0 in the other three.
void NetConfigEntry::Parse(const char* text) {
    const int64_t integer = ParseInteger(text ? text : "");
    intValue = static_cast<uint32_t>(integer);
    shortValue = static_cast<int16_t>(integer);
    byteValue = static_cast<uint8_t>(integer);
    floatValue = ParseFloat(text ? text : "");
}

const char* NETCONFIG::DefaultText(NetConfigKey key) { return kDefaults[key].text; }

void NETCONFIG::Reset() {
    for (int i = 0; i < kNetConfigCount; ++i) {
        NetConfigEntry& entry = entries[i];
        // Clearing the entry zeroes the whole name, so the copy of at most 31 characters below
        // leaves a terminator.
        entry = NetConfigEntry{};
        strncpy(entry.name, kDefaults[i].key, kNetConfigNameBytes - 1);
        entry.Parse(kDefaults[i].text);
    }
}

bool NETCONFIG::SetValue(const char* key, const char* value) {
    if (!key || !value) {
        return false;
    }
    for (NetConfigEntry& entry : entries) {
        // The comparison takes in the terminator, so P2P_LAGGY_DT does not match P2P_LAGGY_DT_MAX.
        if (strncmp(entry.name, key, kNetConfigNameBytes) == 0) {
            NetLogPrintf("* %s=%s", key, value);
            entry.Parse(value);
            return true;
        }
    }
    return false;
}

bool NETCONFIG::Load(XmlDocument* document) {
    XmlNode* root = document ? XmlDocRoot(document) : nullptr;
    XmlNode* config = nullptr;
    if (!root || XmlDocFindElements(root, "NETCONFIG", &config) == 0 || !config) {
        NetLogPrintf("**WARNING** NETCONFIG::Load() no NETCONFIG element: the defaults stay");
        return false;
    }
    for (NetConfigEntry& entry : entries) {
        XmlNode* element = nullptr;
        std::string value;
        // An entry without an element, attribute or text keeps the value it had, which may come
        // from an earlier load or a command.
        if (XmlDocFindElements(config, entry.name, &element) == 0 || !element ||
            !XmlElementGetAttribute(element, "value", value) || value.empty()) {
            continue;
        }
        NetLogPrintf("* %s=%s", entry.name, value.c_str());
        entry.Parse(value.c_str());
    }
    // Copied after the loop, so the globals get the document's values where it gave them and the
    // entries' current ones otherwise.
    g_qvNetActionInterval = Int(QVNET_DEFAULT_TIMEOUT);
    g_qvNetActionRetries = Int(QVNET_DEFAULT_MAXRETRY);
    return true;
}

bool NETCONFIG::IsCommand(const char* text) {
    if (!text || text[0] != '@') {
        return false;
    }
    // The "=" may stand at index 32 at the latest, after "@" and 31 characters. ApplyCommand()
    // relies on this bound for its 32-byte key buffer.
    for (int i = 1; i <= kNetConfigNameBytes && text[i]; ++i) {  // a key of at most 31 characters
        if (text[i] == '=') {
            return true;
        }
    }
    return false;
}

bool NETCONFIG::ApplyCommand(const char* text) {
    if (!IsCommand(text)) {
        return false;
    }
    // This is the same first "=" that IsCommand() found. In "@RETIME_DT=40" it stands at index 10,
    // so the 9 characters before it become the key and "40" the value; a later "=" belongs to the
    // value.
    const char* equals = strchr(text, '=');
    char key[kNetConfigNameBytes] = {};
    memcpy(key, text + 1, static_cast<size_t>(equals - text - 1));
    return SetValue(key, equals + 1);
}

NETCONFIG& GetNetConfig() {
    static NETCONFIG config;
    return config;
}
