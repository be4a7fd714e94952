#pragma once
// The user database on the local server (UDP 4000 by default): it logs in the accounts of its accounts
// file ("r_login_pc": "a_login" with the server time and has-data, the driver data served as a net
// buffer: identity, garage and the places' market status, written by the player save's own writer),
// serves the driver data again on "r_driverdata", answers the garage requests ("r_newcurrentcar",
// "r_deleteCar", "r_exchange", "r_newgame"), the driver information, the adverts and radios lists and
// the two older ranking messages.
//
// The accounts file holds one account a line, fields separated by blanks: name, password, user id,
// team id, the house of its garage, then the vehicle ids of its cars ('#' starts a comment).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "localserver/LocalServer.h"
#include "qvNet/qvNetBufferBank.h"

constexpr uint16_t kUserDatabasePort = 4000;
constexpr uint32_t kDriverDataServeMs = 30000;  // an unfetched driver data goes back to the bank

struct LocalAccount {
    std::string name;
    std::string password;
    uint32_t userId = 0;
    uint32_t teamId = 0;
    std::string house;
    std::vector<int32_t> vehicles;
    uint16_t currentSlot = 0;
};

class UserDatabaseResponder : public LocalResponder {
public:
    explicit UserDatabaseResponder(uint16_t port = kUserDatabasePort);
    ~UserDatabaseResponder() override;
    const char* GetName() const override { return "userdatabase"; }
    uint16_t GetPort() const override { return port; }
    bool OnCall(LocalCall& call) override;

    // Reads the accounts file; false (with the line on stderr) when a line cannot be read.
    bool LoadAccounts(const char* path);
    void AddAccount(const LocalAccount& account) { accounts.push_back(account); }
    const LocalAccount* FindAccount(uint32_t userId) const;
    int Logins() const { return logins; }
    // The time the login answer gives (0: the system's).
    uint32_t fixedServerTime = 0;

private:
    bool Login(LocalCall& call);
    // Announces the account's driver data in the answer's net buffer; false when the bank has no room.
    bool ServeDriverData(LocalCall& call, const LocalAccount& account);
    bool AnswerByte(LocalCall& call, uint16_t answerId, uint8_t value);
    LocalAccount* FindByUser(LocalCall& call);

    uint16_t port;
    std::vector<LocalAccount> accounts;
    std::vector<std::unique_ptr<qvNetBuffer>> buffers;  // the served driver data, in the bank
    int logins = 0;
};
