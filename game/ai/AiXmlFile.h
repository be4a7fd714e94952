#pragma once
// The AI's XML files of the database folder ("AIConfig.xml", "AIBotPers.xml"): one loader for the
// shipped files, enciphered (an 8-byte initial vector, then XTEA blocks chained with the table key),
// and for the plain texts that the debug menu and the AI trainer write. A buffer that begins with
// "<?xml", after blanks or a byte-order mark, is plain text.

#include <cstdint>
#include <string>

// The text of a file's bytes: plain as it stands, otherwise deciphered. False (logged) for an
// enciphered buffer that is not whole blocks.
bool AiDecodeXmlText(const uint8_t* data, uint32_t size, std::string& text);
// Loads "%sDataBase/<name>" and decodes it; false when the file cannot be read or decoded.
bool AiLoadXmlFile(const char* name, std::string& text);
// The path of a database file of the AI.
std::string AiDatabasePath(const char* name);
