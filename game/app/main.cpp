// The program entry: the arguments are already split into words; word 0 is the empty text.

#include "app/AppMain.h"
#include "app/CCommandLine.h"

int main(int argc, char** argv) {
    static char emptyWord[] = "";
    char* words[kCommandLineWordCapacity] = {};
    words[0] = emptyWord;
    int32_t count = 1;
    for (int i = 1; i < argc && count < kCommandLineWordCapacity; ++i) {
        words[count++] = argv[i];
    }
    return AppMain(words, count);
}
