/*
 * Serves and collects files in chunks, keyed by an id handed out at opening. OpenFile must come
 * first: it makes the entry in the files map that GetFile reads from and PutFile appends to, and
 * its upload flag decides which of the two may use the id. A request that cannot be read returns
 * false without an answer, while a readable one that cannot be met is answered with the missing
 * code.
 */
#include "localserver/FileResponder.h"

#include <cstdio>

#include "qvNet/qvNetResourceORB.h"
#include "qvNet/qvNetResourceTexts.h"

namespace {

constexpr int kFileNameMax = 511;

// A plain file name of the folder: no folder part, no way up.
bool PlainName(const std::string& name) {
    // The dot names are refused only as whole names: "a..b" passes, while "../a" fails on its
    // slash.
    return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
           name != "." && name != "..";
}

// Appends to what the vector already holds, so the caller passes an empty one. A file of 10000
// bytes comes in as 4096, 4096 and 1808, and the following read of 0 ends the loop.
bool ReadWhole(const std::string& path, std::vector<uint8_t>& bytes) {
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) {
        return false;
    }
    uint8_t block[4096];
    size_t n = 0;
    while ((n = fread(block, 1, sizeof block, file)) > 0) {
        bytes.insert(bytes.end(), block, block + n);
    }
    fclose(file);
    return true;
}

}  // namespace

bool FileResponder::OpenFile(LocalCall& call) {
    qvStore& in = call.payload;
    in.pop_byte();  // facility
    in.pop_uint();  // user id
    char name[kFileNameMax + 1] = {};
    in.pop_string_noalloc(name, kFileNameMax);
    const bool upload = in.pop_byte() != 0;
    const uint32_t uploadSize = in.pop_uint();
    if (in.has_error()) {
        return false;
    }
    Open file;
    file.name = name;
    file.upload = upload;
    // The name is tested before the folder is touched, so a refused name ends in the missing
    // answer without a disk read.
    bool found = PlainName(file.name);
    if (found && upload) {
        file.total = uploadSize;
    } else if (found) {
        // The whole file is taken into memory here, so later fetches see the contents as they were
        // at opening, even if the file changes on disk.
        found = ReadWhole(folder + "/" + file.name, file.bytes);
        file.total = static_cast<uint32_t>(file.bytes.size());
    }
    qvStore& answer = call.item.answer;
    answer.begin_write(kResourceAOpenFile.id);
    // A failed opening keeps the layout of a good one, code and four numbers, and uses up no id.
    if (!found) {
        answer.push_byte(kFileCodeMissing);
        answer.push_uint(0);
        answer.push_uint(0);
        answer.push_uint(0);
        answer.push_uint(0);
        return true;
    }
    ++opened;
    const uint32_t id = nextId++;
    answer.push_byte(kResourceCodeOk);
    answer.push_uint(id);
    answer.push_uint(file.total);
    answer.push_uint(kFileServiceRetries);
    answer.push_uint(kFileServiceTimeoutMs);
    files[id] = std::move(file);
    return true;
}

bool FileResponder::GetFile(LocalCall& call) {
    qvStore& in = call.payload;
    const uint32_t id = in.pop_uint();
    const uint32_t offset = in.pop_uint();
    if (in.has_error()) {
        return false;
    }
    qvStore& answer = call.item.answer;
    answer.begin_write(kResourceAGetFile.id);
    const auto found = files.find(id);
    // An offset equal to the total is allowed and gives an empty chunk. A larger one must stop
    // here, or the unsigned subtraction for the rest would wrap to a huge size.
    if (found == files.end() || found->second.upload || offset > found->second.total) {
        answer.push_byte(kFileCodeMissing);
        answer.push_uint(id);
        answer.push_uint(offset);
        answer.push_ushort(0);
        return true;
    }
    Open& file = found->second;
    if (comeBackLater && !file.toldToWait) {
        // The client opens the file again after the wait: that opening is served.
        answer.push_byte(kResourceCodeComeBackLater);
        answer.push_uint(id);
        answer.push_uint(offset);
        answer.push_ushort(kFileServiceBusyWaitMs);
        // The id is dropped with the entry, so fetching with it again gets the missing code. The
        // file reference is dead from here on.
        files.erase(found);
        // The flag works once: it must be set again to make another fetch wait.
        comeBackLater = false;
        return true;
    }
    // With a total of 3000 and chunks of 1200, offsets 0, 1200 and 2400 give 1200, 1200 and 600
    // bytes.
    const uint32_t rest = file.total - offset;
    const uint32_t size = rest < kResourceChunk ? rest : kResourceChunk;
    answer.push_byte(kResourceCodeOk);
    answer.push_uint(id);
    answer.push_uint(offset);
    answer.push_ushort(0);
    answer.push_buffer(file.bytes.data() + offset, static_cast<int>(size));
    return true;
}

bool FileResponder::PutFile(LocalCall& call) {
    qvStore& in = call.payload;
    const uint32_t id = in.pop_uint();
    const uint32_t offset = in.pop_uint();
    uint8_t chunk[kResourceChunk];
    const int size = in.pop_buffer_noalloc(chunk, static_cast<int>(sizeof chunk));
    if (in.has_error()) {
        return false;
    }
    qvStore& answer = call.item.answer;
    answer.begin_write(kResourceAPutFile.id);
    const auto found = files.find(id);
    // Chunks must arrive in order and without gaps, since the offset has to equal the bytes
    // already held. For a total of 2000, 1200 bytes at 0 and then 800 at 1200 are taken; sending
    // offset 0 again is refused, as is a chunk running past the total.
    const bool good = found != files.end() && found->second.upload && offset == found->second.bytes.size() &&
                      offset + static_cast<uint32_t>(size) <= found->second.total;
    answer.push_byte(good ? kResourceCodeOk : kFileCodeMissing);
    answer.push_uint(id);
    answer.push_uint(offset);
    if (good) {
        Open& file = found->second;
        file.bytes.insert(file.bytes.end(), chunk, chunk + size);
        putChunks.push_back(size);
        // The upload is published only when its last byte is in, and replaces an earlier one of
        // the same name. An upload of size 0 still needs one empty chunk to get here.
        if (file.bytes.size() == file.total) {
            uploads[file.name] = file.bytes;
        }
    }
    return true;
}

bool FileResponder::OnCall(LocalCall& call) {
    const uint16_t id = call.payload.id;
    if (id == kResourceROpenFile.id) {
        return OpenFile(call);
    }
    if (id == kResourceRGetFile.id) {
        return GetFile(call);
    }
    if (id == kResourceRPutFile.id) {
        return PutFile(call);
    }
    return false;
}
