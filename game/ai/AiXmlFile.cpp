/*
 * Turns a database file's bytes into XML text. AiLoadXmlFile builds the path, loads the bytes and
 * passes them to AiDecodeXmlText, which keeps plain text as it stands and deciphers the rest; both
 * results end at the first zero byte.
 */
#include "ai/AiXmlFile.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "data/GSFile.h"
#include "frame/GGameLibrary.h"
#include "qvFile/qvXtea.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvSys/qvSysLog.h"

namespace {

bool IsPlainXml(const uint8_t* data, uint32_t size) {
    uint32_t i = 0;
    if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
        i = 3;
    }
    while (i < size && (data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n')) {
        ++i;
    }
    // The subtraction cannot wrap, as i never passes size.
    return size - i >= 5 && std::memcmp(data + i, "<?xml", 5) == 0;
}

}  // namespace

bool AiDecodeXmlText(const uint8_t* data, uint32_t size, std::string& text) {
    text.clear();
    if (!data || size == 0) {
        return false;
    }
    if (IsPlainXml(data, size)) {
        const void* end = std::memchr(data, 0, size);
        text.assign(reinterpret_cast<const char*>(data),
                    end ? static_cast<size_t>(static_cast<const uint8_t*>(end) - data) : size);
        return true;
    }
    // The least is the initial vector and one block: 16 bytes pass, while 8 or 20 are refused.
    if (size < 2 * kXteaBlockSize || size % kXteaBlockSize != 0) {
        QV_LOG_ERR(g_gameLibrary, "AI file: %u bytes are neither XML text nor whole enciphered blocks", size);
        return false;
    }
    // Deciphering works in place, and the caller's bytes are const.
    std::vector<uint8_t> copy(data, data + size);
    uint32_t length = 0;
    qvXteaDecipherChainedInPlace(kXteaTableKey, copy.data(), size, &length);
    const void* end = std::memchr(copy.data(), 0, length);
    text.assign(reinterpret_cast<const char*>(copy.data()),
                end ? static_cast<size_t>(static_cast<const uint8_t*>(end) - copy.data()) : length);
    return true;
}

std::string AiDatabasePath(const char* name) {
    char path[512];
    // The root is joined without a separator, so it must end with its own. A path over 511
    // characters is cut.
    std::snprintf(path, sizeof path, "%sDataBase/%s", GetFileService().GetDataRoot(), name);
    return path;
}

bool AiLoadXmlFile(const char* name, std::string& text) {
    const std::string path = AiDatabasePath(name);
    uint8_t* data = nullptr;
    uint32_t size = 0;
    // On this failure text keeps its former content, whereas a failed decode leaves it empty.
    if (!GetFileService().LoadFile(path.c_str(), &data, &size, nullptr, "AI") || !data) {
        return false;
    }
    const bool decoded = AiDecodeXmlText(data, size, text);
    qvMemFree(data);
    return decoded;
}
