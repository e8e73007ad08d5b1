// The binding's wrappers trace under the source line of the step that
// called them, not their own: a trace line must lead the reader to the
// call in the library's source.  The volume's whole way, with the detours
// that reach every wrapper's lines, is traced, and each wrapper line is
// checked against the lines of the library's source where that wrapper is
// called.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "support/fixture.h"
#include "support/world.h"

namespace {

using rsmsim::Op;

// Where each wrapper macro is called in the library's source: the lines
// from its name to its closing parenthesis.  The binding itself is left out.
std::map<std::string, std::set<int>> callSites()
{
    static const char* const macros[] = {
        "RSM_ENUMERATE_OBJECT",
        "RSM_GET_OBJECT_INFORMATION",
        "RSM_SET_OBJECT_INFORMATION",
        "RSM_ALLOCATE_MEDIA",
        "RSM_DEALLOCATE_MEDIA",
        "RSM_DEALLOCATE_MEDIA_ATTEMPT",
        "RSM_MOUNT_MEDIA",
        "RSM_DISMOUNT_MEDIA",
        "RSM_UPDATE_OMID_INFO",
        "RSM_SUBMIT_OPERATOR_REQUEST_A",
        "RSM_SUBMIT_OPERATOR_REQUEST_W",
        "RSM_CREATE_MEDIA_POOL",
        "RSM_DELETE_MEDIA_POOL",
        "RSM_MOVE_TO_MEDIA_POOL",
        "RSM_OPEN_SESSION",
        "RSM_CLOSE_SESSION",
        "RSM_TRACE_GUID", // the library's own GUID lines
    };
    std::map<std::string, std::set<int>> sites;
    namespace fs = std::filesystem;
    for (const auto& entry : fs::recursive_directory_iterator(RAVIDEVI_LIBRARY_SOURCE_DIR)) {
        if (entry.path().extension() != ".cpp" || entry.path().parent_path().filename() == "rsm") continue;
        std::ifstream in(entry.path());
        std::stringstream whole;
        whole << in.rdbuf();
        const std::string text = whole.str();
        for (const char* macro : macros) {
            std::string call = std::string(macro) + "(";
            for (size_t at = text.find(call); at != std::string::npos; at = text.find(call, at + 1)) {
                char before = at > 0 ? text[at - 1] : ' ';
                if (std::isalnum(static_cast<unsigned char>(before)) || before == '_') continue;
                int depth = 0;
                size_t end = at + call.size() - 1;
                for (; end < text.size(); ++end) {
                    if (text[end] == '(') ++depth;
                    if (text[end] == ')' && --depth == 0) break;
                }
                int first = 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
                int last = first + static_cast<int>(std::count(text.begin() + static_cast<long>(at),
                                                               text.begin() + static_cast<long>(end), '\n'));
                for (int line = first; line <= last; ++line)
                    sites[macro].insert(line);
            }
        }
    }
    return sites;
}

struct TracedLine {
    int line = 0;
    std::string message;
};

// "YYYY-MM-DD hh:mm:ss.mmm (line) [thread] message"
TracedLine parse(const std::string& written)
{
    TracedLine traced;
    size_t open = written.find(" (");
    size_t close = written.find(") [", open);
    size_t message = written.find("] ", close);
    if (open == std::string::npos || close == std::string::npos || message == std::string::npos) return traced;
    traced.line = std::atoi(written.c_str() + open + 2);
    traced.message = written.substr(message + 2);
    return traced;
}

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// The wrapper whose result line this is, or "".
std::string resultLineOf(const std::string& message)
{
    static const std::pair<const char*, const char*> results[] = {
        {"Fn=EnumerateNtmsObject,", "RSM_ENUMERATE_OBJECT"},
        {"Fn=GetNtmsObjectInformation, rc=", "RSM_GET_OBJECT_INFORMATION"},
        {"Fn=SetNtmsObjectInformation, rc=", "RSM_SET_OBJECT_INFORMATION"},
        {"Fn=AllocateNtmsMedia, rc=", "RSM_ALLOCATE_MEDIA"},
        {"Fn=DeallocateNtmsMedia, rc=", "RSM_DEALLOCATE_MEDIA"},
        {"Call DeallocateNtmsMedia retry ", "RSM_DEALLOCATE_MEDIA_ATTEMPT"},
        {"Fn=MountNtmsMedia, rc=", "RSM_MOUNT_MEDIA"},
        {"Fn=DismountNtmsMedia, rc=", "RSM_DISMOUNT_MEDIA"},
        {"Fn=UpdateNtmsOmidInfo, rc=", "RSM_UPDATE_OMID_INFO"},
        {"Fn=CreateNtmsMediaPool, rc=", "RSM_CREATE_MEDIA_POOL"},
        {"Fn=DeleteNtmsMediaPool, rc=", "RSM_DELETE_MEDIA_POOL"},
        {"Fn=MoveToNtmsMediaPool, rc=", "RSM_MOVE_TO_MEDIA_POOL"},
        {"OpenNtmsSession: session ", "RSM_OPEN_SESSION"},
        {"OpenNtmsSession: rc ", "RSM_OPEN_SESSION"},
        {"Fn=CloseNtmsSession, rc=", "RSM_CLOSE_SESSION"},
    };
    for (const auto& [prefix, macro] : results)
        if (startsWith(message, prefix)) return macro;
    return "";
}

int RSM_CDECL ejectMessage(char* buffer, int, const char* volser, DWORD, const char*)
{
    std::snprintf(buffer, 260, "Remove %s", volser);
    return 0;
}

class TraceSourceLinesTest : public LibraryTest {
  protected:
    // The way of one volume against the default world, with the detours
    // that reach the retry, the failed open and the ANSI request.
    void walkOneVolume()
    {
        rsmsim::DefaultWorld world = rsmsim::buildDefaultWorld();
        RsmStatus status = sentinelStatus();
        HANDLE builder = openSession();
        ASSERT_EQ(rsmBuildMediaPool(builder, "LIB1", "LTO", &status), RSM_SUCCESS);
        CloseNtmsSession(builder);

        HANDLE session = nullptr;
        NTMS_GUID pool{};
        rsmsim::injectFault(Op::OpenNtmsSession, ERROR_ACCESS_DENIED, 1);
        EXPECT_NE(rsmLibInitialize(&session, &pool, "LIB1", &status), RSM_SUCCESS);
        ASSERT_EQ(rsmLibInitialize(&session, &pool, "LIB1", &status), RSM_SUCCESS);

        RsmExt ext;
        std::memset(&ext, 0, sizeof ext);
        ext.session = session;
        ext.mediaPool = pool;
        ASSERT_EQ(rsmAllocateFromScratch(&ext, 5000, &status), RSM_SUCCESS);
        char label[80];
        std::memset(label, ' ', sizeof label);
        std::memcpy(label, "VOL1VOL001", 10);
        ASSERT_EQ(rsmUpdateRsmDB(session, &ext.LMID, &ext.partId, "VOL001", sizeof label, label, &status), RSM_SUCCESS);
        ASSERT_EQ(rsmMountMedia(&ext, NTMS_MOUNT_READ, 5000, &status), RSM_SUCCESS);
        ASSERT_EQ(rsmDismountAllDrives(&status), RSM_SUCCESS); // dismounts the host's volume
        ASSERT_EQ(rsmMountMedia(&ext, NTMS_MOUNT_READ, 5000, &status), RSM_SUCCESS);
        ASSERT_EQ(rsmDismount(session, &ext.LMID, &status), RSM_SUCCESS);
        DWORD isOnline = 0;
        ASSERT_EQ(rsmQueryMedia("VOL001", session, &pool, &isOnline, &status), RSM_SUCCESS);
        ASSERT_EQ(rsmEjectMedia("VOL001", session, &pool, &status), RSM_SUCCESS);
        rsmsim::injectFault(Op::SubmitNtmsOperatorRequestW, ERROR_INVALID_PARAMETER, 1);
        ASSERT_EQ(rsmEjectMedia("VOL001", session, &pool, &status), RSM_SUCCESS); // through the ANSI entry
        rsmsim::injectFault(Op::DeallocateNtmsMedia, ERROR_BUSY, 1);
        ASSERT_EQ(rsmDeleteById(&ext.LMID, session, &status), RSM_SUCCESS);
        ASSERT_EQ(rsmDestroyMediaPool(session, "LIB1", &status), RSM_SUCCESS);
        EXPECT_EQ(rsmTerminate(session), 0);
    }

    // A volume reclaimed from the application's Import pool (the move), and
    // released by its name.
    void reclaimOneVolume()
    {
        rsmsim::reset();
        InstanceWorld world = InstanceWorld::build();
        rsmsim::Cartridge volume = world.addVolume(world.importLto, {"VOL007"});
        RsmExt ext;
        std::memset(&ext, 0, sizeof ext);
        ext.session = openSession();
        ext.mediaPool = world.library;
        std::snprintf(ext.volser, sizeof ext.volser, "%s", "VOL007");
        RsmStatus status = sentinelStatus();
        ASSERT_EQ(rsmGetSpecificVolser(&ext, 5000, &status), RSM_SUCCESS);
        EXPECT_TRUE(rsmsim::sameId(ext.partId, volume.sides[0]));
        ASSERT_EQ(rsmDelete("VOL007", ext.session, &ext.mediaPool, &status), RSM_SUCCESS); // released by name
    }
};

TEST_F(TraceSourceLinesTest, EveryWrapperLineCarriesTheLineOfItsCall)
{
    initialize("Pools", "Server", "Main", ejectMessage);
    traceOn();
    walkOneVolume();
    reclaimOneVolume();

    const std::map<std::string, std::set<int>> sites = callSites();
    std::vector<TracedLine> lines;
    for (const std::string& written : traceLines())
        lines.push_back(parse(written));
    ASSERT_FALSE(lines.empty());

    std::set<std::string> seen;
    auto expectCalledAt = [&](const std::string& macro, const TracedLine& traced) {
        seen.insert(macro);
        auto found = sites.find(macro);
        ASSERT_NE(found, sites.end()) << macro << " is called nowhere";
        EXPECT_EQ(found->second.count(traced.line), 1u) << "\"" << traced.message << "\" is traced at line "
                                                        << traced.line << ", where " << macro << " is not called";
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        const TracedLine& traced = lines[i];
        std::string macro = resultLineOf(traced.message);
        if (!macro.empty()) expectCalledAt(macro, traced);
        // The request ids that a submission traces, in both forms.
        for (const char* label : {"lpArg1Id GUID: ", "lpArg2Id GUID: ", "lpRequestId GUID: "})
            if (startsWith(traced.message, label)) {
                auto a = sites.at("RSM_SUBMIT_OPERATOR_REQUEST_A"), w = sites.at("RSM_SUBMIT_OPERATOR_REQUEST_W");
                bool ansi = a.count(traced.line) != 0;
                expectCalledAt(ansi ? "RSM_SUBMIT_OPERATOR_REQUEST_A" : "RSM_SUBMIT_OPERATOR_REQUEST_W", traced);
            }
        // The id that an allocation or a pool creation traces comes right
        // before its result, under the same line.
        if (i + 1 < lines.size() && traced.message.find(" GUID: ") != std::string::npos &&
            (startsWith(lines[i + 1].message, "Fn=AllocateNtmsMedia, rc=") ||
             startsWith(lines[i + 1].message, "Fn=CreateNtmsMediaPool, rc=")) &&
            traced.line != lines[i + 1].line) {
            // Otherwise the library traced that id itself, before the call.
            EXPECT_EQ(sites.at("RSM_TRACE_GUID").count(traced.line), 1u)
                << "\"" << traced.message << "\" is traced at line " << traced.line << ", not under its call at line "
                << lines[i + 1].line;
            EXPECT_LT(traced.line, lines[i + 1].line) << traced.message;
        }
    }
    for (const auto& site : sites)
        if (site.first != "RSM_TRACE_GUID") {
            EXPECT_EQ(seen.count(site.first), 1u) << site.first << " was not reached";
        }
}

} // namespace
