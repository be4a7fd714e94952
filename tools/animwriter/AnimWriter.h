#pragma once
// Writers of the animation description files: XML trees and files of key controllers. Shared by the
// tests' fixtures and the benchmarks; the run-time blocks have their own writer (AnimBlockWriter.h).

#include <cstdint>
#include <string>
#include <vector>

class qvAnimController;

// An XML element as the fixtures describe it: a tag with a text, or children; a comment when `comment`
// is set (its text is the comment's).
struct AnimXmlElement {
    std::string tag;
    std::string text;
    std::vector<AnimXmlElement> children;
    bool comment = false;
};

// Writes the tree through the game's XML writer; false when a tag is not a valid name or saving fails.
bool WriteAnimXmlFile(const std::string& path, const AnimXmlElement& root);

// A file whose root "Controllers" holds one element per controller, named "Track<n>", in the XML form
// of the controllers; false when the document cannot be built or saved.
bool WriteAnimControllerFile(const std::string& path, const std::vector<qvAnimController*>& controllers);
