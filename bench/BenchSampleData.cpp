/*
 * Keeps one data folder path for the process, which the database writer, the file writer and the
 * file service's hook share; BenchWriteSampleDatabase must set it first.
 */
#include "BenchSampleData.h"

#include <unistd.h>

#include <filesystem>

#include "bankwriter/BankWriter.h"
#include "data/GSFile.h"
#include "dbwriter/DatabaseWriter.h"

namespace {

namespace fs = std::filesystem;

const std::string kSampleFolder = (fs::path(MRV_SAMPLE_SOURCES) / "database").string();

std::string& Root() {
    static std::string root;
    return root;
}

}  // namespace

const std::string& BenchDataRoot() { return Root(); }

bool BenchWriteSampleDatabase(const char* name) {
    // Joining with "" leaves a trailing separator, which the plain string concatenations below and
    // in BenchWriteDataFile rely on.
    Root() = (fs::temp_directory_path() / ("bench_" + std::string(name) + "_" + std::to_string(getpid())) / "").string();
    std::error_code ignored;
    fs::create_directories(Root() + "DataBase", ignored);
    DatabaseWriter writer;
    std::string error;
    return LoadDatabaseSources(kSampleFolder, writer, nullptr, &error) && writer.WriteFolder(Root() + "DataBase", &error);
}

bool BenchWriteDataFile(const std::string& relativePath, const std::vector<uint8_t>& bytes) {
    const fs::path path = Root() + relativePath;
    std::error_code ignored;
    fs::create_directories(path.parent_path(), ignored);
    return !bytes.empty() && WriteFileBytes(path.string(), bytes);
}

bool BenchStartFileService() {
    GSFileHooks hooks;
    // The hook reads the path anew at each call; the pointer it returns holds until Root() is next
    // assigned.
    hooks.dataRoot = [] { return Root().c_str(); };
    GSFile::SetHooks(hooks);
    return GetFileService().Init(nullptr);
}
