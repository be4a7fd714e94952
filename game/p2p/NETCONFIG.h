#pragma once
// The online tuning values: 56 named entries with their defaults, replaced from the server's
// configuration document or one at a time by an "@KEY=VALUE" command. Each value is kept in four
// forms parsed from the same text in the "C" numeric locale: int, float, 16-bit int and byte.

#include <cstdint>

struct XmlDocument;

constexpr int kNetConfigNameBytes = 32;  // 31 characters and the terminator

enum NetConfigKey : int {
    QOS_BANDWIDTH_RETIME_MINIMAL,
    QOS_BANDWIDTH_GAMEOBJECTS,
    CORRECTION_ACTIVE,
    CORRECTION_DT,
    DRIVING_LOOPBACK_ACTIVE,
    DRIVING_LOOPBACK_STACKSIZE,
    RETIME_DT,
    P2P_RESOURCE_SYNC_TIMEOUT,
    P2P_TIMEOUT,
    P2P_INITIALTIMEOUT,
    P2P_PROBETIMEOUT,
    P2P_CHECK_THIS_PLAYER_DT,
    P2P_LAGGY_DT,
    P2P_LAGGY_DT_MAX,
    P2P_LAGGY_DT_GHOST,
    P2P_ASYNC_SESSION_JOIN,
    ORB_REFRESH_DT,
    ORB_LOST_RPC_DT,
    USERMAP_REFRESH_DT,
    BAZAAR_REFRESH_DT,
    BAZAAR_KEYDELAY_DT,
    USERSTATS_REFRESH_DT,
    QVNET_DEFAULT_TIMEOUT,
    QVNET_DEFAULT_MAXRETRY,
    P2PFR_TIMEOUT_START_SCAN,
    P2PFR_TIMEOUT_ELECT,
    P2PFR_TIMEOUT_INITIAL_CORJ,
    P2PFR_TIMEOUT_ALONE,
    P2PFR_ACTIVE,
    P2PFR_STRENGHT_RADIUS,
    P2PFR_ALLOW_STRICT,
    P2PFR_FORCE_DEFAULT_OFF,
    P2PFR_INIT_IDLE_TIME,
    GR_DELAY_NEWS,
    GR_DELAY_NEWS_FAST,
    GR_DELAY_CUSTOMCHA,
    GR_DELAY_BAZAAR,
    GR_DELAY_CARDEALER,
    DENSITY_PLAYERS_DT,
    DENSITY_SPOTS_DT,
    DENSITY_MAP_DT,
    PHOTO_UPLOAD_ALLOWED,
    PHOTO_UPLOAD_FREQUENCY,
    DRIVEIN_MAX_FEE,
    DRIVEIN_MAX_BASE_REWARD,
    DRIVEIN_MAX_TOTAL_REWARD,
    DRIVEIN_MAX_DURATION,
    DRIVEIN_REQUEST_RETRY,
    DRIVEIN_REQUEST_TIMEOUT,
    DRIVEIN_LIST_REFRESH_DT,
    CLUB_ACTIVE,
    CLUB_STATS_MAXTRETRY,
    CLUB_STATS_TIMEOUT,
    CLUB_MAXTRETRY,
    CLUB_TIMEOUT,
    BAZAAR_ACTIVE,
    kNetConfigCount
};

struct NetConfigEntry {
    char name[kNetConfigNameBytes] = {};
    uint32_t intValue = 0;
    float floatValue = 0.0f;
    int16_t shortValue = 0;
    uint8_t byteValue = 0;

    void Parse(const char* text);
};

class NETCONFIG {
public:
    NETCONFIG() { Reset(); }

    void Reset();  // every entry back to its default
    // Takes the value of each entry's element inside the document's "NETCONFIG" element, then sets the
    // reliable-call defaults; false (nothing changed) without that element.
    bool Load(XmlDocument* document);
    // The first entry named the key takes the value ("* %s=%s" logged); false when none is.
    bool SetValue(const char* key, const char* value);
    // "@KEY=VALUE" with a key of at most 31 characters: SetValue. False for any other text (it
    // is then not a command) or an unknown key.
    static bool IsCommand(const char* text);
    bool ApplyCommand(const char* text);

    const NetConfigEntry& operator[](NetConfigKey key) const { return entries[key]; }
    uint32_t Int(NetConfigKey key) const { return entries[key].intValue; }
    float Float(NetConfigKey key) const { return entries[key].floatValue; }
    uint8_t Byte(NetConfigKey key) const { return entries[key].byteValue; }
    static const char* DefaultText(NetConfigKey key);

    NetConfigEntry entries[kNetConfigCount];
};

NETCONFIG& GetNetConfig();
