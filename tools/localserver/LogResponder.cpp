/*
 * Accepts two kinds of log message, keeps a text form of each in memory and, given an output,
 * prints it as a tab-separated line. Neither kind writes an answer message; returning true alone
 * marks the call as taken.
 */
#include "localserver/LogResponder.h"

#include "online/DiscoveryTexts.h"

namespace {

constexpr int kLogTextMax = 1023;

std::string Pop(qvStore& store) {
    // One byte longer than the limit given to the pop and filled with zeros, so a text of full
    // length still ends in a zero.
    char text[kLogTextMax + 1] = {};
    store.pop_string_noalloc(text, kLogTextMax);
    return text;
}

}  // namespace

bool LogResponder::OnCall(LocalCall& call) {
    qvStore& in = call.payload;
    if (in.id == kCoreRLog.id) {
        // A statement per field keeps the pops in wire order; as arguments of one call their order
        // would be unspecified.
        const std::string server = Pop(in);
        const std::string host = Pop(in);
        const std::string text = Pop(in);
        if (in.has_error()) {
            return false;
        }
        texts.push_back(text);
        if (output) {
            fprintf(output, "r_log\t%s\t%s\t%s\n", server.c_str(), host.c_str(), text.c_str());
            fflush(output);
        }
        return true;
    }
    if (in.id == kCoreRLogStat.id) {
        const std::string client = Pop(in);
        const std::string application = Pop(in);
        const std::string section = Pop(in);
        const std::string event = Pop(in);
        const unsigned status = in.pop_ushort();
        const unsigned count = in.pop_uint();
        if (in.has_error()) {
            return false;
        }
        stats.push_back(section + "/" + event + "/" + std::to_string(status) + "/" + std::to_string(count));
        if (output) {
            fprintf(output, "r_logstat\t%s\t%s\t%s\t%s\t%u\t%u\n", client.c_str(), application.c_str(), section.c_str(),
                    event.c_str(), status, count);
            fflush(output);
        }
        return true;
    }
    return false;
}
