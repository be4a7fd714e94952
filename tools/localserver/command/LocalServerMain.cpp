// localserver: the game server on this machine, for tests and a player on one machine.

#include <csignal>
#include <cstdio>
#include <cstring>

#include "localserver/CheckResponder.h"
#include "localserver/DirectoryResponder.h"
#include "localserver/FileResponder.h"
#include "localserver/GameMasterResponder.h"
#include "localserver/GpsTrackerResponder.h"
#include "localserver/LogResponder.h"
#include "localserver/RankingResponder.h"
#include "localserver/StatsResponder.h"
#include "localserver/UserMapResponder.h"
#include "localserver/LocalServer.h"
#include "localserver/UserDatabaseResponder.h"
#include "online/DiscoveryTexts.h"
#include "qvNet/qvNetResourceTexts.h"
#include "qvNet/qvNetSocket.h"
#include "toolusage/ToolUsage.h"

namespace {

// `volatile sig_atomic_t` is the type the language lets a signal handler write while the main flow
// reads it.
volatile sig_atomic_t g_stop = 0;

// Sets the flag and nothing else, since very few calls are allowed inside a signal handler; the
// shutdown itself happens in the main flow.
void OnStop(int) { g_stop = 1; }

const ToolUsage kUsage = {
    "usage: localserver [--host ADDRESS] [--accounts FILE] [--files FOLDER] [--words FILE]",
    "Answers the game's server requests over UDP on ADDRESS (127.0.0.1 by default), the game master on port "
    "9001, the user database on port 4000 with the accounts of FILE (one a line: name password user-id "
    "team-id house vehicle...), the request-handler directory on port 9000, the log server on port 9003 "
    "(each r_log and r_logstat printed), the file service on port 9004 with the files of FOLDER (the "
    "current folder by default), the user map on port 9005 (each e_update_user printed), the check and "
    "save-game services on port 9006 (texts holding a word of the --words FILE refused), the statistics "
    "service's time on port 9007, the GPS tracker on port 9002 (the players the user map heard) and the "
    "ranking service on port 9008 (the solo scores it is sent, read by rank), one line per request, until "
    "SIGTERM or SIGINT.",
};

}  // namespace

int main(int argc, char** argv) {
    if (ToolAnswerHelp(argc, argv, kUsage)) {
        return kToolExitHelp;
    }
    const char* host = "127.0.0.1";
    const char* accounts = nullptr;
    const char* folder = ".";
    const char* words = nullptr;
    // Options come as name and value, so the loop steps by two. With `--host` as the last word, i
    // + 1 equals argc and the usage error is returned; an option given twice keeps its last value.
    for (int i = 1; i < argc; i += 2) {
        if (i + 1 >= argc) {
            return ToolUsageError(kUsage);
        }
        if (strcmp(argv[i], "--host") == 0) {
            host = argv[i + 1];
        } else if (strcmp(argv[i], "--accounts") == 0) {
            accounts = argv[i + 1];
        } else if (strcmp(argv[i], "--files") == 0) {
            folder = argv[i + 1];
        } else if (strcmp(argv[i], "--words") == 0) {
            words = argv[i + 1];
        } else {
            return ToolUsageError(kUsage);
        }
    }
    const uint32_t address = ResolveHostName(host);
    if (address == kNetUnresolved || InitWSA() != 0) {
        fprintf(stderr, "localserver: %s: cannot resolve the host\n", host);
        return kToolExitRefused;
    }
    // The braces zero the structure, so `sa_flags` lacks SA_RESTART: a blocking system call that a
    // signal interrupts can return early instead of being resumed.
    struct sigaction action{};
    action.sa_handler = OnStop;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // The responders below are locals registered by address, so they must stay in this scope until
    // `Run` has returned.
    LocalServer server(address);
    GameMasterResponder gameMaster;
    server.Register(&gameMaster);
    UserDatabaseResponder userDatabase;
    // Loaded before the server starts, so a bad accounts file ends the program before anything is
    // answered. Without `--accounts` this step is skipped.
    if (accounts && !userDatabase.LoadAccounts(accounts)) {
        return kToolExitRefused;
    }
    server.Register(&userDatabase);
    LogResponder log;
    server.Register(&log);
    FileResponder files(folder);
    server.Register(&files);
    UserMapResponder userMap;
    server.Register(&userMap);
    CheckResponder check;
    if (words && !check.LoadWords(words)) {
        return kToolExitRefused;
    }
    server.Register(&check);
    StatsResponder stats;
    server.Register(&stats);
    // The tracker is given the user map's address, so `userMap` has to be declared before it and
    // outlive its use.
    GpsTrackerResponder gpsTracker(&userMap);
    server.Register(&gpsTracker);
    RankingResponder ranking;
    server.Register(&ranking);
    // The directory names the services this server runs.
    DirectoryResponder directory(address);
    // One message id stands for each service, and the port is asked of the responder itself, so
    // the directory follows a responder that is built with another port. A new service needs both
    // a `Register` and a `Serve` here.
    directory.Serve(kCoreRLog.id, log.GetPort());
    directory.Serve(kTextSmRCreateOrJoinFreeRideEx.id, gameMaster.GetPort());
    directory.Serve(kDbRLoginPc.id, userDatabase.GetPort());
    directory.Serve(kResourceROpenFile.id, files.GetPort());
    directory.Serve(kCoreEUpdateUser.id, userMap.GetPort());
    directory.Serve(kCheckRCheckString.id, check.GetPort());
    directory.Serve(kStatsRGetServerTime.id, stats.GetPort());
    directory.Serve(kGpsRTrackUsers.id, gpsTracker.GetPort());
    directory.Serve(kRankingRReadGlobalRank.id, ranking.GetPort());
    server.Register(&directory);
    if (!server.Start()) {
        return kToolExitRefused;
    }
    // Printed only once `Start` has succeeded, so a script can wait for this line. The flush
    // matters when stdout is a pipe, where the text would otherwise sit in the buffer while the
    // server runs.
    printf("localserver\t%s\tlistening\n", host);
    fflush(stdout);
    server.Run(&g_stop);
    return 0;
}
