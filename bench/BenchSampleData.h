#pragma once
// The sample data a benchmark runs on: a data folder of its own under the temporary folder, the
// sample database written into it from sample/database, and the file service started over it.

#include <cstdint>
#include <string>
#include <vector>

// "<tmp>/bench_<name>_<pid>/", empty until BenchWriteSampleDatabase has named it.
const std::string& BenchDataRoot();
// Names the data folder after the benchmark and writes the sample database into its "DataBase".
bool BenchWriteSampleDatabase(const char* name);
// Writes a file under the data folder, making its folders.
bool BenchWriteDataFile(const std::string& relativePath, const std::vector<uint8_t>& bytes);
// Points the file service at the data folder and starts it.
bool BenchStartFileService();
// The sample tyre bank (Physics/tires.bnk).
std::vector<uint8_t> BenchTyreBankBytes();
