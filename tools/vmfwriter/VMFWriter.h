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
//   shape ID ... end     a shape (morph ID ... end: a morph shape); inside, coordinates in pixels:
//       fill solid R G B A [R G B A]          adds a fill to the table in force (morphs: end colour)
//       fill bitmap ID a d b c tx ty [...]    a bitmap fill; the matrix maps bitmap pixels to the shape
//       table                                 starts a new fill table (indices restart at 1)
//       rect FILL x0,y0 x1,y1 / polygon FILL x,y x,y x,y... / ellipse FILL cx,cy rx,ry [SEGMENTS]
//       line R G B A x,y x,y...               a line strip; morph points are "x,y>x2,y2"
//   bitmap ID W H [u0 v0 u1 v1]  /  keyed ID W H KEYHEX   bitmaps the loader binds to textures
//   bitmap ID png=FILE   a bitmap with its picture (the file is read relative to baseDir)
//   font ID PAGEID "FACE" PIXELS "CHARACTERS" [extra=CODE,...]  a font rasterised into the page PAGEID
//       (the extra codes get the "#" glyph's picture)
//   text ID FONT PIXELS R G B A x,y "TEXT"              a static text
//   edittext ID FONT PIXELS x0,y0 x1,y1 [var=NAME] [align=left|right|center|justify] [wrap] [password]
//       [colour=R,G,B,A] [left=N] [right=N] [top=N] [spacing=N] ["INITIAL"]   (margins in pixels)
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

    // A font page rasterised by the writer: the bitmap record's id and its pixels (RGBA, white with
    // the glyphs' coverage as alpha), for the bank that ships the movie.
    struct Page {
        uint32_t bitmapId = 0;
        int32_t width = 0, height = 0;
        std::vector<uint8_t> rgba;
    };
    const std::vector<Page>& Pages() const { return pages; }

    std::string baseDir;  // where png= files are read from (set before Parse)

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
    std::vector<Page> pages;
    struct FontInfo {
        std::vector<uint32_t> codes;     // glyph table order
        std::vector<int32_t> advances;   // font units (1024 an em)
    };
    std::vector<std::pair<uint32_t, FontInfo>> fonts;
    bool Font(const std::vector<std::string>& w, std::vector<uint8_t>& out, std::string& error);
    bool Text(const std::vector<std::string>& w, std::vector<uint8_t>& out, std::string& error) const;
    static bool EditText(const std::vector<std::string>& w, std::vector<uint8_t>& out, std::string& error);
    const FontInfo* FindFont(uint32_t id) const;
};

// The standard CRC-32 of the header, through zlib.
uint32_t VMFHeaderCrc(const uint8_t* bytes, size_t size);
