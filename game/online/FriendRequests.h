#pragma once
// The pending friend request of the presence service, answered from the user interface.
// Until presence runs, the answers are counted and the request is dropped.

#include <cstdint>

class FriendRequests {
public:
    void AcceptFriendRequest() {
        ++accepted;
        pending = false;
    }
    void DenyFriendRequest() {
        ++denied;
        pending = false;
    }
    bool pending = false;
    int32_t accepted = 0;
    int32_t denied = 0;
};

inline FriendRequests& GetFriendRequests() {
    static FriendRequests requests;
    return requests;
}
