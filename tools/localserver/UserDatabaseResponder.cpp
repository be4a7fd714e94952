/*
 * Answers the game's account calls from accounts loaded from a text file and held in memory.
 * OnCall routes by message id; Login matches name and password, while the other calls about an
 * account find it through FindByUser. Where driver data is needed, ServeDriverData puts an image
 * of it in a buffer of the shared net-buffer bank and notes that buffer on the call item, and the
 * answer says whether this worked. Changes such as a deleted car stay in memory and are not
 * written back to the file.
 */
#include "localserver/UserDatabaseResponder.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <sstream>

#include "online/DatabaseTexts.h"
#include "online/PlayerDriverData.h"
#include "qvRender/qvRenderHash.h"

namespace {

constexpr int kTextMax = 255;

std::string PopText(qvStore& store) {
    // One byte longer than the limit given to the pop and filled with zeros, so the text is
    // terminated at full length too.
    char text[kTextMax + 1] = {};
    store.pop_string_noalloc(text, kTextMax);
    return text;
}

// The account's garage: its cars in the first places of its house.
void BuildGarage(const LocalAccount& account, CPlayerGarage& garage) {
    garage.Reset(true);
    const uint64_t house = qvRenderHashName(account.house.c_str());
    // Vehicles beyond kGarageOwnedPlaces are left out. The second argument of SetCar is the index
    // plus one, so the first car gets 1.
    for (size_t i = 0; i < account.vehicles.size() && i < static_cast<size_t>(kGarageOwnedPlaces); ++i) {
        CPlayerGarage::Place& place = garage.places[i];
        place.houseKey.Set64(house);
        place.slot.SetCar(account.vehicles[i], static_cast<int32_t>(i + 1), -1, -1, -1);
    }
    // The places were filled directly, so the count is brought up to date once they are all set.
    garage.RecountUsed();
}

}  // namespace

UserDatabaseResponder::UserDatabaseResponder(uint16_t port) : port(port) {}

UserDatabaseResponder::~UserDatabaseResponder() {
    // The bank was given plain pointers to these buffers, so they are taken out of it before the
    // unique_ptrs free them.
    for (auto& buffer : buffers) {
        qvNetBufferBank::main().RemoveBuffer(buffer.get());
    }
}

// Reads one account per line: "ann pw 7 3 home 101 102" gives user 7, team 3, house "home" and the
// vehicles 101 and 102. A malformed line is reported and skipped while the others still load, and
// the result is then false. Accounts are appended to those already held.
bool UserDatabaseResponder::LoadAccounts(const char* path) {
    FILE* file = path ? fopen(path, "r") : nullptr;
    if (!file) {
        fprintf(stderr, "localserver: %s: cannot open the accounts\n", path ? path : "(none)");
        return false;
    }
    char line[1024];
    int number = 0;
    bool good = true;
    while (fgets(line, sizeof line, file)) {
        ++number;
        // The line ends at its first '#', wherever it stands, so no field can contain one.
        if (char* hash = strchr(line, '#')) {
            *hash = '\0';
        }
        std::istringstream fields(line);
        LocalAccount account;
        if (!(fields >> account.name)) {
            continue;  // blank or comment
        }
        // Read as 64-bit so that -1 or 4294967296 is seen to be out of range; read straight into
        // an unsigned 32-bit value, -1 would wrap to a valid-looking id.
        int64_t userId = -1;
        int64_t teamId = -1;
        if (!(fields >> account.password >> userId >> teamId >> account.house) || userId < 0 || userId > UINT32_MAX ||
            teamId < 0 || teamId > UINT32_MAX) {
            fprintf(stderr, "localserver: %s:%d: an account is: name password user-id team-id house [vehicle...]\n",
                    path, number);
            good = false;
            continue;
        }
        account.userId = static_cast<uint32_t>(userId);
        account.teamId = static_cast<uint32_t>(teamId);
        int32_t vehicle = 0;
        // Stops at the end of the line or at the first field that is not a number; a line without
        // vehicles is valid.
        while (fields >> vehicle) {
            account.vehicles.push_back(vehicle);
        }
        accounts.push_back(account);
    }
    fclose(file);
    return good;
}

// The first account loaded wins when two share a user id. The pointer leads into accounts, so it
// must not be kept across a change to that list.
const LocalAccount* UserDatabaseResponder::FindAccount(uint32_t userId) const {
    for (const LocalAccount& account : accounts) {
        if (account.userId == userId) {
            return &account;
        }
    }
    return nullptr;
}

// Pops the user id from the payload, so it must run before the caller pops the fields that follow.
// Null means either an unreadable id or an unknown one.
LocalAccount* UserDatabaseResponder::FindByUser(LocalCall& call) {
    const uint32_t userId = call.payload.pop_uint();
    if (call.payload.has_error()) {
        return nullptr;
    }
    // The cast lets the handlers change the stored account: its current slot or its vehicles.
    return const_cast<LocalAccount*>(FindAccount(userId));
}

bool UserDatabaseResponder::ServeDriverData(LocalCall& call, const LocalAccount& account) {
    auto garage = std::make_unique<CPlayerGarage>();
    BuildGarage(account, *garage);
    DriverIdentity identity;
    identity.userId = account.userId;
    snprintf(identity.name, sizeof identity.name, "%s", account.name.c_str());
    identity.teamId = account.teamId;
    qvStore image;
    WriteDriverData(image, identity, *garage);
    const uint32_t size = static_cast<uint32_t>(image.size);
    qvNetBuffer* buffer = qvNetBufferBank::main().GetBuffer(size);
    if (!buffer || buffer->capacity < size) {
        // Room of our own for it: a buffer of the image's size joins the bank.
        buffers.push_back(std::make_unique<qvNetBuffer>(size));
        qvNetBufferBank::main().AddBuffer(buffers.back().get());
        // The new buffer is fetched through the bank like any other, and the test below covers the
        // case where none is returned.
        buffer = qvNetBufferBank::main().GetBuffer(size);
    }
    if (!buffer || !buffer->data) {
        return false;
    }
    memcpy(buffer->data, image.data, size);
    buffer->size = size;
    buffer->SetLifetime(kDriverDataServeMs);
    // The buffer is named on the item, apart from the answer message, which the caller writes.
    call.item.netbufferid = buffer->id;
    call.item.netbuffersize = size;
    return true;
}

bool UserDatabaseResponder::AnswerByte(LocalCall& call, uint16_t answerId, uint8_t value) {
    call.item.answer.begin_write(answerId);
    call.item.answer.push_byte(value);
    return true;
}

bool UserDatabaseResponder::Login(LocalCall& call) {
    const std::string name = PopText(call.payload);
    const std::string password = PopText(call.payload);
    call.payload.pop_uint();       // region
    call.payload.pop_ulonglong();  // profile id
    call.payload.pop_byte();       // flag
    PopText(call.payload);         // login text
    // A payload that cannot be read gets the same 0 as a wrong name or password; the call counts
    // as answered, not refused.
    if (call.payload.has_error()) {
        return AnswerByte(call, kDbALogin.id, 0);
    }
    for (const LocalAccount& account : accounts) {
        if (account.name == name && account.password == password) {
            ++logins;
            // Served before the answer is written because its last byte reports the outcome. The
            // login itself succeeds even when serving fails.
            const bool served = ServeDriverData(call, account);
            call.item.answer.begin_write(kDbALogin.id);
            call.item.answer.push_byte(1);
            call.item.answer.push_uint(fixedServerTime != 0 ? fixedServerTime : static_cast<uint32_t>(time(nullptr)));
            call.item.answer.push_byte(served ? 1 : 0);
            return true;
        }
    }
    return AnswerByte(call, kDbALogin.id, 0);
}

bool UserDatabaseResponder::OnCall(LocalCall& call) {
    qvStore& in = call.payload;
    const uint16_t id = in.id;
    if (id == kDbRLoginPc.id) {
        return Login(call);
    }
    if (id == kDbRNewGame.id) {
        // The request's own id is also the id of the answer.
        call.item.answer.begin_write(kDbRNewGame.id);
        return true;
    }
    if (id == kDbRDriverData.id) {
        const LocalAccount* account = FindByUser(call);
        return AnswerByte(call, kDbADriverData.id, account ? 1 : 0);
    }
    if (id == kDbRGetDriverInfos.id) {
        const LocalAccount* account = FindByUser(call);
        call.item.answer.begin_write(kDbAGetDriverInfos.id);
        call.item.answer.push_byte(account ? 1 : 0);
        // An unknown user gets the 0 byte alone; the fields below follow only a 1.
        if (account) {
            call.item.answer.push_uint(account->userId);
            call.item.answer.push_string(account->name.c_str());
            call.item.answer.push_uint(account->teamId);
            call.item.answer.push_longlong(0);
        }
        return true;
    }
    if (id == kDbRNewCurrentCar.id) {
        LocalAccount* account = FindByUser(call);
        const uint16_t slot = in.pop_ushort();
        if (account && !in.has_error()) {
            account->currentSlot = slot;
        }
        return true;  // answered without a message
    }
    if (id == kDbRDeleteCar.id) {
        LocalAccount* account = FindByUser(call);
        const uint16_t slot = in.pop_ushort();
        // The slot is checked before the erase: with vehicles 10, 20 and 30, slot 1 leaves 10 and
        // 30, while slot 3 changes nothing and is answered with 0. Vehicles after the erased one
        // move down a slot.
        const bool done = account && !in.has_error() && slot < account->vehicles.size();
        if (done) {
            account->vehicles.erase(account->vehicles.begin() + slot);
        }
        // done implies a found account, so the dereference is reached only with one. The garage is
        // built anew from the shortened list.
        const bool served = done && ServeDriverData(call, *account);
        return AnswerByte(call, kDbADeleteCar.id, served ? 1 : 0);
    }
    if (id == kDbRExchange.id) {
        const LocalAccount* account = FindByUser(call);
        const bool served = account && ServeDriverData(call, *account);
        return AnswerByte(call, kDbAExchange.id, served ? 1 : 0);
    }
    if (id == kDbRAdverts.id) {
        call.item.answer.begin_write(kDbAAdverts.id);  // no adverts
        return true;
    }
    if (id == kDbRRadios.id) {
        // Taken without writing an answer message.
        return true;
    }
    if (id == kDbRRanking.id) {
        call.item.answer.begin_write(kDbARanking.id);
        return true;
    }
    if (id == kDbRSetRankingData.id) {
        call.item.answer.begin_write(kDbASetScore.id);
        return true;
    }
    // Any other id is left to the server, which prints it as refused and caches nothing.
    return false;
}
