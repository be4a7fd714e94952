#pragma once
// CXmlSaxHandler: the base of SAX content handlers for CXmlDom::ParseWithSax. A derived handler
// overrides the On... operations; a false answer stops the reading as failed. A handler can hand
// the sub-tree of the element being started to a child handler (Attach): the child receives that
// element and everything inside it, and the reader comes back when the element ends.

#include <string>

#include "xmldoc/XmlDoc.h"

class CXmlSaxHandler : public XmlSaxContent {
public:
    ~CXmlSaxHandler() override = default;

    virtual bool OnStartDocument() { return true; }
    virtual bool OnEndDocument() { return true; }
    virtual bool OnStartElement(const char* name, const XmlSaxAttributes& attributes) { return true; }
    virtual bool OnEndElement(const char* name) { return true; }
    // Only texts with at least one letter, digit or sign; blanks and line breaks alone are dropped.
    virtual bool OnCharacters(const char* text) { return true; }

    void Attach(CXmlSaxHandler* child);
    void SetReader(XmlSaxReader* reader);
    XmlSaxReader* GetReader() const { return reader; }
    CXmlSaxHandler* GetParent() const { return parent; }
    int GetDepth() const { return depth; }

    bool StartDocument() final;
    bool EndDocument() final;
    bool StartElement(const char* name, const XmlSaxAttributes& attributes) final;
    bool EndElement(const char* name) final;
    bool Characters(const char* text, size_t length) final;

private:
    void GiveBack();

    XmlSaxReader* reader = nullptr;
    CXmlSaxHandler* parent = nullptr;
    CXmlSaxHandler* handedTo = nullptr;  // a child attached while an element starts
    bool borrowedReader = false;
    int depth = 0;
    std::string text;
};
