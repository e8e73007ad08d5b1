// The label record: the side's name and description, the label bytes handed
// to RSM, the step that failed, and a status left alone on success.
#include <cstring>

#include "support/fixture.h"
#include "support/library.h"
#include "support/world.h"

namespace {

using rsmsim::Op;

// The fixture works on one current volume: addVolume replaces the two ids, and update and side
// then use them. A test that needs a fresh side calls addVolume again instead of resetting the old
// one.
class LabelRecordTest : public SessionTest {
  protected:
    void SetUp() override
    {
        // The override hides the base version, so it has to be called explicitly; session_ is used
        // by every update.
        SessionTest::SetUp();
        world_ = buildSmallWorld({.pool = false});
        // The label is 80 bytes: ten characters of text followed by 70 blanks. The copy takes
        // exactly ten bytes, so no terminating null gets into the label.
        label_.assign(80, ' ');
        std::memcpy(label_.data(), "VOL1VOL001", 10);
        addVolume();
        // The mark is set last, so that the trace read back later holds the lines of the update
        // and none from the set-up.
        markTrace();
    }

    // A new allocated single-sided volume whose side is called "old name".
    void addVolume()
    {
        rsmsim::CartridgeSpec cartridge;
        cartridge.library = world_.library;
        cartridge.mediaType = world_.lto;
        cartridge.allocated = true;
        cartridge.sides[0].name = "old name";
        rsmsim::Cartridge made = rsmsim::addCartridge(cartridge);
        LMID_ = made.logicalMedia[0];
        partId_ = made.sides[0];
        // The call log is emptied for each new volume, so tests can compare the whole log with
        // what a single update did.
        rsmsim::clearCalls();
    }

    // The label length is taken from label_, so a test that wants another length or buffer has to
    // call rsmUpdateRsmDB directly.
    int update(const char* volser, RsmStatus& status)
    {
        return rsmUpdateRsmDB(session_, &LMID_, &partId_, volser, static_cast<DWORD>(label_.size()), label_.data(),
                              &status);
    }

    // Reads the side through the simulator rather than the library. This adds nothing to the call
    // log: one test calls it before counting and still finds just the three calls of the update.
    NTMS_OBJECTINFORMATIONA side() const
    {
        NTMS_OBJECTINFORMATIONA info{};
        EXPECT_TRUE(rsmsim::peek(partId_, info));
        return info;
    }

    SmallWorld world_;
    NTMS_GUID LMID_{}, partId_{};
    std::vector<std::uint8_t> label_;
};

TEST_F(LabelRecordTest, RefusesBeforeInitialization)
{
    // Undoes the initialization made by the set-up. The guard has to refuse before the first RSM
    // call, which the empty log confirms.
    resetLibrary();
    RsmStatus status = sentinelStatus();
    EXPECT_EQ(update("VOL001", status), RSM_FAILED);
    EXPECT_TRUE(statusIs(status, "Interface DLL not initialized", 132, 999));
    EXPECT_TRUE(rsmsim::calls().empty());
}

TEST_F(LabelRecordTest, NamesTheSideAndHandsOverTheLabel)
{
    RsmStatus status = sentinelStatus();
    ASSERT_EQ(update("VOL001", status), RSM_SUCCESS);
    EXPECT_TRUE(statusUntouched(status));

    NTMS_OBJECTINFORMATIONA info = side();
    EXPECT_STREQ(info.szName, "VOL001");
    EXPECT_STREQ(info.szDescription, "VOL001");
    // The label is stored under the logical medium, while the name and description belong to the
    // side, so the two results are looked up by different ids.
    auto label = rsmsim::omidLabel(LMID_);
    ASSERT_TRUE(label.has_value());
    EXPECT_EQ(label->labelType, 1u);
    EXPECT_EQ(label->bytes, label_);

    auto calls = rsmsim::calls();
    ASSERT_EQ(calls.size(), 3u);
    // The first two calls read and then write the same side object with the same record size; only
    // the third call addresses the logical medium.
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(rsmsim::sameId(calls[i].object, partId_));
        EXPECT_EQ(calls[i].type, static_cast<DWORD>(NTMS_PARTITION));
        EXPECT_EQ(calls[i].size, 896u);
    }
    EXPECT_EQ(calls[0].op, Op::GetNtmsObjectInformation);
    EXPECT_EQ(calls[1].op, Op::SetNtmsObjectInformation);
    EXPECT_EQ(calls[2].op, Op::UpdateNtmsOmidInfo);
    EXPECT_TRUE(rsmsim::sameId(calls[2].object, LMID_));
    // The label type travels in the options of this call; it is the same 1 that was found stored
    // with the label above.
    EXPECT_EQ(calls[2].options, 1u);
    EXPECT_EQ(calls[2].size, 80u);

    // The trace opens with the entry line and the two ids, followed by one result line for each
    // RSM call in the order they were made.
    std::vector<std::string> expected = {
        "Entering rsmUpdateRsmDB for session " + handleText(session_) + ", volume VOL001",
        guidLine("LMID", LMID_),
        guidLine("PartId", partId_),
        "Fn=GetNtmsObjectInformation, rc=0",
        "Fn=SetNtmsObjectInformation, rc=0",
        "Fn=UpdateNtmsOmidInfo, rc=0",
    };
    EXPECT_EQ(traceSinceMark(), expected);
}

TEST_F(LabelRecordTest, FailedStepIsNamedAndLaterStepsAreSkipped)
{
    // Each row lets one of the three steps fail. The location in the status identifies the step:
    // 41 for the read, 42 for the write and 26 for the label.
    struct Case {
        Op failing;
        const char* funcName;
        DWORD location;
        std::vector<Op> made;
        const char* sideName; // what the side is called afterwards
    } cases[] = {
        {Op::GetNtmsObjectInformation, "GetNtmsObjectInformation", 41, {Op::GetNtmsObjectInformation}, "old name"},
        {Op::SetNtmsObjectInformation,
         "SetNtmsObjectInformation",
         42,
         {Op::GetNtmsObjectInformation, Op::SetNtmsObjectInformation},
         "old name"},
        {Op::UpdateNtmsOmidInfo,
         "UpdateNtmsOmidInfo",
         26,
         {Op::GetNtmsObjectInformation, Op::SetNtmsObjectInformation, Op::UpdateNtmsOmidInfo},
         "VOL001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.funcName);
        // Every row needs a side still called "old name" and an empty call log, or results of the
        // row before would be mixed in.
        addVolume();
        rsmsim::injectFault(c.failing, ERROR_DATABASE_FAILURE, 1);
        RsmStatus status = sentinelStatus();
        EXPECT_EQ(update("VOL001", status), RSM_ACCESS_FAILED);
        EXPECT_TRUE(statusIs(status, c.funcName, ERROR_DATABASE_FAILURE, c.location));
        EXPECT_EQ(loggedOps(), c.made);
        // A failing label update leaves the side with its new name, because the write before it
        // has already succeeded and is not undone.
        EXPECT_STREQ(side().szName, c.sideName);
        EXPECT_FALSE(rsmsim::omidLabel(LMID_).has_value());
    }
}

// An empty label is handed over as it is, also without a buffer; RSM takes
// it, and a refusal of it is reported like any other.
TEST_F(LabelRecordTest, EmptyLabelIsPassedOn)
{
    // Both passes hand over a length of 0 and differ only in the pointer. In the first pass the
    // buffer really holds 80 bytes, so the stored label shows that the length decides.
    for (void* bytes : {static_cast<void*>(label_.data()), static_cast<void*>(nullptr)}) {
        addVolume();
        RsmStatus status = sentinelStatus();
        ASSERT_EQ(rsmUpdateRsmDB(session_, &LMID_, &partId_, "VOL001", 0, bytes, &status), RSM_SUCCESS);
        EXPECT_TRUE(statusUntouched(status));
        auto updates = rsmsim::calls(Op::UpdateNtmsOmidInfo);
        ASSERT_EQ(updates.size(), 1u);
        EXPECT_EQ(updates[0].size, 0u);
        EXPECT_EQ(updates[0].options, static_cast<DWORD>(NTMS_OMID_TYPE_RAW_LABEL));
        auto kept = rsmsim::omidLabel(LMID_);
        // A label of zero bytes is still a stored label, which is different from having none;
        // hence both checks.
        ASSERT_TRUE(kept.has_value());
        EXPECT_TRUE(kept->bytes.empty());
    }

    addVolume();
    // The refusal must come back with the same return code and location 26 as a failed update with
    // a full label.
    rsmsim::injectFault(Op::UpdateNtmsOmidInfo, ERROR_INVALID_PARAMETER, 1);
    RsmStatus status = sentinelStatus();
    EXPECT_EQ(rsmUpdateRsmDB(session_, &LMID_, &partId_, "VOL001", 0, nullptr, &status), RSM_ACCESS_FAILED);
    EXPECT_TRUE(statusIs(status, "UpdateNtmsOmidInfo", ERROR_INVALID_PARAMETER, 26));
}

TEST_F(LabelRecordTest, VolumeNameMustFitTheSidesName)
{
    // 63 characters and a terminator take 64 bytes. One character more is refused instead of being
    // cut short.
    std::string longest(63, 'V');
    RsmStatus status = sentinelStatus();
    ASSERT_EQ(update(longest.c_str(), status), RSM_SUCCESS);
    EXPECT_EQ(std::string(side().szName), longest);
    EXPECT_EQ(std::string(side().szDescription), longest);

    // With the log emptied here, its emptiness below proves that the length is checked before the
    // side is even read.
    rsmsim::clearCalls();
    std::string tooLong(64, 'W');
    status = sentinelStatus();
    EXPECT_EQ(update(tooLong.c_str(), status), RSM_FAILED);
    EXPECT_TRUE(statusIs(status, "volume name too long", 132, 905));
    EXPECT_TRUE(rsmsim::calls().empty());
    // The side keeps the name from the accepted call, so the refused name left no trace on it.
    EXPECT_EQ(std::string(side().szName), longest);
}

} // namespace
