// CXmlDoc: the writing side. Every edit replaces a range of the text and shifts the positions
// recorded after it, so the element table keeps describing the text without a new parse.

#include <cstring>
#include <initializer_list>

#include "qvSys/qvSysLog.h"
#include "qvXMB/qvXMB.h"
#include "qvXMB/qvXmlParser.h"

// Edits XML in place, in the text and the element table together. SetAttribute and AddElement
// escape the caller's text, build the markup and pass it to Edit, which replaces a range and moves
// the recorded positions behind it. AddElement then fills in the new element's own positions, and
// Link threads it into its parent's chain of children. Slot 0 of the table stands for the
// document, so 0 in a link means no element. Tag ends are inclusive: they name the '>' itself.
void CXmlString::FormatWithin(const char* format, va_list args) {
    vsnprintf(text, static_cast<size_t>(capacity), format, args);
    text[capacity] = '\0';
    // Measured again because vsnprintf returns the length the uncut result would have had.
    length = static_cast<int>(strlen(text));
}

// The result is kept in the member value, so the pointer holds only until value next changes.
const char* CXmlDoc::FormatValue(const char* format, ...) {
    va_list args;
    va_start(args, format);
    value.FormatWithin(format, args);
    va_end(args);
    return value.Get();
}

// Attribute values escape all five special characters; element text only '<', '&' and '>'.
CXmlString CXmlDoc::Encode(const char* text, bool attribute) {
    CXmlString out;
    if (!text) {
        return out;
    }
    const char* run = text;
    for (const char* p = text; *p; ++p) {
        const char* entity = nullptr;
        switch (*p) {
        case '<': entity = "&lt;"; break;
        case '&': entity = "&amp;"; break;
        case '>': entity = "&gt;"; break;
        case '\'': entity = attribute ? "&apos;" : nullptr; break;
        case '"': entity = attribute ? "&quot;" : nullptr; break;
        default: break;
        }
        if (entity) {
            // Plain characters are copied in runs: for "a<b" this appends "a", then the entity,
            // and run moves to "b", which the Append after the loop adds.
            out.Append(run, static_cast<int>(p - run));
            out.Append(entity);
            run = p + 1;
        }
    }
    out.Append(run);
    return out;
}

bool CXmlDoc::Edit(int at, int removed, const CXmlString& text) {
    // The text changes first, so a refused replacement leaves every recorded position as it was.
    if (!doc.Replace(at, removed, text.Get(), text.GetLength())) {
        return false;
    }
    const int delta = text.GetLength() - removed;
    const int from = at + removed;
    for (int e = 1; e < nextFree; ++e) {
        CXmlElement& r = elements[e];
        for (int32_t* position : {&r.startTagBegin, &r.startTagEnd, &r.endTagBegin, &r.endTagEnd}) {
            // A position equal to from moves too, so an insertion at a tag's '<' pushes that tag
            // back. Replacing 3 characters at 10 by 4 gives from 13 and delta 1: a '>' at 13 goes
            // to 14, while positions below 13 stay. A caller that replaces a tag's own characters
            // must therefore set those positions itself.
            if (*position >= from) {
                *position += delta;
            }
        }
    }
    return true;
}

bool CXmlDoc::SetAttribute(const char* name, const char* text) {
    if (!current || nodeType != XML_NODE_ELEMENT || !name || !*name) {
        return false;
    }
    const CXmlString encoded = Encode(text, true);
    CXmlString insert;
    Token token;
    if (FindAttribute(current, name, token)) {
        insert.Set("\"");
        insert.Append(encoded.Get(), encoded.GetLength());
        insert.Append("\"");
        // The token spans the value without its quotes; the range is widened by one on both sides
        // so that the new double quotes replace the old pair, whichever kind it was.
        const int begin = token.begin - 1;
        const int end = token.end < doc.GetLength() ? token.end + 1 : token.end;
        return Edit(begin, end - begin, insert);
    }
    insert.Set(" ");
    insert.Append(name);
    insert.Append("=\"");
    insert.Append(encoded.Get(), encoded.GetLength());
    insert.Append("\"");
    const CXmlElement& e = elements[current];
    // The attribute goes in front of the "/>" of an empty element, whose endTagBegin is the slash,
    // or else in front of the start tag's '>'.
    return Edit(IsEmptyElement(current) ? e.endTagBegin : e.startTagEnd, 0, insert);
}

int CXmlDoc::SkipBlankToTag(int from) const {
    int i = from;
    const char* text = doc.Get();
    while (i < doc.GetLength() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) {
        ++i;
    }
    // Blanks are skipped only when a tag follows; before character data or the end of the text the
    // position stays at from.
    return (i < doc.GetLength() && text[i] == '<') ? i : from;
}

// "<name .../>" becomes "<name ...>\r\n</name>" so that it can take children.
bool CXmlDoc::OpenEmptyElement(int element) {
    CXmlString name;
    if (!ElementName(element, name)) {
        return false;
    }
    CXmlString text(">\r\n</");
    text.Append(name.Get(), name.GetLength());
    text.Append(">");
    const int slash = elements[element].endTagBegin;
    if (!Edit(slash, 2, text)) {
        return false;
    }
    // Edit moved only positions from slash + 2 on, so this element's own are set here. "<a/>" at 0
    // has its slash at 2 and becomes '>' at 2, "</a>" from 5 to 8.
    elements[element].startTagEnd = slash;
    elements[element].endTagBegin = slash + 3;
    elements[element].endTagEnd = slash + 3 + name.GetLength() + 2;
    return true;
}

// After the reference element (past the blanks that end its line), before it, or without one at the
// end of the parent's content or at its start.
int CXmlDoc::InsertPosition(int parentElement, int reference, bool before) const {
    if (reference) {
        return before ? elements[reference].startTagBegin : SkipBlankToTag(elements[reference].endTagEnd + 1);
    }
    return before ? SkipBlankToTag(elements[parentElement].startTagEnd + 1) : elements[parentElement].endTagBegin;
}

// Expects the element's links to be zeroed, since a lone last child gets no nextSibling here.
void CXmlDoc::Link(int element, int parentElement, int reference, bool before) {
    CXmlElement& e = elements[element];
    CXmlElement& p = elements[parentElement];
    e.parent = parentElement;
    if (reference && before) {
        e.nextSibling = reference;
        if (p.firstChild == reference) {
            p.firstChild = element;
            return;
        }
        // Siblings are linked forwards only, so the predecessor is found by walking from the first
        // child: 2, 4 with 5 put before 4 becomes 2, 5, 4.
        int previous = p.firstChild;
        while (previous && elements[previous].nextSibling != reference) {
            previous = elements[previous].nextSibling;
        }
        if (previous) {
            elements[previous].nextSibling = element;
        }
    } else if (reference) {
        e.nextSibling = elements[reference].nextSibling;
        elements[reference].nextSibling = element;
    } else if (before || !p.firstChild) {
        e.nextSibling = p.firstChild;
        p.firstChild = element;
    } else {
        int last = p.firstChild;
        while (elements[last].nextSibling) {
            last = elements[last].nextSibling;
        }
        elements[last].nextSibling = element;
    }
}

bool CXmlDoc::AddElement(const char* name, const char* text, bool before, bool asChild) {
    if (!name || !*name || !elements || (asChild && !current)) {
        return false;
    }
    // As a child, the new element is placed relative to the child cursor inside current; otherwise
    // relative to current inside parent.
    const int parentElement = asChild ? current : parent;
    const int reference = asChild ? child : current;
    if (parentElement == 0 && elements[0].firstChild) {
        QV_LOG_WARN(qvXMBGetLibrary(), "CXmlDoc::AddElement: %s would be a second top element", name);
        return false;
    }
    const int nameLength = static_cast<int>(strlen(name));
    const bool hasText = text && *text;
    const CXmlString encoded = Encode(text, false);
    CXmlString markup("<");
    markup.Append(name);
    if (hasText) {
        markup.Append(">");
        markup.Append(encoded.Get(), encoded.GetLength());
        markup.Append("</");
        markup.Append(name);
        markup.Append(">\r\n");
    } else {
        markup.Append("/>\r\n");
    }
    // Must come before InsertPosition, because opening the parent moves the endTagBegin that is
    // read there.
    if (parentElement && !reference && IsEmptyElement(parentElement) && !OpenEmptyElement(parentElement)) {
        return false;
    }
    const int at = parentElement ? InsertPosition(parentElement, reference, before) : doc.GetLength();
    const int element = NewElement();
    if (element < 0) {
        return false;
    }
    if (!Edit(at, 0, markup)) {
        // Gives back the slot just taken, so the table does not count an element the text lacks.
        --nextFree;
        return false;
    }
    CXmlElement& e = elements[element];
    // Cleared after Edit, whose loop may already have shifted whatever the new slot held.
    memset(&e, 0, sizeof e);
    e.startTagBegin = at;
    if (hasText) {
        // With "b" and "hi" at 10 the text is "<b>hi</b>": startTagEnd 12, endTagBegin 15,
        // endTagEnd 18. The line break after it belongs to no element.
        e.startTagEnd = at + nameLength + 1;
        e.endTagBegin = e.startTagEnd + 1 + encoded.GetLength();
        e.endTagEnd = e.endTagBegin + nameLength + 2;
    } else {
        e.startTagEnd = at + nameLength + 2;
        e.endTagBegin = e.startTagEnd - 1;
        e.endTagEnd = e.startTagEnd;
    }
    Link(element, parentElement, reference, before);
    // Adding a child leaves current on the parent, so a following SetAttribute still writes to the
    // parent; adding a sibling makes the new element current.
    if (asChild) {
        child = element;
    } else {
        current = element;
        child = 0;
    }
    nodeType = XML_NODE_ELEMENT;
    return true;
}
