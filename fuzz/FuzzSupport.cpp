/*
 * Gives a fuzz process its log and turns what was logged into something a target can check.
 * StartLog prepares a throwaway profile folder with a marker file and starts recording in memory;
 * after that a target clears the records, runs its input and reads the error texts back. The
 * folder's path is kept for the whole process because the exit handler that deletes it takes no
 * arguments.
 */
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>

#include <boost/filesystem.hpp>
#include <boost/filesystem/fstream.hpp>

#include "log/AppLog.h"
#include "platform/Platform.h"
#include "testing/Recording.h"

namespace hxfuzz {
namespace {

std::string g_folder;

void RemoveFolder() {
    // The error_code overload keeps a failed delete from throwing out of an exit handler, which
    // would end in std::terminate.
    boost::system::error_code ignored;
    boost::filesystem::remove_all(g_folder, ignored);
}

// The caller's text of a located record: what follows its "Function:" and
// "Thread:" lines; a plain record is all message.
std::string MessageOf(const std::string& text) {
    // For example, "Function: f\nThread: 7\nboom" gives "boom"; a record with that opening but
    // fewer than two line breaks gives an empty string.
    if (text.compare(0, 10, "Function: ") != 0) return text;
    const std::size_t first = text.find('\n');
    const std::size_t second = first == std::string::npos ? first : text.find('\n', first + 1);
    return second == std::string::npos ? std::string() : text.substr(second + 1);
}

}  // namespace

void StartLog() {
    namespace fs = boost::filesystem;
    g_folder = (fs::temp_directory_path() / fs::unique_path("hxfuzz-%%%%-%%%%-%%%%")).string();
    const fs::path profile = fs::path(g_folder) / "Corvath" / "Halvex Client" / "Velmor";
    fs::create_directories(profile);
    fs::ofstream(profile / CAppLog::kMarkerFileName) << "on\n";
    std::atexit(RemoveFolder);
    hxplat::testing::SetCommonAppDataFolder(g_folder);
    hxplat::testing::StartRecording();
    CAppLog* log = nullptr;
    if (!CAppLog::createSingletonInstance(log) || !CAppLog::IsVerboseLogging()) {
        Fail("the log could not be created with verbose logging on", g_folder);
    }
    // The log lives until the process ends.
}

void ClearLog() { hxplat::testing::ClearRecords(); }

std::vector<std::string> ErrorMessages() {
    std::vector<std::string> out;
    for (const auto& record : hxplat::testing::EventRecords()) {
        if (record.type == hxplat::kEventTypeError) out.push_back(MessageOf(record.text));
    }
    return out;
}

void Fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "\n*** property failed: %s\n%s\n", what, detail.c_str());
    std::fflush(stderr);
    std::abort();
}

}  // namespace hxfuzz
