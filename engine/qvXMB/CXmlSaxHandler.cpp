/*
 * Passes the reader's events to the On... operations and moves the reader between parent and child
 * handlers. Attach, called from OnStartElement, redirects the reader; StartElement then replays
 * that element to the child, whose depth counter tells when its sub-tree ends and the reader
 * returns.
 */
#include "qvXMB/CXmlSaxHandler.h"

#include <cstring>

namespace {

// The characters that make a text worth delivering: letters, digits, the section sign and signs.
bool IsMeaningful(const std::string& text) {
    static const char kSigns[] = "/\\*-+&'()_~#{}[]|^@?.,;:!$%";
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || (c && strchr(kSigns, c))) {
            return true;
        }
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xA7) {
            return true;  // the section sign in UTF-8
        }
    }
    return false;
}

}  // namespace

void CXmlSaxHandler::SetReader(XmlSaxReader* newReader) {
    reader = newReader;
    borrowedReader = false;
    depth = 0;
}

void CXmlSaxHandler::Attach(CXmlSaxHandler* child) {
    if (!child || child == this) {
        return;
    }
    child->parent = this;
    child->depth = 0;
    // A child with its own reader keeps it; a borrowed one is dropped again in GiveBack.
    if (!child->reader) {
        child->reader = reader;
        child->borrowedReader = true;
    }
    if (reader) {
        reader->SetContentHandler(child);
    }
    handedTo = child;
}

// The child's sub-tree has ended: the reader goes back to the parent handler.
void CXmlSaxHandler::GiveBack() {
    if (reader) {
        reader->SetContentHandler(parent);
    }
    if (borrowedReader) {
        reader = nullptr;
        borrowedReader = false;
    }
}

bool CXmlSaxHandler::StartDocument() { return OnStartDocument(); }

bool CXmlSaxHandler::EndDocument() { return OnEndDocument(); }

bool CXmlSaxHandler::StartElement(const char* name, const XmlSaxAttributes& attributes) {
    // Cleared first so that only an Attach made during this OnStartElement counts.
    handedTo = nullptr;
    const bool handled = OnStartElement(name, attributes);
    if (CXmlSaxHandler* child = handedTo) {
        handedTo = nullptr;
        // The element is counted in the child alone, because the child will also receive its end;
        // this handler's depth must stay as it is.
        return child->StartElement(name, attributes) && handled;
    }
    ++depth;
    return handled;
}

bool CXmlSaxHandler::EndElement(const char* name) {
    if (depth == 0 && parent) {
        // An end outside this handler's sub-tree belongs to the parent.
        CXmlSaxHandler* owner = parent;
        GiveBack();
        return owner->EndElement(name);
    }
    const bool handled = OnEndElement(name);
    // Lowered after OnEndElement, so GetDepth there still includes the ending element.
    --depth;
    if (depth == 0 && parent) {
        GiveBack();
    }
    return handled;
}

bool CXmlSaxHandler::Characters(const char* chars, size_t length) {
    text.assign(chars, length);
    return !IsMeaningful(text) || OnCharacters(text.c_str());
}
