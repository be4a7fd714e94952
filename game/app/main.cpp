// The program entry: the arguments are already split into words; word 0 is the empty text.

#include <string>

#include "app/AppMain.h"
#include "app/CCommandLine.h"
#include "window/Window.h"

namespace {
// Before every initialiser, the libraries' included: SIGTERM and SIGINT end the game through its
// clean path from the first moment, long before the window exists.
void CatchCloseSignalsFirst() { WindowCatchCloseSignals(); }
__attribute__((section(".preinit_array"), used)) void (*const kCatchCloseSignalsFirst)() = &CatchCloseSignalsFirst;
}  // namespace

int main(int argc, char** argv) {
    char* words[kCommandLineWordCapacity];
    std::string tail;
    const int32_t count = WordsFromArguments(argc, argv, words, tail);
    return AppMain(words, count);
}
