#pragma once
// Our movie source format and the writer of VMF images from it.
//
// A source is plain text, one statement a line; '#' starts a comment outside quotes.
//   stage W H            stage size in pixels (stored in twips)
//   rate N               frames per second
//   entries N / clips N  display entries and clip instances the movie needs (default 256 / 64)
//   background R G B A
//   sprite ID ... end    a sprite definition; its body is a timeline like the root's
//   frame                ends the current frame (ShowFrame)
//   label NAME           a frame label
//   place DEPTH ID [options]   puts a character at a depth
//   move DEPTH [options]       changes what stands at a depth
//   remove DEPTH
//   actions ... end      an action list; one action a line, "name:" marks a branch target
//   record KIND [HEXBYTES]     a record of any kind with the given data (for tests of odd input)
// Place options: name=N x=PX y=PX scale=SX,SY rotate=R0,R1 colour=M0,M1,M2,M3,A0,A1,A2,A3 ratio=N clipdepth=N
// x and y are pixels (stored in twips); "translate=TX,TY" gives twips directly.
// Actions: next prev play stop add sub mul div eq lt and or not streq strlen substr pop int getvar setvar
// settarget2 concat getprop setprop clone removesprite trace strlt random ord chr time call;
// push VALUES ("text" or numbers), gotoframe N (1-based), geturl "URL" "WINDOW", settarget "PATH",
// gotolabel "LABEL", gotoframe2 play|stop, jump L, if L, waitforframe2 L (a label or a byte offset),
// op CODE [HEXBYTES] for any code.

#include <cstdint>
#include <string>
#include <vector>

class VMFWriter {
public:
    // Parses a whole source; false with "line N: reason" in error.
    bool Parse(const std::string& source, std::string* error);
    // Writes the image of the parsed movie.
    bool Write(std::vector<uint8_t>& out, std::string* error) const;

    // One source in, one image out.
    static bool Build(const std::string& source, std::vector<uint8_t>& out, std::string* error);

    struct Record {
        uint32_t kind = 0;
        std::vector<uint8_t> data;    // bytes after the 8-byte header
        int child = -1;               // a DefineSprite: index of its timeline
    };
    struct Timeline {
        uint32_t id = 0;
        std::vector<Record> records;  // ShowFrame records end the frames
    };

private:
    float stageWidth = 550.0f;
    float stageHeight = 400.0f;
    uint16_t frameRate = 12;
    uint16_t entryCount = 256;
    uint16_t clipCount = 64;
    std::vector<Timeline> timelines{Timeline{}};  // the root's is the first
};

// The standard CRC-32 of the header, through zlib.
uint32_t VMFHeaderCrc(const uint8_t* bytes, size_t size);
