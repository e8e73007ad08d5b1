// The binding of a library to its changer, as the operator gives it and
// as it is stored beside the world (table changer_bindings of the world's
// database, through a connection of its own: the world's store never
// reads it), and the RSM result that a changer's fault answers.
#pragma once

#include "physical_library.h"

#include <rsmsim/platform.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;

namespace rsmsim::service::changer {

using Json = nlohmann::ordered_json;

// One library's changer as the operator attached it, and which element
// each of the library's slots and drives is.
struct Binding {
    std::string changer; // the changer's iSCSI URL, credentials and all: never shown
    struct Drive {
        std::string device;
        int lun = 0;
    };
    std::vector<Drive> drives;
    int timeoutSeconds = 60;
    std::map<std::string, std::uint16_t> elements; // slot or drive id text -> element address
    std::vector<std::uint16_t> ports;

    // The stored form, with the pairing.
    Json stored() const;
};

// The operator's part of a binding (withElements: the stored form, with
// the pairing).  Refused (std::invalid_argument) with a reason.
Binding parseBinding(const std::string& text, bool withElements);

// The URL of a LUN on the changer's target.
std::string lunUrl(const std::string& changer, int lun);

class BindingTable {
  public:
    BindingTable() = default;
    ~BindingTable();
    BindingTable(const BindingTable&) = delete;
    BindingTable& operator=(const BindingTable&) = delete;

    bool open(const std::string& path, std::string& error);
    // Every stored binding: the library's id text and the binding's JSON.
    std::vector<std::pair<std::string, std::string>> all();
    bool write(const std::string& library, const std::string& binding, std::string& error);

  private:
    bool exec(const char* sql, std::string& error);

    sqlite3* db_ = nullptr;
};

// What the host is answered for a changer's fault.
DWORD resultOf(physical::Fault fault);

} // namespace rsmsim::service::changer
