// A world whose library sits behind a virtual tape library (tgt), served by
// the world's service, driven through the library's own entry points.
// After each step the test reads the element map through a connection of
// its own and checks that every cartridge is where the world says it is.
#include "iscsi_device.h"
#include "scsi_codec.h"
#include "scsi_library.h"
#include "support/virtual_tape_library.h"
#include "world_store.h"

#include "ravidevi.h"
#include <rsmsim/client.h>
#include <rsmsim/control.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace rsmsim::physical;
using namespace rsmsim::physical::scsi;
using rsmsim::physical::scsi::IscsiDevice;
using rsmsim::physical::testing::VirtualTapeLibrary;
using Json = nlohmann::json;

int RSM_CDECL ejectMessage(char* buffer, int, const char* volser, DWORD slot, const char* library)
{
    std::snprintf(buffer, 260, "Eject %s from slot %u of %s", volser, static_cast<unsigned>(slot), library);
    return 0;
}

class ChangerWorld : public ::testing::Test {
  protected:
    void SetUp() override
    {
        std::string whyNot;
        bool unavailable = false;
        vtl_ = VirtualTapeLibrary::start({}, whyNot, unavailable);
        if (!vtl_ && unavailable) GTEST_SKIP() << whyNot;
        ASSERT_TRUE(vtl_) << whyNot;
        std::string pattern = (fs::temp_directory_path() / "changer-world-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        world_ = (dir_ / "world.db").string();
        std::string error;
        ASSERT_TRUE(rsmsim::useWorld(world_, error)) << error;
        // A library with no slots, drives or cartridges of its own: the
        // attach pairs it with the changer, the inventory finds the tapes.
        rsmsim::reset();
        lto_ = rsmsim::addMediaType("LTO", 1);
        library_ = rsmsim::addLibrary({.name = "LIB1", .mediaTypes = {lto_}});
        prepare();
        Json binding = {
            {"changer", vtl_->changerUrl()},
            {"drives", {{{"device", "\\\\.\\Tape0"}, {"lun", 1}}, {{"device", "\\\\.\\Tape1"}, {"lun", 2}}}},
            {"timeout", 3}};
        rsmsim::attachChanger(library_, binding.dump());

        IscsiDevice::Options options;
        options.timeout = std::chrono::seconds(5);
        own_ = std::make_unique<scsi::ScsiLibrary>(std::make_unique<IscsiDevice>(vtl_->changerUrl(), options),
                                                   std::map<std::uint16_t, std::unique_ptr<scsi::ScsiDevice>>{});
        for (int i = 0; i < 2; ++i)
            drives_.push_back(std::make_unique<IscsiDevice>(vtl_->driveUrl(i), options));
    }

    // What the world holds before the attach.
    virtual void prepare() {}

    void TearDown() override
    {
        if (initialized_) rsmTerminate(session_);
        std::string error;
        if (!world_.empty()) {
            rsmsim::stopWorldService(world_, error);
            rsmsim::useLocalWorld();
            fs::remove_all(dir_);
        }
    }

    // The host's start: the pools built, a session on the library pool.
    void startHost()
    {
        RsmSysInfo info{};
        info.version = RSM_SYSINFO_VERSION;
        std::strcpy(info.TopPoolName, "Pools");
        std::strcpy(info.ApplName, "Server");
        std::strcpy(info.InstanceName, "Main");
        info.FormatMsgFn = ejectMessage;
        RsmStatus status{};
        ASSERT_EQ(rsmSysInitialize(&info, &status), RSM_SUCCESS);
        HANDLE builder = OpenNtmsSessionA(nullptr, "builder", 0);
        ASSERT_NE(builder, INVALID_HANDLE_VALUE);
        ASSERT_EQ(rsmBuildMediaPool(builder, "LIB1", "LTO", &status), RSM_SUCCESS) << status.funcName;
        CloseNtmsSession(builder);
        ASSERT_EQ(rsmLibInitialize(&session_, &pool_, "LIB1", &status), RSM_SUCCESS) << status.funcName;
        initialized_ = true;
        std::memset(&ext_, 0, sizeof ext_);
        ext_.session = session_;
        ext_.mediaPool = pool_;
    }

    ElementMap changerMap()
    {
        ElementMap map;
        Status status = own_->readElementMap(map);
        if (status.fault == Fault::unitAttention) status = own_->readElementMap(map);
        EXPECT_TRUE(status) << status.detail;
        return map;
    }

    // Bar code -> element address, as the world has it: a cartridge in a
    // drive at the drive's element, else at its home slot's.
    std::map<std::string, int> worldPlaces() { return placesIn(Json::parse(rsmsim::saveWorld())); }

    // The same of a world's JSON form, the database's for one.
    std::map<std::string, int> placesIn(const Json& world)
    {
        Json binding = Json::parse(rsmsim::changerBinding(library_));
        std::map<std::string, int> slotElement, driveElement;
        for (const auto& slot : binding["slots"])
            if (slot.contains("element")) slotElement[std::to_string(slot["slot"].get<int>())] = slot["element"];
        for (const auto& drive : binding["drives"])
            if (drive.contains("element")) driveElement[drive["drive"].get<std::string>()] = drive["element"];
        std::map<std::string, int> elementOfSlotId, elementOfLoaded;
        for (const auto& slot : world["slots"])
            elementOfSlotId[slot["id"].get<std::string>()] = slotElement[std::to_string(slot["number"].get<int>())];
        for (const auto& drive : world["drives"])
            if (drive["loaded"].is_string())
                elementOfLoaded[drive["loaded"].get<std::string>()] = driveElement[drive["name"].get<std::string>()];
        std::map<std::string, int> places;
        for (const auto& cartridge : world["cartridges"]) {
            if (cartridge["library"] != rsmsim::idText(library_)) continue;
            std::string id = cartridge["id"].get<std::string>();
            places[cartridge["barCode"].get<std::string>()] = elementOfLoaded.count(id) ? elementOfLoaded[id]
                                                              : cartridge["homeSlot"].is_string()
                                                                  ? elementOfSlotId[cartridge["homeSlot"]]
                                                                  : -1;
        }
        return places;
    }

    std::map<std::string, int> changerPlaces()
    {
        std::map<std::string, int> places;
        ElementMap map = changerMap();
        for (const Element& element : map.elements)
            if (element.full && element.type != ElementType::port) places[element.barcode] = element.address;
        return places;
    }

    ::testing::AssertionResult worldMatchesChanger()
    {
        auto world = worldPlaces();
        auto changer = changerPlaces();
        if (world == changer) return ::testing::AssertionSuccess();
        auto failure = ::testing::AssertionFailure() << "world / changer:";
        for (const auto& [code, at] : world)
            failure << " " << code << "@" << at << "/" << (changer.count(code) ? changer[code] : -1);
        return failure;
    }

    std::string barcodeOf(const NTMS_GUID& physical)
    {
        NTMS_OBJECTINFORMATIONA info{};
        EXPECT_TRUE(rsmsim::peek(physical, info));
        return std::string(info.Info.PhysicalMedia.szBarCode);
    }

    NTMS_GUID driveNumbered(int number)
    {
        Json world = Json::parse(rsmsim::saveWorld());
        for (const auto& drive : world["drives"])
            if (drive["number"] == number) return *rsmsim::parseIdText(drive["id"].get<std::string>());
        return rsmsim::kNullId;
    }

    CommandResult onDrive(int drive, const Cdb& cdb, Direction direction, std::span<const std::uint8_t> out,
                          std::uint32_t inLength = 0)
    {
        return drives_[drive]->execute(cdb, direction, out, inLength, Repeatable::no);
    }

    std::unique_ptr<VirtualTapeLibrary> vtl_;
    fs::path dir_;
    std::string world_;
    NTMS_GUID lto_{};
    NTMS_GUID library_{};
    std::unique_ptr<scsi::ScsiLibrary> own_;
    std::vector<std::unique_ptr<IscsiDevice>> drives_;
    bool initialized_ = false;
    HANDLE session_{};
    NTMS_GUID pool_{};
    RsmExt ext_{};
};

TEST_F(ChangerWorld, TheAttachFindsEveryTapeWhereTheChangerHasIt)
{
    // The empty library got the changer's drives and slots.
    Json binding = Json::parse(rsmsim::changerBinding(library_));
    ASSERT_EQ(binding["drives"].size(), 2u);
    EXPECT_EQ(binding["drives"][1]["device"], "\\\\.\\Tape1");
    EXPECT_EQ(binding["drives"][1]["element"], vtl_->driveAddress(1));
    ASSERT_EQ(binding["slots"].size(), 8u);
    EXPECT_EQ(binding["slots"][7]["element"], vtl_->slotAddress(7));
    EXPECT_EQ(binding["ports"], Json::array({vtl_->portAddress(0)}));
    auto places = worldPlaces();
    ASSERT_EQ(places.size(), 6u);
    EXPECT_EQ(places[VirtualTapeLibrary::tapeBarcode(0)], vtl_->slotAddress(0));
    EXPECT_TRUE(worldMatchesChanger());
    // Nothing changed since: a second inventory finds the world right.
    Json again = Json::parse(rsmsim::inventoryLibrary(library_));
    EXPECT_TRUE(again["moved"].empty() && again["added"].empty() && again["offline"].empty()) << again.dump();
}

TEST_F(ChangerWorld, AChangersPasswordIsShownNowhereAndTheWorldIsKeptPrivate)
{
    std::string url = vtl_->changerUrl();
    url.insert(std::string("iscsi://").size(), "operator%s3cret-pass@");
    Json binding = {{"changer", url},
                    {"drives", {{{"device", "\\\\.\\Tape0"}, {"lun", 1}}, {{"device", "\\\\.\\Tape1"}, {"lun", 2}}}}};
    // A world made readable by others, as rsmhost init-world makes one.
    ASSERT_EQ(::chmod(world_.c_str(), 0644), 0);
    std::string shown = rsmsim::attachChanger(library_, binding.dump());
    EXPECT_EQ(shown.find("s3cret"), std::string::npos) << shown;
    EXPECT_EQ(rsmsim::changerBinding(library_).find("s3cret"), std::string::npos);
    struct stat info {};
    ASSERT_EQ(::stat(world_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(worldMatchesChanger());
}

// A library that had slots and cartridges of its own before the attach:
// ten slots where the changer has eight, three drives where it has two.
class ChangerWorldOfItsOwn : public ChangerWorld {
  protected:
    void prepare() override
    {
        for (DWORD number = 1; number <= 10; ++number)
            slots_.push_back(rsmsim::addSlot(library_, number));
        for (int i = 0; i < 3; ++i)
            rsmsim::addDrive(library_, "\\\\.\\Old" + std::to_string(i));
        // The changer's first tape, allocated; a bar code the changer does
        // not have in its second slot; one in a slot it has not at all.
        kept_ = add(VirtualTapeLibrary::tapeBarcode(0), 0, true);
        gone_ = add("GONE02", 1, true);
        beyond_ = add("XYZ009", 8, false);
    }

    rsmsim::Cartridge add(const std::string& barCode, size_t slot, bool allocated)
    {
        rsmsim::CartridgeSpec spec;
        spec.library = library_;
        spec.mediaType = lto_;
        spec.homeSlot = slots_[slot];
        spec.barCode = barCode;
        spec.allocated = allocated;
        return rsmsim::addCartridge(spec);
    }

    bool inLibrary(const NTMS_GUID& physical)
    {
        NTMS_OBJECTINFORMATIONA info{};
        EXPECT_TRUE(rsmsim::peek(physical, info));
        return rsmsim::sameId(info.Info.PhysicalMedia.CurrentLibrary, library_);
    }

    bool enabled(const NTMS_GUID& id)
    {
        NTMS_OBJECTINFORMATIONA info{};
        EXPECT_TRUE(rsmsim::peek(id, info));
        return info.Enabled != 0;
    }

    std::vector<NTMS_GUID> slots_;
    rsmsim::Cartridge kept_, gone_, beyond_;
};

TEST_F(ChangerWorldOfItsOwn, TheAttachKeepsWhatItFindsAndTakesWhatItDoesNotOffline)
{
    EXPECT_TRUE(worldMatchesChanger());
    // The tape the world knew is the same cartridge, its allocation kept.
    EXPECT_TRUE(inLibrary(kept_.physical));
    NTMS_OBJECTINFORMATIONA side{};
    ASSERT_TRUE(rsmsim::peek(kept_.sides[0], side));
    EXPECT_TRUE(rsmsim::sameId(side.Info.Partition.LogicalMedia, kept_.logicalMedia[0]));
    // The others are offline, the allocated one with its allocation.
    EXPECT_FALSE(inLibrary(gone_.physical));
    EXPECT_FALSE(inLibrary(beyond_.physical));
    ASSERT_TRUE(rsmsim::peek(gone_.sides[0], side));
    EXPECT_TRUE(rsmsim::sameId(side.Info.Partition.LogicalMedia, gone_.logicalMedia[0]));
    // The slots and the drive the changer lacks are disabled.
    EXPECT_TRUE(enabled(slots_[7]));
    EXPECT_FALSE(enabled(slots_[8]));
    EXPECT_FALSE(enabled(slots_[9]));
    Json binding = Json::parse(rsmsim::changerBinding(library_));
    ASSERT_EQ(binding["drives"].size(), 3u);
    EXPECT_EQ(binding["drives"][0]["device"], "\\\\.\\Tape0");
    EXPECT_FALSE(binding["drives"][2].contains("element"));
}

TEST_F(ChangerWorld, TheHostsVolumeMovesThroughBothDrivesAndOutOfThePort)
{
    startHost();
    RsmStatus status{};
    ASSERT_EQ(rsmAllocateFromScratch(&ext_, 5000, &status), RSM_SUCCESS) << status.funcName << " " << status.rc;
    std::string barcode = barcodeOf(ext_.PMID);
    // An ANSI volume label, VOL1 and the volume's serial, names it VOL001
    // and makes it the host's, which the drive sweep dismounts.
    char label[80];
    std::memset(label, ' ', sizeof label);
    std::memcpy(label, "VOL1VOL001", 10);
    ASSERT_EQ(rsmUpdateRsmDB(session_, &ext_.LMID, &ext_.partId, "VOL001", sizeof label, label, &status), RSM_SUCCESS)
        << status.funcName;

    // Mounted: the host gets the first drive's device, the tape is in it.
    ASSERT_EQ(rsmMountMedia(&ext_, 0, 5000, &status), RSM_SUCCESS) << status.funcName << " " << status.rc;
    EXPECT_STREQ(ext_.driveName, "\\\\.\\Tape0");
    EXPECT_EQ(changerPlaces()[barcode], vtl_->driveAddress(0));
    EXPECT_TRUE(worldMatchesChanger());

    std::vector<std::uint8_t> block(512);
    std::iota(block.begin(), block.end(), std::uint8_t{3});
    ASSERT_TRUE(statusOf(onDrive(0, scsi::rewind(), Direction::none, {}), "rewind"));
    ASSERT_TRUE(statusOf(onDrive(0, scsi::write6(512), Direction::out, block), "write"));

    ASSERT_EQ(rsmDismount(session_, &ext_.LMID, &status), RSM_SUCCESS) << status.rc;
    EXPECT_TRUE(worldMatchesChanger());

    // The same volume in the second drive: the block written in the first.
    ext_.driveId = driveNumbered(1);
    ASSERT_EQ(rsmMountMedia(&ext_, NTMS_MOUNT_SPECIFIC_DRIVE, 5000, &status), RSM_SUCCESS) << status.rc;
    EXPECT_STREQ(ext_.driveName, "\\\\.\\Tape1");
    EXPECT_TRUE(worldMatchesChanger());
    ASSERT_TRUE(statusOf(onDrive(1, scsi::rewind(), Direction::none, {}), "rewind"));
    CommandResult read = onDrive(1, scsi::read6(512), Direction::in, {}, 512);
    ASSERT_TRUE(statusOf(read, "read"));
    EXPECT_EQ(read.data, block);

    // The drive sweep puts it home.
    ASSERT_EQ(rsmDismountAllDrives(&status), RSM_SUCCESS) << status.funcName << " " << status.rc;
    EXPECT_EQ(changerPlaces()[barcode], worldPlaces()[barcode]);
    EXPECT_TRUE(worldMatchesChanger());

    // Ejected: the operator satisfies the request and takes the cartridge,
    // which the changer puts into its port.
    status = RsmStatus{};
    ASSERT_EQ(rsmEjectMedia("VOL001", session_, &pool_, &status), RSM_SUCCESS) << status.funcName;
    auto requests = rsmsim::operatorRequests();
    ASSERT_FALSE(requests.empty());
    rsmsim::answerOperatorRequest(requests.back().id, true);
    rsmsim::removeCartridge(ext_.PMID);
    ElementMap after = changerMap();
    const Element* port = after.find(vtl_->portAddress(0));
    ASSERT_TRUE(port);
    EXPECT_TRUE(port->full);
    EXPECT_EQ(port->barcode, barcode);
    EXPECT_EQ(worldPlaces().count(barcode), 0u);
    EXPECT_TRUE(worldMatchesChanger());

    // And back in from the port.
    rsmsim::injectCartridge(library_, barcode, 0);
    ElementMap back = changerMap();
    ASSERT_TRUE(back.find(vtl_->portAddress(0)));
    EXPECT_FALSE(back.find(vtl_->portAddress(0))->full);
    EXPECT_TRUE(worldMatchesChanger());
}

TEST_F(ChangerWorld, AFailedMoveLeavesTheWorldAsItWasAndTheInventoryPutsItRight)
{
    startHost();
    RsmStatus status{};
    ASSERT_EQ(rsmAllocateFromScratch(&ext_, 5000, &status), RSM_SUCCESS);
    std::string barcode = barcodeOf(ext_.PMID);
    auto before = worldPlaces();
    const std::uint16_t home = static_cast<std::uint16_t>(before[barcode]);

    // A full destination: someone put another tape into the first drive.
    std::string other;
    for (const auto& [code, at] : before)
        if (code != barcode) other = code;
    ASSERT_TRUE(own_->moveMedium(static_cast<std::uint16_t>(before[other]), vtl_->driveAddress(0)));
    EXPECT_EQ(rsmMountMedia(&ext_, 0, 5000, &status), 21); // ERROR_BUSY
    EXPECT_EQ(status.rc, static_cast<DWORD>(ERROR_BUSY));
    EXPECT_EQ(worldPlaces(), before);
    rsmsim::inventoryLibrary(library_);
    EXPECT_EQ(worldPlaces()[other], vtl_->driveAddress(0));
    EXPECT_TRUE(worldMatchesChanger());

    // An empty source: the volume's tape was moved to the last slot by hand.
    const std::uint16_t elsewhere = vtl_->slotAddress(7);
    ASSERT_TRUE(own_->moveMedium(home, elsewhere));
    EXPECT_EQ(rsmMountMedia(&ext_, 0, 5000, &status), 21);
    EXPECT_EQ(status.rc, static_cast<DWORD>(ERROR_MEDIA_OFFLINE));
    // The failed move made the world read the element map again.
    EXPECT_EQ(worldPlaces()[barcode], elsewhere);
    EXPECT_TRUE(worldMatchesChanger());
    // Mounted from where it is now; the other tape goes home from drive 0.
    ASSERT_EQ(rsmMountMedia(&ext_, 0, 5000, &status), RSM_SUCCESS) << status.rc;
    EXPECT_TRUE(worldMatchesChanger());
}

TEST_F(ChangerWorld, AUnitAttentionIsMetByReadingTheMapAgain)
{
    startHost();
    RsmStatus status{};
    ASSERT_EQ(rsmAllocateFromScratch(&ext_, 5000, &status), RSM_SUCCESS);
    std::string error;
    ASSERT_TRUE(vtl_->resetChanger(error)) << error;
    ASSERT_EQ(rsmMountMedia(&ext_, 0, 5000, &status), RSM_SUCCESS) << status.rc;
    EXPECT_TRUE(worldMatchesChanger());
    ASSERT_EQ(rsmDismount(session_, &ext_.LMID, &status), RSM_SUCCESS) << status.rc;
    EXPECT_TRUE(worldMatchesChanger());
}

TEST_F(ChangerWorld, ATargetThatStopsInAMountFailsItAndTheNextStartReconciles)
{
    startHost();
    RsmStatus status{};
    ASSERT_EQ(rsmAllocateFromScratch(&ext_, 5000, &status), RSM_SUCCESS);
    std::string barcode = barcodeOf(ext_.PMID);
    auto before = worldPlaces();

    vtl_->freeze();
    int rc = rsmMountMedia(&ext_, 0, 5000, &status);
    vtl_->thaw();
    EXPECT_NE(rc, RSM_SUCCESS);
    EXPECT_EQ(status.rc, static_cast<DWORD>(ERROR_TIMEOUT));
    EXPECT_EQ(worldPlaces(), before);

    // The target made the move once it went on: the world is behind it
    // until the service starts again and takes its inventory.
    rsmTerminate(session_);
    initialized_ = false;
    std::string error;
    ASSERT_TRUE(rsmsim::stopWorldService(world_, error)) << error;
    ASSERT_TRUE(rsmsim::useWorld(world_, error)) << error;
    EXPECT_TRUE(worldMatchesChanger());
}

// The service killed after the changer made a move and before the world
// recorded it: the database is then behind the changer until the next
// start's inventory puts it right.  The host's call, sent again to the new
// service, is answered from where the cartridge is now.
enum class KilledIn { mount, dismount };

class ChangerWorldKilled : public ChangerWorld, public ::testing::WithParamInterface<KilledIn> {
  protected:
    void SetUp() override
    {
        // Every service of the test inherits it; only the first move after
        // the file is made stops.
        hold_ = (fs::temp_directory_path() / ("changer-hold-" + std::to_string(::getpid()))).string();
        fs::remove(hold_ + ".held");
        ::setenv("RSMSIM_CHANGER_HOLD", hold_.c_str(), 1);
        ChangerWorld::SetUp();
    }

    void TearDown() override
    {
        fs::remove(hold_);
        fs::remove(hold_ + ".held");
        ChangerWorld::TearDown();
        ::unsetenv("RSMSIM_CHANGER_HOLD");
    }

    static bool running(pid_t pid)
    {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        size_t end = text.rfind(')');
        return end != std::string::npos && end + 2 < text.size() && text[end + 2] != 'Z' && text[end + 2] != 'X';
    }

    // Waits for the service to stop between the move and its commit, and
    // kills it there.
    ::testing::AssertionResult killWhenHeld()
    {
        const std::string held = hold_ + ".held";
        for (int i = 0; i < 2000 && !fs::exists(held); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!fs::exists(held)) return ::testing::AssertionFailure() << "the service never held after the move";
        std::ifstream lock(world_ + ".lock");
        pid_t service = 0;
        lock >> service;
        if (service <= 0 || ::kill(service, SIGKILL) != 0) return ::testing::AssertionFailure() << "no service to kill";
        for (int i = 0; i < 2000 && running(service); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        fs::remove(held);
        return ::testing::AssertionSuccess();
    }

    // Each volume with its sides, and each cartridge's pool: what the host
    // allocated.
    static std::map<std::string, Json> allocations(const Json& world)
    {
        std::map<std::string, Json> out;
        for (const auto& media : world["logicalMedia"])
            out[media["id"].get<std::string>()] = media["sides"];
        for (const auto& cartridge : world["cartridges"])
            out[cartridge["barCode"].get<std::string>()] = cartridge["pool"];
        return out;
    }

    Json database()
    {
        rsmsim::store::WorldStore store;
        std::string error;
        rsmsim::store::Json doc;
        EXPECT_TRUE(store.open(world_, false, error)) << error;
        EXPECT_TRUE(store.readWorld(doc, error)) << error;
        return Json::parse(doc.dump());
    }

    std::string hold_;
};

TEST_P(ChangerWorldKilled, TheNextStartsInventoryPutsTheDatabaseRight)
{
    const bool inMount = GetParam() == KilledIn::mount;
    startHost();
    RsmStatus status{};
    ASSERT_EQ(rsmAllocateFromScratch(&ext_, 5000, &status), RSM_SUCCESS);
    std::string barcode = barcodeOf(ext_.PMID);
    if (!inMount) {
        ASSERT_EQ(rsmMountMedia(&ext_, 0, 5000, &status), RSM_SUCCESS) << status.rc;
    }
    const auto allocated = allocations(Json::parse(rsmsim::saveWorld()));
    const auto before = worldPlaces();

    {
        std::ofstream(hold_) << "hold\n";
    }
    int rc = -1;
    RsmStatus callStatus{};
    std::thread host([&] {
        rc = inMount ? rsmMountMedia(&ext_, 0, 5000, &callStatus) : rsmDismount(session_, &ext_.LMID, &callStatus);
    });
    ASSERT_TRUE(killWhenHeld());
    host.join();
    // The call, sent again, met the world the new service's inventory made.
    EXPECT_EQ(rc, RSM_SUCCESS) << callStatus.funcName << " " << callStatus.rc;
    if (inMount) {
        EXPECT_STREQ(ext_.driveName, "\\\\.\\Tape0");
    }

    auto changer = changerPlaces();
    EXPECT_NE(changer[barcode], before.at(barcode)) << "the changer did not make the move";
    EXPECT_EQ(changer[barcode], inMount ? vtl_->driveAddress(0) : vtl_->slotAddress(0));
    // The database itself says so, not only the service's model.
    EXPECT_EQ(placesIn(database()), changer);
    EXPECT_TRUE(worldMatchesChanger());
    EXPECT_EQ(allocations(Json::parse(rsmsim::saveWorld())), allocated);

    // The host goes on: its next dismount or mount, and one more of each.
    if (inMount) {
        ASSERT_EQ(rsmDismount(session_, &ext_.LMID, &status), RSM_SUCCESS) << status.rc;
        EXPECT_TRUE(worldMatchesChanger());
    }
    ext_.driveId = driveNumbered(1);
    ASSERT_EQ(rsmMountMedia(&ext_, NTMS_MOUNT_SPECIFIC_DRIVE, 5000, &status), RSM_SUCCESS) << status.rc;
    EXPECT_STREQ(ext_.driveName, "\\\\.\\Tape1");
    EXPECT_EQ(changerPlaces()[barcode], vtl_->driveAddress(1));
    EXPECT_TRUE(worldMatchesChanger());
    ASSERT_EQ(rsmDismount(session_, &ext_.LMID, &status), RSM_SUCCESS) << status.rc;
    EXPECT_TRUE(worldMatchesChanger());
    EXPECT_EQ(allocations(Json::parse(rsmsim::saveWorld())), allocated);
}

INSTANTIATE_TEST_SUITE_P(Between, ChangerWorldKilled, ::testing::Values(KilledIn::mount, KilledIn::dismount),
                         [](const auto& param) { return param.param == KilledIn::mount ? "AMount" : "ADismount"; });

} // namespace
