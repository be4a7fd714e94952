// The online tuning table: a configuration document (loaded through the xmldoc layer) and the same
// bytes as an "@KEY=VALUE" command. Every entry keeps its name; a command changes one entry at most.

#include <cstring>
#include <string>

#include "FuzzHarness.h"
#include "p2p/NETCONFIG.h"
#include "qvNet/qvNetServiceHandlerAction.h"
#include "xmldoc/XmlDoc.h"

bool FuzzNetConfig(const uint8_t* data, size_t size) {
    NETCONFIG config;
    const std::string text(reinterpret_cast<const char*>(data), size);
    // As a command.
    const NETCONFIG before;
    const bool applied = config.ApplyCommand(text.c_str());
    int changed = 0;
    for (int i = 0; i < kNetConfigCount; ++i) {
        FUZZ_CHECK(strcmp(config.entries[i].name, before.entries[i].name) == 0, "an entry lost its name");
        const NetConfigEntry& a = config.entries[i];
        const NetConfigEntry& b = before.entries[i];
        const bool same = a.intValue == b.intValue && a.shortValue == b.shortValue && a.byteValue == b.byteValue &&
                          memcmp(&a.floatValue, &b.floatValue, sizeof a.floatValue) == 0;
        changed += same ? 0 : 1;
    }
    FUZZ_CHECK(changed <= (applied ? 1 : 0), "a command changed %d entries", changed);
    // As a document.
    const std::string path = FuzzWriteScratch("netconfig.xml", data, size);
    XmlParseError error{};
    XmlDocument* document = XmlDocLoad(path.c_str(), &error);
    if (!document) {
        return false;
    }
    NETCONFIG loaded;
    const uint32_t interval = g_qvNetActionInterval;
    const uint32_t retries = g_qvNetActionRetries;
    const bool read = loaded.Load(document);
    g_qvNetActionInterval = interval;  // a load sets the process's call defaults: the other targets keep theirs
    g_qvNetActionRetries = retries;
    XmlDocRelease(document);
    for (int i = 0; i < kNetConfigCount; ++i) {
        FUZZ_CHECK(strcmp(loaded.entries[i].name, before.entries[i].name) == 0, "an entry lost its name");
    }
    return read;
}

void SeedNetConfig(FuzzSeeds& out) {
    const std::string document =
        "<config><NETCONFIG><P2P_TIMEOUT value=\"7000\"/><CORRECTION_DT value=\"0.5\"/></NETCONFIG></config>";
    out.push_back({"document", FuzzBytes(document.begin(), document.end())});
    const std::string command = "@P2PFR_ACTIVE=0";
    out.push_back({"command", FuzzBytes(command.begin(), command.end()), false});
}
