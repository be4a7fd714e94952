/*
 * Reads a resource record out of nested stores: the answer holds an object, and the object holds
 * the owner's address in a buffer of its own. Each layer is opened and checked before the next is
 * read. The handle for the id of a text has a flat answer, a single 64-bit value.
 */
#include "online/CSysMessageRequestResource.h"

#include "online/CoreRequestTexts.h"
#include "qvNet/CActionList.h"

void CSysMessageRequestResource::Reset() {
    CSysMessageRequest::Reset();
    object.clear();
    record = ServerResourceRecord{};
}

bool CSysMessageRequestResource::Complete(bool ok, CActionItem* action) {
    done = true;
    success = false;
    record = ServerResourceRecord{};
    if (ok) {
        success = ReadAnswer(action->answer);
    }
    return success;
}

bool CSysMessageRequestResource::ReadAnswer(qvStore& answer) {
    record = ServerResourceRecord{};
    if (answer.begin_read_id(answerId) != 0) {
        return false;
    }
    answer.pop_byte();  // the code tells nothing the object does not
    // The object store is a member reused between requests, so the previous object's bytes go
    // before the new one is copied in.
    object.clear();
    if (answer.has_error() || answer.pop_buffer_into_store(object) != 0 || answer.has_error()) {
        return false;
    }
    // Fields are gathered in a local and copied to record only once everything has been read, so a
    // failure at any step leaves record empty.
    ServerResourceRecord read;
    if (object.begin_read_id(kCoreResource.id) != 0) {
        return false;
    }
    object.pop_string_noalloc(read.name, kServerResourceNameBytes);
    qvStoreFixed<kServerResourceOwnerBytes> owner;
    if (object.pop_buffer_into_store(owner) != 0 || !read.owner.Unserialize(owner)) {
        return false;
    }
    read.type = object.pop_ushort();
    read.revision = object.pop_uint();
    object.pop_string_noalloc(read.displayName, kServerResourceNameBytes);
    if (object.has_error()) {
        return false;
    }
    record = read;
    return true;
}

bool CSysMessageRequestID::Complete(bool ok, CActionItem* action) {
    done = true;
    success = ok;
    if (!ok) {
        return false;
    }
    qvStore& answer = action->answer;
    if (answer.begin_read_id(kCoreAGetId.id) != 0) {
        success = false;
        return false;
    }
    const uint64_t value = answer.pop_ulonglong();
    // id is assigned only from a value that was read whole; on failure it keeps what it had, so
    // success has to be checked before using it.
    success = answer.has_error() == 0;
    if (success) {
        id = value;
    }
    return success;
}
