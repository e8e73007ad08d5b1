/*
 * Runs a private tgtd as a child process and furnishes it with drives, a changer and tapes through
 * the tgtadm and tgtimg programs. Starting picks the ports, forks the daemon, waits until it
 * answers and then builds the target; a failed build hands back nothing, and the destructor cleans
 * up. All the files, logs and tape images live in one temporary directory, which goes after the
 * daemon has ended. The daemon's pid is the shared state: it is above zero only while there is a
 * child to signal and reap. The fault calls act on that process, on its sessions or on the
 * changer's logical unit.
 */
#include "support/virtual_tape_library.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern "C" {
#include <iscsi/iscsi.h>
}

namespace rsmsim::physical::testing {

namespace {

using namespace std::chrono_literals;

// Gives the full path of the first executable match, or an empty string. The directories are
// fixed, so the caller's PATH plays no part, and execv and execl, which do not search PATH, can
// use the result.
std::string findProgram(const char* name)
{
    for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin", "/usr/local/sbin", "/usr/local/bin"}) {
        std::string path = std::string(dir) + "/" + name;
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return {};
}

// A port on the loopback that nothing listens on now.
int freePort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    // The address still has port 0 here, which lets the kernel choose a free port; getsockname
    // then tells which. If either call fails, the answer stays 0.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    // Closing gives the port up again so that tgtd can bind it, which leaves a short gap in which
    // another process may take it.
    close(fd);
    return port;
}

// Tells whether something listens on the port by connecting and closing at once; nothing is sent.
bool accepts(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

// Runs a program with its arguments as they are (no shell), its output to
// log; the exit status, or -1 when it could not run.
int runProgram(const std::vector<std::string>& args, const std::string& log)
{
    pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        // Appending keeps the output of earlier commands, so one log can serve a whole series of
        // them.
        int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        std::vector<char*> argv;
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        // execv finds the end of the arguments by this null pointer. The other pointers lead into
        // args, which stays alive until the exec.
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv failed. _exit skips the exit handlers and stdio buffers copied
        // from the parent, which would otherwise run or be written twice.
        _exit(127);
    }
    int status = 0;
    // A signal may interrupt the wait before the child has ended, so EINTR waits again; any other
    // error gives up.
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return -1;
    // A child ended by a signal has no exit status and counts as -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string readFile(const std::string& path)
{
    std::string text;
    if (FILE* file = std::fopen(path.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            text.append(buffer, n);
        std::fclose(file);
    }
    return text;
}

// Keeps at most the last 600 bytes, so the text may begin in the middle of a line or with the
// output of an earlier command.
std::string lastLines(const std::string& path)
{
    std::string text = readFile(path);
    return text.size() > 600 ? text.substr(text.size() - 600) : text;
}

} // namespace

// The number in the barcode is one above the index: index 0 gives RV0001L6 and index 5 gives
// RV0006L6.
std::string VirtualTapeLibrary::tapeBarcode(int index)
{
    char text[16];
    std::snprintf(text, sizeof text, "RV%04dL6", index + 1);
    return text;
}

std::string VirtualTapeLibrary::changerUrl() const
{
    // The last part of the URL is the LUN. With 2 drives on LUNs 1 and 2, the changer is LUN 3.
    return "iscsi://127.0.0.1:" + std::to_string(port_) + "/" + target_ + "/" + std::to_string(layout_.drives + 1);
}

std::string VirtualTapeLibrary::driveUrl(int index) const
{
    return "iscsi://127.0.0.1:" + std::to_string(port_) + "/" + target_ + "/" + std::to_string(index + 1);
}

std::unique_ptr<VirtualTapeLibrary> VirtualTapeLibrary::start(const Layout& layout, std::string& whyNot,
                                                              bool& unavailable)
{
    // Set before the checks, so that each early return below reports a machine that cannot run the
    // library. It is cleared once they have passed, and later failures count as real ones.
    unavailable = true;
    for (const char* program : {"tgtd", "tgtadm", "tgtimg"})
        if (findProgram(program).empty()) {
            whyNot = std::string(program) + " not found: the virtual tape library needs tgt (apt-get install tgt)";
            return nullptr;
        }
    if (geteuid() != 0) {
        // tgtd keeps its control socket in /run/tgtd and adjusts its own
        // limits, which only root may.
        whyNot = "tgtd runs as root only, and this test does not";
        return nullptr;
    }
    std::string templ = (std::filesystem::temp_directory_path() / "rsmsim-vtl-XXXXXX").string();
    // mkdtemp replaces the X's in place, so templ holds the name of the real directory afterwards.
    if (!mkdtemp(templ.data())) {
        whyNot = "no temporary directory for the tapes";
        return nullptr;
    }
    unavailable = false;
    // The constructor is private, which std::make_unique could not reach. From here on, a return
    // without the library runs the destructor, which ends the daemon and removes the directory.
    std::unique_ptr<VirtualTapeLibrary> library(new VirtualTapeLibrary);
    library->layout_ = layout;
    library->directory_ = templ;
    // A port taken between the look and tgtd's bind, or a control port
    // another tgtd holds, makes tgtd fail: then another pair is tried.
    for (int attempt = 0; attempt < 5; ++attempt) {
        library->port_ = freePort();
        // tgtd takes control ports up to 32767.
        library->control_ = 1 + library->port_ % 32767;
        std::string log = library->directory_ + "/tgtd.log";
        pid_t child = fork();
        if (child < 0) break;
        if (child == 0) {
            // In a process group of its own, the daemon does not get the signals a terminal sends
            // to the test, such as that of Ctrl-C.
            setpgid(0, 0);
            // Truncated for each attempt, so that whyNot quotes only the latest daemon's output.
            int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out >= 0) {
                dup2(out, 1);
                dup2(out, 2);
            }
            int none = open("/dev/null", O_RDONLY);
            if (none >= 0) dup2(none, 0);
            std::string tgtd = findProgram("tgtd");
            std::string control = std::to_string(library->control_);
            std::string portal = "portal=127.0.0.1:" + std::to_string(library->port_);
            // With -f tgtd stays in the foreground, so the forked pid remains the daemon's own and
            // can be waited for and signalled.
            execl(tgtd.c_str(), tgtd.c_str(), "-f", "-C", control.c_str(), "--iscsi", portal.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        library->daemon_ = child;
        bool up = false;
        for (auto deadline = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < deadline;) {
            int status;
            if (waitpid(child, &status, WNOHANG) == child) {
                // The child has ended and been reaped. Its pid may now be given to another
                // process, so it must not be signalled any more.
                library->daemon_ = -1;
                break;
            }
            std::string ignored;
            // Both ways in must answer: the iSCSI port for the initiators, and the control port
            // that build() uses next.
            if (accepts(library->port_) && library->tgtadm({"--op", "show", "--mode", "sys"}, ignored)) {
                up = true;
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
        if (up) {
            if (!library->build(whyNot)) return nullptr;
            return library;
        }
        whyNot = "tgtd did not start: " + lastLines(log);
        // Ends a daemon that runs but did not answer within 5 s, so that the next attempt starts
        // with none. It does nothing when the child has already been reaped.
        library->stop();
    }
    return nullptr;
}

// The first argument must be the program's full path. On failure, error gets the exit status and
// the end of the log; on success it is left alone.
bool VirtualTapeLibrary::run(std::initializer_list<std::string> args, std::string& error) const
{
    std::vector<std::string> argv(args);
    std::string log = directory_ + "/commands.log";
    int status = runProgram(argv, log);
    if (status == 0) return true;
    error = argv[0] + " failed (" + std::to_string(status) + "): " + lastLines(log);
    return false;
}

bool VirtualTapeLibrary::tgtadm(std::initializer_list<std::string> args, std::string& error) const
{
    // The -C option picks the daemon by its control port, so the command reaches this one and not
    // another tgtd on the machine.
    std::vector<std::string> argv = {findProgram("tgtadm"), "-C", std::to_string(control_), "--lld", "iscsi"};
    argv.insert(argv.end(), args);
    std::string log = directory_ + "/commands.log";
    int status = runProgram(argv, log);
    if (status == 0) return true;
    error = "tgtadm failed (" + std::to_string(status) + "): " + lastLines(log);
    return false;
}

// The order counts: the target comes before its logical units, and the drives come before the
// changer elements that refer to them by LUN. Initiators are admitted last, when all is in place.
// The first command that fails ends the build and leaves its message in error.
bool VirtualTapeLibrary::build(std::string& error)
{
    const std::string tgtimg = findProgram("tgtimg");
    // The image file is named after its barcode. The changer is later told only the directory, as
    // media_home, and the barcodes, so the two names must agree.
    auto tape = [&](const std::string& barcode) {
        return run({tgtimg, "--op", "new", "--device-type", "tape", "--barcode", barcode, "--size", "1", "--type",
                    "data", "--file", directory_ + "/" + barcode},
                   error);
    };
    for (int i = 0; i < layout_.tapes; ++i)
        if (!tape(tapeBarcode(i))) return false;
    // The drives are made on a tape of their own, and set empty; the
    // changer gives them the slot's tape when it moves one in.
    const std::string changer = std::to_string(layout_.drives + 1);
    const std::string lu = "logicalunit";
    if (!tgtadm({"--op", "new", "--mode", "target", "--tid", "1", "-T", target_}, error)) return false;
    for (int i = 0; i < layout_.drives; ++i) {
        std::string placeholder = "DRIVE" + std::to_string(i + 1);
        std::string lun = std::to_string(i + 1);
        if (!tape(placeholder) ||
            !tgtadm({"--mode", lu, "--op", "new", "--tid", "1", "--lun", lun, "-b", directory_ + "/" + placeholder,
                     "--device-type=tape"},
                    error) ||
            !tgtadm({"--mode", lu, "--op", "update", "--tid", "1", "--lun", lun, "--params", "online=0"}, error))
            return false;
    }
    std::string smc = directory_ + "/smc";
    if (FILE* file = std::fopen(smc.c_str(), "w")) {
        std::vector<char> zeros(1024, 0);
        std::fwrite(zeros.data(), 1, zeros.size(), file);
        std::fclose(file);
    }
    // Each call sets one group of the changer's parameters. The element types used are 1 for the
    // picker, 2 for slots, 3 for ports and 4 for drives.
    auto params = [&](const std::string& text) {
        return tgtadm({"--mode", lu, "--op", "update", "--tid", "1", "--lun", changer, "--params", text}, error);
    };
    if (!tgtadm({"--mode", lu, "--op", "new", "--tid", "1", "--lun", changer, "-b", smc, "--device-type=changer"},
                error) ||
        !params("media_home=" + directory_) ||
        !params("element_type=4,start_address=1,quantity=" + std::to_string(layout_.drives)))
        return false;
    // Ties each drive's element address to the LUN that serves it, so that a move to the address
    // reaches that drive. The first drive has address 1 and LUN 1, the second 2 and 2.
    for (int i = 0; i < layout_.drives; ++i)
        if (!params("element_type=4,address=" + std::to_string(driveAddress(i)) +
                    ",tid=1,lun=" + std::to_string(i + 1)))
            return false;
    // With the default layout the picker is 3, the port 4 and the slots 5 to 12, so the ranges
    // follow one another without overlap.
    if (!params("element_type=1,start_address=" + std::to_string(transportAddress()) + ",quantity=1") ||
        !params("element_type=3,start_address=" + std::to_string(portAddress(0)) +
                ",quantity=" + std::to_string(layout_.ports)) ||
        !params("element_type=2,start_address=" + std::to_string(slotAddress(0)) +
                ",quantity=" + std::to_string(layout_.slots)))
        return false;
    // Fills the slots from the first one on: with 6 tapes, addresses 5 to 10. The layout must not
    // have more tapes than slots.
    for (int i = 0; i < layout_.tapes; ++i)
        if (!params("element_type=2,address=" + std::to_string(slotAddress(i)) + ",barcode=" + tapeBarcode(i) +
                    ",sides=1"))
            return false;
    // The loopback portal is the test's own: any initiator on it may log in.
    return tgtadm({"--op", "bind", "--mode", "target", "--tid", "1", "-I", "ALL"}, error);
}

bool VirtualTapeLibrary::resetChanger(std::string& error)
{
    // Logs in under an initiator name of its own, so that the reset comes from a session apart
    // from those of the library under test.
    iscsi_context* context = iscsi_create_context("iqn.2026-12.org.ravidevi.test:resetter");
    if (!context) {
        error = "no iSCSI context";
        return false;
    }
    bool done = false;
    if (iscsi_url* url = iscsi_parse_full_url(context, changerUrl().c_str())) {
        iscsi_set_targetname(context, url->target);
        iscsi_set_session_type(context, ISCSI_SESSION_NORMAL);
        iscsi_set_timeout(context, 5);
        if (iscsi_full_connect_sync(context, url->portal, url->lun) == 0) {
            done = iscsi_task_mgmt_lun_reset_sync(context, url->lun) == 0;
            iscsi_logout_sync(context);
        }
        iscsi_destroy_url(url);
    }
    // The message belongs to the context, so it is copied before the context is destroyed.
    if (!done) error = iscsi_get_error(context);
    iscsi_destroy_context(context);
    return done;
}

bool VirtualTapeLibrary::dropSessions(std::string& error)
{
    std::string listing = directory_ + "/sessions.txt";
    // runProgram appends, so a listing left by an earlier call would bring back sessions that are
    // already gone.
    std::filesystem::remove(listing);
    int status = runProgram({findProgram("tgtadm"), "-C", std::to_string(control_), "--lld", "iscsi", "--op", "show",
                             "--mode", "conn", "--tid", "1"},
                            listing);
    if (status != 0) {
        error = "tgtadm failed to list the sessions: " + lastLines(listing);
        return false;
    }
    // "Session: 3" heads each session's connections.
    std::string text = readFile(listing);
    for (std::size_t at = text.find("Session: "); at != std::string::npos; at = text.find("Session: ", at + 1)) {
        // The mark is 9 characters long, so at + 9 is the first digit, and atoi stops at the first
        // character that is not one.
        std::string sid = std::to_string(std::atoi(text.c_str() + at + 9));
        if (!tgtadm({"--op", "delete", "--mode", "conn", "--tid", "1", "--sid", sid, "--cid", "0"}, error))
            return false;
    }
    return true;
}

void VirtualTapeLibrary::freeze()
{
    // The check matters: pid -1 would send the signal to every process the caller may signal, and
    // the caller is root.
    if (daemon_ > 0) ::kill(daemon_, SIGSTOP);
}

void VirtualTapeLibrary::thaw()
{
    if (daemon_ > 0) ::kill(daemon_, SIGCONT);
}

void VirtualTapeLibrary::kill()
{
    if (daemon_ <= 0) return;
    ::kill(daemon_, SIGKILL);
    ::kill(daemon_, SIGCONT);
    // Reaps the child, so that no zombie is left and the pid can be forgotten.
    waitpid(daemon_, nullptr, 0);
    daemon_ = -1;
}

void VirtualTapeLibrary::stop()
{
    if (daemon_ > 0) {
        // tgtd does not end on a signal while it serves targets: they go
        // first, then the daemon is told to end; one that does not is
        // killed.
        std::string ignored;
        // The results of both commands are ignored, because the wait and the kill below deal with
        // a daemon that did not obey.
        tgtadm({"--op", "delete", "--mode", "target", "--tid", "1", "--force"}, ignored);
        tgtadm({"--op", "delete", "--mode", "system"}, ignored);
        for (auto deadline = std::chrono::steady_clock::now() + 3s; std::chrono::steady_clock::now() < deadline;) {
            int status;
            if (waitpid(daemon_, &status, WNOHANG) == daemon_) {
                daemon_ = -1;
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
        // Returns at once when the loop above has already reaped the daemon.
        kill();
    }
}

VirtualTapeLibrary::~VirtualTapeLibrary()
{
    // The daemon goes first, since it works on files in the directory. The removal reports to an
    // error code, because a destructor must not throw.
    stop();
    std::error_code ignored;
    if (!directory_.empty()) std::filesystem::remove_all(directory_, ignored);
}

} // namespace rsmsim::physical::testing
