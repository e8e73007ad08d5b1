// What the iSCSI device takes for a URL, and that a password in one never
// reaches a log or the operator.
#include "iscsi_device.h"

#include <gtest/gtest.h>

namespace rsmsim::physical::scsi {
namespace {

// Checks that IscsiDevice keeps the password of a URL out of what it shows, first through
// displayUrl and checkUrl, then through the error of a command. The URLs carry credentials as
// user%password before the @ of the host.
TEST(IscsiUrl, CredentialsNeverShow)
{
    struct Case {
        const char* url;
        const char* shown;
    };
    // An @ after the host's slash belongs to the target name, so the third URL must come back
    // unchanged.
    const Case cases[] = {
        {"iscsi://127.0.0.1:3260/iqn.2026-12.example:vtl/3", "iscsi://127.0.0.1:3260/iqn.2026-12.example:vtl/3"},
        {"iscsi://operator%s3cret@10.0.0.5/iqn.2026-12.example:vtl/1", "iscsi://10.0.0.5/iqn.2026-12.example:vtl/1"},
        {"iscsi://host/iqn.2026-12.example:a@b/1", "iscsi://host/iqn.2026-12.example:a@b/1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IscsiDevice::displayUrl(c.url), c.shown) << c.url;

    std::string error;
    EXPECT_TRUE(IscsiDevice::checkUrl("iscsi://127.0.0.1:3260/iqn.2026-12.example:vtl/3", error)) << error;
    EXPECT_FALSE(IscsiDevice::checkUrl("iscsi://operator%s3cret@host/no-lun", error));
    EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
}

TEST(IscsiUrl, ABadUrlFailsTheCommandWithoutThePassword)
{
    // Construction reports nothing about the incomplete URL; the failure appears in the result of
    // execute, as unreachable.
    IscsiDevice device("iscsi://operator%s3cret@host", {});
    CommandResult result = device.execute(testUnitReady(), Direction::none, {}, 0, Repeatable::yes);
    EXPECT_EQ(result.outcome, CommandResult::Outcome::unreachable);
    EXPECT_EQ(result.error.find("s3cret"), std::string::npos) << result.error;
}

} // namespace
} // namespace rsmsim::physical::scsi
