// The program entry: the arguments are already split into words; word 0 is the empty text.

#include <string>

#include "app/AppMain.h"
#include "app/CCommandLine.h"

int main(int argc, char** argv) {
    char* words[kCommandLineWordCapacity];
    std::string tail;
    const int32_t count = WordsFromArguments(argc, argv, words, tail);
    return AppMain(words, count);
}
