// Call lines, result values and the JSON document.
#include "output.h"

#include "text.h"

#include <cstdio>
#include <cstring>

namespace rsmhost {

using Json = nlohmann::ordered_json;

std::string codeMeaning(const std::string& entry, int code)
{
    if (entry == "rsmTerminate") return code == 0 ? "session closed" : "RSM answered " + std::to_string(code);
    if (entry == "rsmTraceSet") return "trace switched on";
    switch (code) {
    case RSM_SUCCESS:
        return "success";
    case RSM_TIMEOUT:
        return "timed out";
    case RSM_MEDIA_UNAVAILABLE:
        return "media not available";
    case RSM_ACCESS_FAILED:
        return "an RSM read or write failed";
    case RSM_OUT_OF_MEMORY:
        return "out of memory";
    case RSM_MOUNT_FAILED:
        return entry == "rsmMountMedia" ? "mount failed" : "pools cannot be listed or read";
    case RSM_ALLOCATE_FAILED:
        return entry == "rsmAllocateFromScratch" ? "allocation failed" : "request pool cannot be read";
    case RSM_NO_SESSION:
        return "no RSM session";
    case RSM_NO_MEMORY:
        return "no memory for a list";
    case RSM_FAILED:
        return "failed or refused";
    case RSM_OBJECT_MISSING:
        return "object missing";
    case RSM_VOLUME_BUSY:
        return "volume stayed busy";
    case RSM_POOL_EXISTS:
        return "pool answered 183";
    case RSM_VOLUME_NOT_FOUND:
        return "volume not found";
    default:
        return "unknown code";
    }
}

RsmStatus freshStatus()
{
    RsmStatus status;
    std::memset(&status, 0, sizeof status);
    return status;
}

namespace {

bool untouched(const RsmStatus& status)
{
    RsmStatus zero = freshStatus();
    return std::memcmp(&status, &zero, sizeof status) == 0;
}

std::string funcNameOf(const RsmStatus& status)
{
    return std::string(status.funcName, strnlen(status.funcName, sizeof status.funcName));
}

} // namespace

Output::Output(std::string command, bool json) : command_(std::move(command)), json_(json)
{
    doc_["command"] = command_;
    doc_["calls"] = Json::array();
    doc_["result"] = Json::object();
}

void Output::call(const std::string& entry, int code, const RsmStatus* status, std::optional<int> expected)
{
    std::string meaning = codeMeaning(entry, code);
    if (json_) {
        Json call{{"entry", entry}, {"code", code}, {"meaning", meaning}};
        if (!status || untouched(*status))
            call["status"] = nullptr;
        else
            call["status"] = {
                {"funcName", bytesToUtf8(funcNameOf(*status))}, {"rc", status->rc}, {"location", status->location}};
        if (expected) call["expected"] = *expected;
        doc_["calls"].push_back(call);
        return;
    }
    std::string line;
    char head[64];
    std::snprintf(head, sizeof head, "%-24s %3d  ", entry.c_str(), code);
    line = head + meaning;
    std::string tail;
    if (status && untouched(*status)) {
        tail = "status not written";
    } else if (status) {
        char text[96];
        std::snprintf(text, sizeof text, "status \"%s\", rc %u, location %u", funcNameOf(*status).c_str(),
                      static_cast<unsigned>(status->rc), static_cast<unsigned>(status->location));
        tail = text;
    }
    if (expected)
        tail += std::string(tail.empty() ? "" : "  ") +
                (*expected == code ? "[as expected]" : "[UNEXPECTED: expected " + std::to_string(*expected) + "]");
    if (!tail.empty()) line += std::string(meaning.size() < 30 ? 30 - meaning.size() : 0, ' ') + "  " + tail;
    std::printf("%s\n", line.c_str());
}

void Output::value(const std::string& key, const std::string& text)
{
    if (json_)
        doc_["result"][key] = bytesToUtf8(text);
    else
        std::printf("    %-16s %s\n", key.c_str(), text.c_str());
}

void Output::number(const std::string& key, std::uint64_t value)
{
    if (json_)
        doc_["result"][key] = value;
    else
        std::printf("    %-16s %llu\n", key.c_str(), static_cast<unsigned long long>(value));
}

void Output::text(const std::string& line)
{
    if (!json_) std::printf("%s\n", line.c_str());
}

void Output::trace(const std::string& file, const std::vector<std::string>& lines)
{
    if (json_) {
        Json list = Json::array();
        for (const auto& line : lines)
            list.push_back(bytesToUtf8(line));
        doc_["trace"] = {{"file", bytesToUtf8(file)}, {"lines", list}};
        return;
    }
    std::printf("\ntrace file %s (%zu new lines):\n", file.c_str(), lines.size());
    for (const auto& line : lines)
        std::printf("  %s\n", line.c_str());
}

void Output::finish(int exitStatus)
{
    if (!json_) return;
    doc_["exitStatus"] = exitStatus;
    std::printf("%s\n", doc_.dump(2).c_str());
}

void complain(const std::string& message) { std::fprintf(stderr, "rsmhost: %s\n", message.c_str()); }

} // namespace rsmhost
