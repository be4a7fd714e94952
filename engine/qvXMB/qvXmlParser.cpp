// CXmlDoc: texts, tokens, parsing and the reading side of the cursor.

#include "qvXMB/qvXmlParser.h"

#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "qvSys/qvSysLog.h"
#include "qvXMB/CXmlKeptBlocks.h"
#include "qvXMB/qvXMB.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The characters that end an unquoted token (and make a one-character token of their own): blanks and
// " <>=\\/?!" (and a NUL), looked up in a table since every character of a tag is tested.
struct TokenDelimiters {
    bool is[256] = {};
    constexpr TokenDelimiters() {
        is[0] = true;
        for (const char* c = " \t\n\r<>=\\/?!"; *c; ++c) {
            is[static_cast<unsigned char>(*c)] = true;
        }
    }
};
constexpr TokenDelimiters kTokenDelimiters;

bool IsDelimiter(char c) { return kTokenDelimiters.is[static_cast<unsigned char>(c)]; }

constexpr int kScanInlineBytes = 64;  // searched sixteen at a time before memchr takes over

// The rest of ScanFor's search, past its first sixteen characters.
int ScanOn(const char* text, int from, int length, char c) {
    const int inlineEnd = length - from > kScanInlineBytes ? from + kScanInlineBytes : length;
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi8(c);
    for (; from + 16 <= inlineEnd; from += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + from));
        const int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(chunk, wanted));
        if (mask != 0) {
            return from + __builtin_ctz(static_cast<unsigned>(mask));
        }
    }
#endif
    for (; from < inlineEnd; ++from) {
        if (text[from] == c) {
            return from;
        }
    }
    if (from >= length) {
        return -1;
    }
    const void* at = memchr(text + from, c, static_cast<size_t>(length - from));
    return at ? static_cast<int>(static_cast<const char*>(at) - text) : -1;
}

// The first `c` in text[from, length), or -1. What lies between two tags, and a start tag itself, is
// mostly short: comparing sixteen characters at once finds most in the first load, where a call to
// memchr costs more than the search; a longer stretch goes to memchr.
inline int ScanFor(const char* text, int from, int length, char c) {
#if defined(__SSE2__)
    if (from + 16 <= length) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + from));
        const int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(c)));
        if (mask != 0) {
            return from + __builtin_ctz(static_cast<unsigned>(mask));
        }
        from += 16;
    }
#endif
    return ScanOn(text, from, length, c);
}

struct Entity {
    const char* text;
    int length;
    char character;
};
const Entity kEntities[] = {{"&lt;", 4, '<'}, {"&amp;", 5, '&'}, {"&gt;", 4, '>'}, {"&apos;", 6, '\''}, {"&quot;", 6, '"'}};

}  // namespace

// ---- CXmlString ----

CXmlString::CXmlString() : text(inlineBuffer) { inlineBuffer[0] = '\0'; }

CXmlString::CXmlString(const char* source) : CXmlString() { Set(source); }

CXmlString::CXmlString(const CXmlString& other) : CXmlString() { Set(other.text, other.length); }

CXmlString& CXmlString::operator=(const CXmlString& other) {
    if (this != &other) {
        Set(other.text, other.length);
    }
    return *this;
}

CXmlString::~CXmlString() {
    if (owned) {
        CXmlGiveBlock(CXmlBlockKind::Text, CXmlBlock{text, storageBytes});
    }
}

bool CXmlString::Reserve(int needed) {
    if (needed <= capacity) {
        return true;
    }
    if (needed > kXmlMaxTextLength) {
        QV_LOG_ERR(qvXMBGetLibrary(), "CXmlString: %d characters exceed kXmlMaxTextLength (%d)", needed,
                   kXmlMaxTextLength);
        return false;
    }
    int grown = capacity;
    while (grown < needed) {
        grown *= 2;
    }
    const size_t bytes = static_cast<size_t>(grown) + 1;
    if (owned && bytes <= storageBytes) {
        capacity = grown;  // the block held already has the room
        return true;
    }
    const CXmlBlock block = CXmlTakeBlock(CXmlBlockKind::Text, bytes);
    if (!block.memory) {
        QV_LOG_ERR(qvXMBGetLibrary(), "CXmlString: no memory for %d characters", grown);
        return false;
    }
    char* storage = static_cast<char*>(block.memory);
    memcpy(storage, text, static_cast<size_t>(length) + 1);
    if (owned) {
        CXmlGiveBlock(CXmlBlockKind::Text, CXmlBlock{text, storageBytes});
    }
    text = storage;
    capacity = grown;
    storageBytes = block.bytes;
    owned = true;
    return true;
}

bool CXmlString::Set(const char* source, int count) {
    length = 0;
    text[0] = '\0';
    return Append(source, count);
}

bool CXmlString::Append(const char* source, int count) {
    return Replace(length, 0, source, count);
}

bool CXmlString::Replace(int at, int removed, const char* source, int count) {
    if (!source) {
        source = "";
        count = 0;
    }
    if (count < 0) {
        const size_t n = strlen(source);
        count = n > static_cast<size_t>(kXmlMaxTextLength) ? kXmlMaxTextLength + 1 : static_cast<int>(n);
    }
    if (at < 0 || removed < 0 || at > length || removed > length - at) {
        return false;
    }
    const int64_t wanted = static_cast<int64_t>(length) - removed + count;
    if (wanted > kXmlMaxTextLength) {
        QV_LOG_ERR(qvXMBGetLibrary(), "CXmlString: %lld characters exceed kXmlMaxTextLength (%d)",
                   static_cast<long long>(wanted), kXmlMaxTextLength);
        return false;
    }
    if (!Reserve(static_cast<int>(wanted))) {
        return false;
    }
    memmove(text + at + count, text + at + removed, static_cast<size_t>(length - at - removed) + 1);
    memcpy(text + at, source, static_cast<size_t>(count));
    length = static_cast<int>(wanted);
    return true;
}

bool CXmlString::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int needed = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    bool ok = needed >= 0 && Reserve(needed);
    if (ok) {
        vsnprintf(text, static_cast<size_t>(capacity) + 1, format, args);
        length = needed;
    }
    va_end(args);
    return ok;
}

// ---- CXmlDoc: construction and element table ----

CXmlDoc::CXmlDoc() {
    Init();
    SetDoc(nullptr);
}

CXmlDoc::CXmlDoc(const char* text) {
    Init();
    SetDoc(text);
}

CXmlDoc::~CXmlDoc() { CXmlGiveBlock(CXmlBlockKind::Table, CXmlBlock{elements, tableBytes}); }

void CXmlDoc::Init() {
    if (Grow(kXmlInitialElements)) {
        memset(elements, 0, sizeof(CXmlElement));
    }
}

// Raises the addressed size to `count`; the table grows to the smallest power of two that holds it.
bool CXmlDoc::Grow(int count) {
    if (count > kXmlMaxElements) {
        QV_LOG_ERR(qvXMBGetLibrary(), "CXmlDoc: %d elements exceed kXmlMaxElements (%d)", count, kXmlMaxElements);
        return false;
    }
    if (count > capacity) {
        int size = kXmlInitialElements;
        while (size < count) {
            size *= 2;
        }
        const size_t bytes = sizeof(CXmlElement) * static_cast<size_t>(size);
        if (bytes > tableBytes) {
            const CXmlBlock block = CXmlTakeBlock(CXmlBlockKind::Table, bytes);
            if (!block.memory) {
                QV_LOG_ERR(qvXMBGetLibrary(), "CXmlDoc: no memory for %d elements", size);
                return false;
            }
            if (elements) {
                memcpy(block.memory, elements, sizeof(CXmlElement) * static_cast<size_t>(capacity));
            }
            CXmlGiveBlock(CXmlBlockKind::Table, CXmlBlock{elements, tableBytes});
            elements = static_cast<CXmlElement*>(block.memory);
            tableBytes = block.bytes;
        }
        capacity = size;
    }
    if (count > addressed) {
        addressed = count;
    }
    return true;
}

int CXmlDoc::NewElement() {
    if (nextFree >= addressed && !Grow(addressed + addressed / 2 > nextFree ? addressed + addressed / 2 : nextFree + 1)) {
        return -1;
    }
    const int e = nextFree++;
    elements[e] = CXmlElement{};
    return e;
}

bool CXmlDoc::IsEmptyElement(int element) const {
    return elements[element].startTagEnd == elements[element].endTagBegin + 1;
}

// ---- tokens ----

bool CXmlDoc::NextToken(int from, Token& token) const {
    const char* text = doc.Get();
    const int length = doc.GetLength();
    int i = from;
    if (i >= 0 && i < length && !IsDelimiter(text[i]) && text[i] != '"' && text[i] != '\'') {
        // A name right at the start (a tag's name after its '<'): no blanks to skip, no quote.
        int j = i + 1;
        while (j < length && !IsDelimiter(text[j])) {
            ++j;
        }
        token = Token{i, j, j, false};
        return true;
    }
    while (i < length && IsBlank(text[i])) {
        ++i;
    }
    if (i >= length) {
        return false;
    }
    const char c = text[i];
    if (c == '"' || c == '\'') {
        token.quoted = true;
        token.begin = i + 1;
        int j = token.begin;
        while (j < length && text[j] != c) {
            ++j;
        }
        token.end = j;
        token.next = j < length ? j + 1 : length;
        return true;
    }
    token.quoted = false;
    token.begin = i;
    int j = i;
    while (j < length && !IsDelimiter(text[j])) {
        ++j;
    }
    token.end = j == i ? i + 1 : j;
    token.next = token.end;
    return true;
}

// The wanted name starts with the token and goes on with nothing, or with ' ', '=', '/' or '['.
bool CXmlDoc::TokenMatches(const Token& token, const char* name) const {
    const int n = token.end - token.begin;
    if (!name || strncmp(doc.Get() + token.begin, name, static_cast<size_t>(n)) != 0 || strlen(name) < static_cast<size_t>(n)) {
        return false;
    }
    const char next = name[n];
    return next == '\0' || next == ' ' || next == '=' || next == '/' || next == '[';
}

int CXmlDoc::FindChar(int from, char c) const {
    if (from < 0 || from >= doc.GetLength()) {
        return -1;
    }
    return ScanFor(doc.Get(), from, doc.GetLength(), c);
}

int CXmlDoc::FindText(int from, const char* wanted) const {
    if (from < 0 || from > doc.GetLength()) {
        return -1;
    }
    const char* at = strstr(doc.Get() + from, wanted);
    return at ? static_cast<int>(at - doc.Get()) : -1;
}

// Skips a processing instruction, CDATA section, comment or bracketed declaration starting at '<';
// answers the position of its last character, or -1 when it is not terminated.
int CXmlDoc::SkipNode(int at) const {
    const char* text = doc.Get();
    if (strncmp(text + at, "<?", 2) == 0) {
        const int end = FindText(at + 2, "?>");
        return end < 0 ? -1 : end + 1;
    }
    if (strncmp(text + at, "<![", 3) == 0) {
        const int end = FindText(at + 3, "]]>");
        return end < 0 ? -1 : end + 2;
    }
    if (strncmp(text + at, "<!-", 3) == 0) {
        const int end = FindText(at + 3, "-->");
        return end < 0 ? -1 : end + 2;
    }
    int depth = 0;
    Token token;
    for (int pos = at + 2; NextToken(pos, token); pos = token.next) {
        if (token.quoted) {
            continue;
        }
        for (int i = token.begin; i < token.end; ++i) {
            depth += text[i] == '[' ? 1 : text[i] == ']' ? -1 : 0;
        }
        if (text[token.begin] == '>' && depth <= 0) {
            return token.begin;
        }
    }
    return -1;
}

bool CXmlDoc::ElementName(int element, CXmlString& name) const {
    Token token;
    if (!NextToken(elements[element].startTagBegin + 1, token)) {
        return false;
    }
    return name.Set(doc.Get() + token.begin, token.end - token.begin);
}

// ---- parsing ----

bool CXmlDoc::SetDoc(const char* text) {
    error.Set("");
    parent = current = child = 0;
    nodeType = XML_NODE_NONE;
    nextFree = 1;
    if (elements) {
        memset(&elements[0], 0, sizeof(CXmlElement));
    }
    if (text && text != doc.Get() && !doc.Set(text)) {
        error.Set("Document too large");
        return false;
    }
    if (!elements || !Grow(doc.GetLength() / 64 + 8)) {
        return false;
    }
    const int top = doc.GetLength() > 0 ? ParseTree() : 0;
    if (top >= 1) {
        elements[0].firstChild = top;
        return true;
    }
    memset(&elements[0], 0, sizeof(CXmlElement));
    nextFree = 1;
    if (top < 0) {
        qvLogAt(qvXMBGetLibrary(), QV_LOG_WARNING, __FILE__, __LINE__, "CXmlDoc::SetDoc: %s", error.Get());
    }
    return false;
}

int CXmlDoc::ParseError(const char* message, int element) {
    CXmlString name;
    if (element > 0 && strstr(message, "%s") && ElementName(element, name)) {
        error.Format(message, name.Get());
    } else {
        error.Set(message);
    }
    return -1;
}

// One step of the element parser under `parent`: skips other nodes, then either meets an end tag
// (the parent's) or a start tag, which gives a new element, empty or with content to parse.
// `from` moves to the last '<' met, where the parent's end tag is looked for.
CXmlDoc::Step CXmlDoc::ParseStep(int parentElement, int& from, int& element) {
    element = 0;
    const char* text = doc.Get();
    const int length = doc.GetLength();
    int pos = from;
    for (;;) {
        const int open = FindChar(pos, '<');
        if (open < 0) {
            if (parentElement == 0) {
                ParseError("Element tag not found", 0);
                return Step::Error;
            }
            return Step::EndTag;  // the parent's end tag is missing: its reader reports it
        }
        from = open;
        const char after = open + 1 < length ? text[open + 1] : '\0';
        if (after == '/') {
            return Step::EndTag;  // the usual end tag, told without reading a token
        }
        // The usual start tag, its name right after the '<', is told without reading a token either.
        int close = open + 1;
        if (IsDelimiter(after) || after == '"' || after == '\'') {
            Token token;
            if (!NextToken(open + 1, token)) {
                ParseError("Abrupt end within tag", 0);
                return Step::Error;
            }
            if (token.quoted) {
                ParseError("Tag starts with quote", 0);
                return Step::Error;
            }
            const char first = text[token.begin];
            if (first == '?' || first == '!') {
                const int end = SkipNode(open);
                if (end < 0) {
                    ParseError("Invalid node", 0);
                    return Step::Error;
                }
                pos = end + 1;
                continue;
            }
            if (first == '/') {
                return Step::EndTag;
            }
            close = token.begin;
        }
        close = ScanFor(text, close, length, '>');
        if (close < 0) {
            ParseError("End of tag not found", 0);
            return Step::Error;
        }
        element = NewElement();
        if (element < 0) {
            error.Set("Too many elements");
            return Step::Error;
        }
        CXmlElement& record = elements[element];
        record.startTagBegin = open;
        record.startTagEnd = close;
        record.parent = parentElement;
        if (text[close - 1] == '/') {
            record.endTagBegin = close - 1;
            record.endTagEnd = close;
            return Step::EmptyElement;
        }
        return Step::OpenElement;
    }
}

// The end tag's name is the start tag's name or the part of it before a '[' (what TokenMatches accepts),
// compared in the text itself.
bool CXmlDoc::EndTagMatches(int element, const Token& token) const {
    Token name;
    if (!NextToken(elements[element].startTagBegin + 1, name)) {
        return false;
    }
    const int n = token.end - token.begin;
    const int m = name.end - name.begin;
    if (n > m) {
        return false;
    }
    const char* text = doc.Get();
    for (int i = 0; i < n; ++i) {  // names are short: a call to memcmp costs more than the loop
        if (text[token.begin + i] != text[name.begin + i]) {
            return false;
        }
    }
    return n == m || text[name.begin + n] == '[';
}

// The usual end tag, "</name>" without blanks, read in one pass against the start tag's name where it
// starts right after its '<'; anything else (or a name that does not match) is left to the token reader,
// which also says what is wrong. A name matches as TokenMatches has it: the whole start name, or the part
// of it before a '['.
bool CXmlDoc::ReadPlainEndTag(int element, int open) {
    const char* text = doc.Get();
    const int length = doc.GetLength();
    const int start = elements[element].startTagBegin + 1;
    if (open + 2 >= length || text[open + 1] != '/' || IsDelimiter(text[start])) {
        return false;
    }
    // Both texts end in a NUL, a delimiter: neither loop reads past its text.
    int n = 0;
    for (char c = text[open + 2]; !IsDelimiter(c); c = text[open + 2 + ++n]) {
        if (c != text[start + n]) {
            return false;
        }
    }
    const char after = text[start + n];
    if (n == 0 || text[open + 2 + n] != '>' || !(IsDelimiter(after) || after == '[')) {
        return false;
    }
    elements[element].endTagBegin = open;
    elements[element].endTagEnd = open + 2 + n;
    return true;
}

bool CXmlDoc::ReadEndTag(int element, int from) {
    const bool atTag = from >= 0 && from < doc.GetLength() && doc.Get()[from] == '<';  // where ParseStep stopped
    const int open = atTag ? from : FindChar(from, '<');
    if (open < 0) {
        return ParseError("End tag of %s element not found", element) >= 0;
    }
    if (ReadPlainEndTag(element, open)) {
        return true;
    }
    Token token;
    if (!NextToken(open + 1, token) || token.quoted || doc.Get()[token.begin] != '/') {
        return ParseError("Expecting end tag of element %s", element) >= 0;
    }
    if (!NextToken(token.next, token) || token.quoted || !EndTagMatches(element, token)) {
        return ParseError("End tag does not correspond to %s", element) >= 0;
    }
    while (NextToken(token.next, token)) {
        if (!token.quoted && doc.Get()[token.begin] == '>') {
            elements[element].endTagBegin = open;
            elements[element].endTagEnd = token.begin;
            return true;
        }
    }
    return ParseError("End tag not completed for element %s", element) >= 0;
}

// Parses the top element and its sub-tree without recursion: the parent links are the stack.
// Answers the top element's index, 0 when the text starts with an end tag, -1 on an error.
int CXmlDoc::ParseTree() {
    int top;
    int start = 0;
    Step step = ParseStep(0, start, top);
    if (step == Step::Error) {
        return -1;
    }
    if (step == Step::EndTag) {
        return 0;
    }
    if (step == Step::EmptyElement) {
        return top;
    }
    int open = top;  // the element whose children are being read
    int last = 0;    // its last child so far
    int pos = elements[top].startTagEnd + 1;
    for (;;) {
        int e;
        step = ParseStep(open, pos, e);
        if (step == Step::Error) {
            return -1;
        }
        if (step == Step::EndTag) {
            if (!ReadEndTag(open, pos)) {
                return -1;
            }
            if (open == top) {
                return top;
            }
            last = open;
            pos = elements[open].endTagEnd + 1;
            open = elements[open].parent;
            continue;
        }
        if (last == 0) {
            elements[open].firstChild = e;
        } else {
            elements[last].nextSibling = e;
        }
        if (step == Step::EmptyElement) {
            last = e;
            pos = elements[e].endTagEnd + 1;
        } else {
            open = e;
            last = 0;
            pos = elements[e].startTagEnd + 1;
        }
    }
}

// ---- cursor ----

bool CXmlDoc::FindElement(const char* name) {
    int e = current ? elements[current].nextSibling : elements[parent].firstChild;
    for (; e; e = elements[e].nextSibling) {
        Token token;
        if (!name || !*name || (NextToken(elements[e].startTagBegin + 1, token) && TokenMatches(token, name))) {
            current = e;
            child = 0;
            nodeType = XML_NODE_ELEMENT;
            return true;
        }
    }
    return false;
}

bool CXmlDoc::FindChildElement(const char* name) {
    if (!current) {
        return false;
    }
    int e = child ? elements[child].nextSibling : elements[current].firstChild;
    for (; e; e = elements[e].nextSibling) {
        Token token;
        if (!name || !*name || (NextToken(elements[e].startTagBegin + 1, token) && TokenMatches(token, name))) {
            child = e;
            return true;
        }
    }
    return false;
}

bool CXmlDoc::IntoElement() {
    if (!current || nodeType != XML_NODE_ELEMENT) {
        return false;
    }
    parent = current;
    current = child;
    child = 0;
    nodeType = current ? XML_NODE_ELEMENT : XML_NODE_NONE;
    return true;
}

bool CXmlDoc::OutOfElement() {
    if (!parent) {
        return false;
    }
    child = current;
    current = parent;
    parent = elements[parent].parent;
    nodeType = XML_NODE_ELEMENT;
    return true;
}

// Start-tag tokens after the name: '/', '>' or '?' end the search, '=' is passed over; the value is
// the quoted token two tokens after the first name that matches.
bool CXmlDoc::FindAttribute(int element, const char* name, Token& valueToken) const {
    Token token;
    int count = 0;
    int found = 0;
    for (int pos = elements[element].startTagBegin + 1; NextToken(pos, token); pos = token.next, ++count) {
        if (token.quoted) {
            if (found && count == found + 2) {
                valueToken = token;
                return true;
            }
            continue;
        }
        const char c = doc.Get()[token.begin];
        if (c == '>' || c == '/' || c == '?') {
            return false;
        }
        if (c != '=' && count > 0 && !found && TokenMatches(token, name)) {
            found = count;
        }
    }
    return false;
}

CXmlString CXmlDoc::GetAttribute(const char* name) const {
    Token token;
    if (!current || !name || !*name || !FindAttribute(current, name, token)) {
        return CXmlString();
    }
    return Decode(token.begin, token.end);
}

CXmlString CXmlDoc::Decode(int begin, int end) const {
    CXmlString out;
    const char* text = doc.Get();
    int run = begin;
    for (int i = begin; i < end; ++i) {
        if (text[i] != '&') {
            continue;
        }
        for (const Entity& entity : kEntities) {
            if (end - i >= entity.length && strncmp(text + i, entity.text, static_cast<size_t>(entity.length)) == 0) {
                out.Append(text + run, i - run);
                out.Append(&entity.character, 1);
                run = i + entity.length;
                i = run - 1;
                break;
            }
        }
    }
    out.Append(text + run, end - run);
    return out;
}

CXmlString CXmlDoc::GetData() const {
    if (!current || elements[current].firstChild || IsEmptyElement(current)) {
        return CXmlString();
    }
    const int begin = elements[current].startTagEnd + 1;
    const int end = elements[current].endTagBegin;
    int i = begin;
    while (i < end && IsBlank(doc.Get()[i])) {
        ++i;
    }
    if (end - i >= 9 && strncmp(doc.Get() + i, "<![CDATA[", 9) == 0) {
        const int close = FindText(i + 9, "]]>");
        if (close >= 0 && close < end) {
            CXmlString raw;
            raw.Set(doc.Get() + i + 9, close - i - 9);
            return raw;
        }
    }
    return Decode(begin, end);
}
