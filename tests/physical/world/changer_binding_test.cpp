// What attaching a library to a changer refuses, before any changer is
// reached or when none answers: the world stays as it was.
#include <rsmsim/client.h>
#include <rsmsim/control.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;

// Each test gets its own world database in a new temporary directory, made current with useWorld
// and filled with the default world, whose library is the one the bindings are tried on.
class ChangerBinding : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // mkdtemp overwrites the six X's in place, so the pattern has to be a writable string that
        // ends in them.
        std::string pattern = (fs::temp_directory_path() / "changer-binding-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        world_ = (dir_ / "world.db").string();
        std::string error;
        ASSERT_TRUE(rsmsim::useWorld(world_, error)) << error;
        library_ = rsmsim::buildDefaultWorld().library;
    }
    void TearDown() override
    {
        std::string error;
        // The service is stopped and the process switched to its local world before the directory
        // holding world.db is deleted; a failed stop is ignored so that the clean-up goes on.
        rsmsim::stopWorldService(world_, error);
        rsmsim::useLocalWorld();
        fs::remove_all(dir_);
    }

    fs::path dir_;
    std::string world_;
    NTMS_GUID library_{};
};

TEST_F(ChangerBinding, AMalformedOrUnreachableBindingIsRefusedAndTheWorldStays)
{
    // In a raw string the backslashes stay as typed, so the JSON parser turns the device text into
    // \\.\Tape0.
    const std::string drives = R"("drives": [{"device": "\\\\.\\Tape0", "lun": 1}])";
    const struct {
        const char* what;
        std::string binding;
    } cases[] = {
        {"not JSON", "{"},
        {"no changer", "{" + drives + "}"},
        {"not an iSCSI URL", R"({"changer": "http://127.0.0.1/x/3", )" + drives + "}"},
        {"no drives", R"({"changer": "iscsi://127.0.0.1:1/iqn.2026-12.example:vtl/3"})"},
        {"a LUN out of range",
         R"({"changer": "iscsi://127.0.0.1:1/iqn.2026-12.example:vtl/3", "drives": [{"device": "d", "lun": 256}]})"},
        {"a time-out out of range",
         R"({"changer": "iscsi://127.0.0.1:1/iqn.2026-12.example:vtl/3", "timeout": 0, )" + drives + "}"},
        // Nothing listens on port 1: offline at once, not a hang.
        {"no target", R"({"changer": "iscsi://127.0.0.1:1/iqn.2026-12.example:vtl/3", )" + drives + "}"},
    };
    // One snapshot serves all cases, so a change left behind by any refused attach also shows in
    // the cases after it.
    const std::string before = rsmsim::saveWorld();
    for (const auto& c : cases) {
        EXPECT_THROW(rsmsim::attachChanger(library_, c.binding), std::invalid_argument) << c.what;
        EXPECT_EQ(rsmsim::saveWorld(), before) << c.what;
    }
    // No attach succeeded, so the library has no binding to report or to take inventory through.
    EXPECT_THROW(rsmsim::changerBinding(library_), std::invalid_argument);
    EXPECT_THROW(rsmsim::inventoryLibrary(library_), std::invalid_argument);
}

TEST_F(ChangerBinding, AWorldInTheProcessDrivesNoChanger)
{
    // The library is built anew because library_ belongs to the world SetUp opened; TearDown still
    // stops that world's service by its path.
    rsmsim::useLocalWorld();
    rsmsim::reset();
    NTMS_GUID library = rsmsim::buildDefaultWorld().library;
    EXPECT_THROW(rsmsim::attachChanger(library, "{}"), std::invalid_argument);
    EXPECT_THROW(rsmsim::inventoryLibrary(library), std::invalid_argument);
}

} // namespace
