// The directory's resource answers (the record read from the answer's object, its owner from at most
// 256 bytes), the game master's id answer, and the rank-table event without a statistics service.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/NetLogCapture.h"
#include "online/CSysMessageMgr.h"
#include "online/CSysMessageRequestResource.h"
#include "online/CoreRequestTexts.h"
#include "online/GServiceOnline.h"
#include "qvNet/CActionList.h"

namespace corerequests {

// What WriteResourceAnswer puts where the owner belongs: kAddress is a serialized client address,
// kOverLong is the same address with 300 bytes after it, and kMissing pushes no object at all, so
// the type's bytes follow the name directly.
enum class Owner { kAddress, kOverLong, kMissing };

// An answer of `answerId` holding a resource object of `objectId`; `cut` drops the display name.
void WriteResourceAnswer(qvStore& answer, uint16_t answerId, uint16_t objectId, Owner owner, bool cut) {
    // The resource is built in its own datagram and pushed whole into the answer. The fields carry
    // no names, so the order of the pushes is the format: name, owner, type, revision, display
    // name.
    qvStoreDatagram resource;
    resource.begin_write(objectId);
    resource.push_string(std::string(200, 'n').c_str());  // kept to 128
    qvStoreDatagram address;
    if (owner == Owner::kAddress) {
        qvNetClient(0x7F000001u, 9004).Serialize(address);
    } else if (owner == Owner::kOverLong) {
        qvNetClient(0x7F000001u, 9004).Serialize(address);
        // 300 bytes pass the 256-byte limit by themselves, so the case holds whatever the length
        // of the serialized address.
        const std::vector<uint8_t> padding(300, 0);
        address.push_buffer(padding.data(), static_cast<int>(padding.size()));
    }
    if (owner != Owner::kMissing) {
        resource.push_object(address);
    }
    resource.push_ushort(0x07D4);
    resource.push_uint(12);
    if (!cut) {
        resource.push_string("Net configuration");
    }
    answer.begin_write(answerId);
    answer.push_byte(0);
    answer.push_object(resource);
}

TEST(CoreRequests, AResourceAnswerFillsTheRecordOrLeavesItEmpty) {
    // Each failing row changes one thing from the whole record, so a failure points at the check
    // that was lost. The third row borrows the id answer's id simply as one that is not a
    // resource's.
    const struct Case {
        const char* what;
        bool callOk;
        uint16_t answerId;
        uint16_t objectId;
        Owner owner;
        bool cut;
        bool succeeded;
    } cases[] = {
        {"a whole record", true, kCoreAGetResource.id, kCoreResource.id, Owner::kAddress, false, true},
        {"the listing's answer", true, kCoreAGetNextResource.id, kCoreResource.id, Owner::kAddress, false, false},
        {"an object of another id", true, kCoreAGetResource.id, kCoreAGetId.id, Owner::kAddress, false, false},
        {"an owner past 256 bytes", true, kCoreAGetResource.id, kCoreResource.id, Owner::kOverLong, false, false},
        {"no owner", true, kCoreAGetResource.id, kCoreResource.id, Owner::kMissing, false, false},
        {"no display name", true, kCoreAGetResource.id, kCoreResource.id, Owner::kAddress, true, false},
        {"a failed call", false, kCoreAGetResource.id, kCoreResource.id, Owner::kAddress, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CActionItem item;
        WriteResourceAnswer(item.answer, c.answerId, c.objectId, c.owner, c.cut);
        CSysMessageRequestResource handle;
        // No request is sent here, so the id the handle expects is set by hand; the listing row
        // answers with another id and must be refused.
        handle.answerId = kCoreAGetResource.id;
        handle.record.type = 9;  // left by an earlier answer
        handle.Complete(c.callOk, &item);
        // Done and succeeded are separate: a refused answer or a failed call still finishes the
        // handle, or its owner would wait forever.
        EXPECT_TRUE(handle.IsDone());
        EXPECT_EQ(handle.IsSucceeded(), c.succeeded);
        if (c.succeeded) {
            EXPECT_EQ(std::string(handle.record.name), std::string(128, 'n'));
            EXPECT_STREQ(handle.record.displayName, "Net configuration");
            EXPECT_EQ(handle.record.owner.ip, 0x7F000001u);
            EXPECT_EQ(handle.record.owner.port, 9004);
            EXPECT_EQ(handle.record.type, 0x07D4);
            EXPECT_EQ(handle.record.revision, 12u);
        } else {
            // The record must be emptied, not just left alone: type was 9 before the call. In the
            // row without a display name, type 0x07D4 and revision 12 can be read before the
            // answer runs out, and they still may not stay behind.
            EXPECT_STREQ(handle.record.name, "");
            EXPECT_STREQ(handle.record.displayName, "");
            EXPECT_EQ(handle.record.type, 0);
            EXPECT_EQ(handle.record.revision, 0u);
        }
    }
}

TEST(CoreRequests, AnIdAnswerIsKeptOnlyWhenItReads) {
    const struct Case {
        const char* what;
        uint16_t id;
        bool whole;
        bool succeeded;
        uint64_t value;
    } cases[] = {
        {"the id", kCoreAGetId.id, true, true, 0x0102030405060708ull},
        {"another answer", kCoreAGetResource.id, true, false, 5},
        {"a cut id", kCoreAGetId.id, false, false, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CActionItem item;
        item.answer.begin_write(c.id);
        if (c.whole) {
            item.answer.push_ulonglong(0x0102030405060708ull);
        } else {
            // Four bytes where the id needs eight, so the read runs out halfway.
            item.answer.push_uint(1);
        }
        CSysMessageRequestID handle;
        // A value unlike the one sent: if 5 is still there after a refused answer, the handle's id
        // was not touched. Unlike the resource's record, the id is kept and not cleared.
        handle.id = 5;
        handle.Complete(true, &item);
        EXPECT_EQ(handle.IsSucceeded(), c.succeeded);
        EXPECT_EQ(handle.id, c.value);
    }
}

TEST(CoreRequests, TheRankTableEventNeedsTheStatisticsService) {
    CSysMessageMgr& requests = GetOnlineService().requests;
    requests.ResetRequestHandlers();
    CaptureNetLog();
    EXPECT_FALSE(requests.SendStatsRankTableUpdate(1, "team", 2, 3, true, 4));
    EXPECT_TRUE(g_netLog.empty());  // dropped without a word
    // The hook is global, so it is taken out before the next test logs. The checks above are
    // EXPECTs, which do not return early, so this line is reached even when one fails.
    SetLogHook(nullptr);
}

}  // namespace corerequests
