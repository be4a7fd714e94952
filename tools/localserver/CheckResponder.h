#pragma once
// The check and save-game services on the local server (UDP 9006 by default; the directory gives one
// address for both): a text is refused (verdict 1) when it holds a word of the word list, case
// ignored; a save summary's check and upload are accepted (verdict 1) and the uploads counted.

#include <cstdint>
#include <string>
#include <vector>

#include "localserver/LocalServer.h"

constexpr uint16_t kCheckServicePort = 9006;

class CheckResponder : public LocalResponder {
public:
    explicit CheckResponder(uint16_t port = kCheckServicePort) : port(port) {}
    const char* GetName() const override { return "check"; }
    uint16_t GetPort() const override { return port; }
    bool OnCall(LocalCall& call) override;

    // One word a line ('#' starts a comment); false when the file cannot be read.
    bool LoadWords(const char* path);
    void AddWord(const std::string& word);
    bool Refused(const std::string& text) const;
    int Saves() const { return saves; }

private:
    uint16_t port;
    std::vector<std::string> words;  // lower case
    int saves = 0;
};
