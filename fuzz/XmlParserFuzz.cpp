// The game's own XML reader: the text is parsed; every recorded element lies inside the text in tag
// order and is linked to its parent; the cursor walks the tree reading names, attributes and data.
// An accepted document is edited through the writer (an attribute set, an element added) and the
// edited text parses back to the records the editor kept, with the values written.

#include <cstring>
#include <string>

#include "FuzzHarness.h"
#include "qvXMB/qvXmlParser.h"

namespace {

constexpr int kFuzzXmlElements = 4096;  // records checked per input; the parser's own cap is far above
constexpr const char* kFuzzAttribute = "fuzzattr9";
constexpr const char* kFuzzValue = "a<b & \"c\" 'd'>";

// Walks the records in document order and checks each against the text and its parent.
int CheckRecords(const CXmlDoc& doc) {
    const int length = static_cast<int>(strlen(doc.GetDoc()));
    int seen = 0;
    for (int e = doc.GetRecord(0).firstChild; e && seen < kFuzzXmlElements; ++seen) {
        const CXmlElement& r = doc.GetRecord(e);
        FUZZ_CHECK(r.startTagBegin >= 0 && r.startTagBegin < r.startTagEnd && r.startTagEnd <= r.endTagEnd &&
                       r.endTagBegin <= r.endTagEnd && r.endTagEnd < length,
                   "element %d at %d..%d..%d..%d in %d characters", e, r.startTagBegin, r.startTagEnd, r.endTagBegin,
                   r.endTagEnd, length);
        FUZZ_CHECK(doc.GetDoc()[r.startTagBegin] == '<' && doc.GetDoc()[r.endTagEnd] == '>',
                   "element %d does not sit on its tags", e);
        if (r.parent) {
            const CXmlElement& p = doc.GetRecord(r.parent);
            FUZZ_CHECK(p.startTagEnd < r.startTagBegin && r.endTagEnd < p.endTagBegin,
                       "element %d lies outside its parent %d", e, r.parent);
        }
        if (r.firstChild) {
            FUZZ_CHECK(doc.GetRecord(r.firstChild).parent == e, "the first child of %d has another parent", e);
            e = r.firstChild;
            continue;
        }
        while (e && !doc.GetRecord(e).nextSibling) {
            e = doc.GetRecord(e).parent;
        }
        if (e) {
            const int next = doc.GetRecord(e).nextSibling;
            FUZZ_CHECK(doc.GetRecord(next).parent == doc.GetRecord(e).parent, "siblings %d and %d differ in parent",
                       e, next);
            FUZZ_CHECK(doc.GetRecord(next).startTagBegin > doc.GetRecord(e).endTagEnd, "sibling %d overlaps %d", next,
                       e);
            e = next;
        }
    }
    return seen;
}

// The records an edited document keeps are those a fresh parse of its text gives.
void CheckAgainstReparse(const CXmlDoc& edited, const char* what) {
    CXmlDoc fresh;
    FUZZ_CHECK(fresh.SetDoc(edited.GetDoc()), "%s: the edited text does not parse: %s", what, fresh.GetError());
    int a = edited.GetRecord(0).firstChild;
    int b = fresh.GetRecord(0).firstChild;
    for (int steps = 0; a && b && steps < kFuzzXmlElements; ++steps) {
        const CXmlElement& x = edited.GetRecord(a);
        const CXmlElement& y = fresh.GetRecord(b);
        FUZZ_CHECK(x.startTagBegin == y.startTagBegin && x.startTagEnd == y.startTagEnd &&
                       x.endTagBegin == y.endTagBegin && x.endTagEnd == y.endTagEnd &&
                       (x.firstChild != 0) == (y.firstChild != 0) && (x.nextSibling != 0) == (y.nextSibling != 0),
                   "%s: element %d is kept at %d..%d, parsed at %d..%d", what, a, x.startTagBegin, x.endTagEnd,
                   y.startTagBegin, y.endTagEnd);
        if (x.firstChild) {
            a = x.firstChild;
            b = y.firstChild;
            continue;
        }
        while (a && !edited.GetRecord(a).nextSibling) {
            a = edited.GetRecord(a).parent;
            b = fresh.GetRecord(b).parent;
        }
        if (a) {
            a = edited.GetRecord(a).nextSibling;
            b = fresh.GetRecord(b).nextSibling;
        }
    }
}

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool NameChar(char c) { return !Blank(c) && !strchr("<>=/\\?!\"'[", c); }

// Only a start tag of the plain form <name a="v" b='w'> (or .../>) is edited: the reader takes a tag
// to its first '>' even inside an open quote and stops its attribute search at a '/', '<' or '?', so
// text written into a malformed tag can stay hidden.
bool PlainStartTag(const CXmlDoc& doc, int element) {
    const CXmlElement& r = doc.GetRecord(element);
    const char* text = doc.GetDoc();
    int i = r.startTagBegin + 1;
    const int end = text[r.startTagEnd - 1] == '/' ? r.startTagEnd - 1 : r.startTagEnd;
    auto name = [&] {
        const int from = i;
        while (i < end && NameChar(text[i])) {
            ++i;
        }
        return i > from;
    };
    auto blanks = [&] {
        while (i < end && Blank(text[i])) {
            ++i;
        }
    };
    if (!name()) {
        return false;
    }
    for (blanks(); i < end; blanks()) {
        if (!name()) {
            return false;
        }
        blanks();
        if (i >= end || text[i++] != '=') {
            return false;
        }
        blanks();
        if (i >= end || (text[i] != '"' && text[i] != '\'')) {
            return false;
        }
        const char quote = text[i++];
        while (i < end && text[i] != quote) {
            ++i;
        }
        if (i++ >= end) {
            return false;
        }
    }
    return true;
}

// Reads names, attributes and data of every element the cursor reaches, depth first.
void WalkCursor(CXmlDoc& doc, int& budget) {
    while (budget-- > 0 && doc.FindElement()) {
        doc.GetData();
        doc.GetAttribute("name");
        if (doc.IntoElement()) {
            WalkCursor(doc, budget);
            FUZZ_CHECK(doc.OutOfElement(), "the cursor cannot leave an element it entered");
        }
    }
}

}  // namespace

bool FuzzXmlParser(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    CXmlDoc doc;
    if (!doc.SetDoc(text.c_str())) {
        // A text without a top element is refused without an error: a new document starts that way.
        FUZZ_CHECK(!doc.FindElement() && doc.GetRecord(0).firstChild == 0, "a refused text keeps elements");
        return false;
    }
    FUZZ_CHECK(strcmp(doc.GetDoc(), text.c_str()) == 0, "the parsed text is not the text given");
    if (CheckRecords(doc) >= kFuzzXmlElements) {
        return false;
    }
    int budget = kFuzzXmlElements;
    WalkCursor(doc, budget);
    CheckAgainstReparse(doc, "unedited");

    // Edits through the writer, on the top element.
    if (!PlainStartTag(doc, doc.GetRecord(0).firstChild)) {
        return false;
    }
    CXmlDoc edited(text.c_str());
    FUZZ_CHECK(edited.FindElement(), "an accepted document has no top element");
    FUZZ_CHECK(edited.SetAttribute(kFuzzAttribute, kFuzzValue), "an attribute cannot be set");
    FUZZ_CHECK(strcmp(edited.GetAttribute(kFuzzAttribute).Get(), kFuzzValue) == 0,
               "the attribute reads back as '%s'", edited.GetAttribute(kFuzzAttribute).Get());
    CheckAgainstReparse(edited, "attribute set");
    FUZZ_CHECK(edited.AddElement("fuzzed", kFuzzValue, false, true), "a child cannot be added");
    CheckAgainstReparse(edited, "child added");
    CXmlDoc reread(edited.GetDoc());
    FUZZ_CHECK(reread.FindElement() && reread.IntoElement(), "the edited top element is gone");
    bool found = false;
    for (int budget2 = kFuzzXmlElements; budget2-- > 0 && !found && reread.FindElement("fuzzed");) {
        found = strcmp(reread.GetData().Get(), kFuzzValue) == 0;
    }
    FUZZ_CHECK(found, "the added element does not read back with its text");
    return true;
}

void SeedXmlParser(FuzzSeeds& out) {
    // Documents made by the reader's own writer, and hand-written ones of every node kind.
    CXmlDoc doc;
    doc.SetDoc(kXmlDocDeclaration);
    doc.AddElement("Bots");
    doc.SetAttribute("count", doc.FormatValue("%d", 2));
    doc.IntoElement();
    doc.AddElement("Bot", "fast & <loud>");
    doc.SetAttribute("name", "O'Neil");
    doc.AddElement("Bot");
    doc.AddElement("Skill", "9", false, true);
    out.push_back({"written.xml", FuzzText(doc.GetDoc())});
    out.push_back({"kinds.xml", FuzzText("<?xml version=\"1.0\"?>\r\n<!DOCTYPE r>\r\n<!-- c -->\r\n<r a='1' b=\"2\">"
                                         "<e/><t>x &amp; &lt;y&gt; &#65;</t><![CDATA[<raw>]]><?pi x?></r>\r\n")});
    out.push_back({"nested.xml", FuzzText("<a><b><c><d>deep</d></c></b><b/></a>")});
}
