#pragma once
// Private to CXmlDom: the quiet lookups and copies its operations share.

#include <string>

#include "qvXMB/CXmlDom.h"

// Copies a text under the size rule of CXmlDom (-1: whole; else at most size - 1 characters).
bool CXmlCopyOut(const std::string& text, char* buffer, int size);
// The first child element whose name matches one of the alternatives; null when none.
XmlNode* CXmlFindChildElement(XmlNode* node, const char* names);
// The value of the node's first text (or CDATA) child; false when it has none.
bool CXmlFirstText(XmlNode* node, std::string& text);
