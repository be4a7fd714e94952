/*
 * Reports violated properties, keeps the scratch folder, writes seed corpora, and splits and joins
 * inputs made of several files. Failures go to a handler when one is installed and otherwise end
 * the process. The scratch folder is created on first request and shared by every later write,
 * while seeds go to a folder the caller names.
 */
#include "FuzzHarness.h"

#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

FuzzFailHandler g_failHandler = nullptr;

// Only ASCII lower-case letters change, so 'a' (97) becomes 65; bytes above 127 pass as they are.
uint8_t Fold(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c; }

}  // namespace

void FuzzSetFailHandler(FuzzFailHandler handler) { g_failHandler = handler; }

// With a handler installed this returns, so code after a failed FUZZ_CHECK still runs and must
// cope with the failed condition.
void FuzzFail(const char* file, int line, const char* format, ...) {
    char text[1024];
    const int n = snprintf(text, sizeof text, "%s:%d: property violated: ", file, line);
    va_list args;
    va_start(args, format);
    // The message follows the n characters of the prefix and is cut to fit the buffer.
    vsnprintf(text + n, sizeof text - static_cast<size_t>(n), format, args);
    va_end(args);
    if (g_failHandler) {
        g_failHandler(text);
        return;
    }
    fprintf(stderr, "%s\n", text);
    abort();
}

const std::string& FuzzScratch() {
    // Removed with the folder object at exit.
    struct Folder {
        Folder() {
            const char* home = getenv("XDG_DATA_HOME");
            // An empty variable counts as unset.
            const std::string base = home && home[0] ? home : std::filesystem::current_path().string();
            path = base + "/fuzz-" + std::to_string(getpid());
            std::filesystem::create_directories(path);
        }
        ~Folder() {
            // The error code overload keeps a failed removal from throwing out of a destructor at
            // exit.
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
        std::string path;
    };
    static const Folder folder;
    return folder.path;
}

std::string FuzzWriteScratch(const std::string& name, const uint8_t* data, size_t size) {
    const std::string path = FuzzScratch() + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    FILE* f = fopen(path.c_str(), "wb");
    bool ok = f != nullptr;
    if (f) {
        // The close is checked too, because buffered bytes may fail to reach the disk only then.
        ok = (size == 0 || fwrite(data, 1, size, f) == size) && fclose(f) == 0;
    }
    if (!ok) {
        fprintf(stderr, "fuzz: cannot write %s\n", path.c_str());
        abort();  // the harness cannot run at all: not a finding of the reader
    }
    return path;
}

// Whatever the folder held before is deleted first, so seeds that are no longer made do not
// linger.
bool FuzzWriteSeeds(FuzzSeedMaker seeds, const char* folder) {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    std::filesystem::create_directories(folder, error);
    FuzzSeeds made;
    seeds(made);
    for (const FuzzSeed& seed : made) {
        const std::string path = std::string(folder) + "/" + seed.name;
        FILE* f = fopen(path.c_str(), "wb");
        const bool written = f && (seed.bytes.empty() || fwrite(seed.bytes.data(), 1, seed.bytes.size(), f) == seed.bytes.size());
        // The file is closed even when the write failed.
        if (!f || fclose(f) != 0 || !written) {
            fprintf(stderr, "fuzz: cannot write the seed %s\n", path.c_str());
            return false;
        }
    }
    return true;
}

// Cuts at the first count - 1 markers. With count 2, "a@PART@b@PART@c" gives "a" and "b@PART@c";
// with count 3, "a@PART@b" gives "a", "b" and an empty part.
std::vector<FuzzBytes> FuzzSplit(const uint8_t* data, size_t size, size_t count) {
    std::vector<FuzzBytes> parts;
    const size_t markerLength = strlen(kFuzzPartMarker);
    const uint8_t* marker = reinterpret_cast<const uint8_t*>(kFuzzPartMarker);
    const uint8_t* p = data;
    const uint8_t* end = data + size;
    while (parts.size() + 1 < count) {
        const uint8_t* hit = std::search(p, end, marker, marker + markerLength);
        parts.emplace_back(p, hit);
        p = hit == end ? end : hit + markerLength;
    }
    parts.emplace_back(p, end);
    return parts;
}

// Puts a marker between parts, so three parts get two. A marker already inside an earlier part
// would make FuzzSplit cut there instead.
FuzzBytes FuzzJoin(const std::vector<FuzzBytes>& parts) {
    FuzzBytes out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            out.insert(out.end(), kFuzzPartMarker, kFuzzPartMarker + strlen(kFuzzPartMarker));
        }
        out.insert(out.end(), parts[i].begin(), parts[i].end());
    }
    return out;
}

// An empty text is found in any input that has bytes, but not in an empty one, where the search
// result equals the end.
bool FuzzContainsFolded(const uint8_t* data, size_t size, const char* text, size_t length) {
    const uint8_t* t = reinterpret_cast<const uint8_t*>(text);
    return std::search(data, data + size, t, t + length, [](uint8_t a, uint8_t b) { return Fold(a) == Fold(b); }) !=
           data + size;
}
