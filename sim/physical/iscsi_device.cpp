/*
 * Runs SCSI commands against an iSCSI target by turning libiscsi's asynchronous calls into
 * blocking ones. execute takes the mutex, calls connect when there is no context, then once; both
 * queue a request that points at a Completion on their own stack and let serve drive the socket
 * until the callback fills it in or the deadline passes. drop destroys the context, and a null
 * context_ is what makes the next execute log in again. connect, once and drop take no lock
 * themselves and rely on their caller holding the mutex.
 */
#include "iscsi_device.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <poll.h>
#include <pthread.h>

extern "C" {
#include <iscsi/iscsi.h>
#include <iscsi/scsi-lowlevel.h>
}

namespace rsmsim::physical::scsi {

namespace {

using Clock = std::chrono::steady_clock;

// A write on a connection the target reset raises SIGPIPE, which would end
// the whole process: while libiscsi runs, this thread holds the signal
// blocked, and one that arrived is taken off before it is unblocked.
class SigpipeHeld {
  public:
    // The mask belongs to the calling thread, so the object must be destroyed on the thread that
    // made it.
    SigpipeHeld()
    {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, &previous_);
        // Objects nest: connect holds one while drop creates another. The inner one finds the
        // signal blocked already and leaves all clean-up to the outer one.
        wasBlocked_ = sigismember(&previous_, SIGPIPE) == 1;
    }
    ~SigpipeHeld()
    {
        // The signal was blocked before this object existed, so a pending one is left to whoever
        // blocked it.
        if (wasBlocked_) return;
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE) == 1) {
            // A zero time-out takes the pending signal without waiting; the loop repeats only when
            // another signal interrupted the call.
            timespec none{0, 0};
            while (sigtimedwait(&pipe, nullptr, &none) == -1 && errno == EINTR) {
            }
        }
        // This must come after the pending signal was taken: restoring the mask first would
        // deliver it at once.
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    // A copy would restore the mask a second time, possibly while the original still needs the
    // signal blocked.
    SigpipeHeld(const SigpipeHeld&) = delete;
    SigpipeHeld& operator=(const SigpipeHeld&) = delete;

  private:
    sigset_t previous_;
    bool wasBlocked_ = false;
};

// What a callback of libiscsi reports; it lives in the frame that waits
// for it, which outlives the context it was queued on.
struct Completion {
    bool done = false;
    int status = 0;
    void* data = nullptr;
};

// libiscsi calls this from inside iscsi_service or iscsi_destroy_context, on the thread that made
// that call, so the fields need no lock. A command cancelled by drop arrives here too.
void complete(iscsi_context*, int status, void* commandData, void* privateData)
{
    auto* completion = static_cast<Completion*>(privateData);
    completion->done = true;
    completion->status = status;
    completion->data = commandData;
}

enum class Wait { done, timedOut, failed };

// Serves the context until the completion is done or the deadline passes.
Wait serve(iscsi_context* context, Completion& completion, Clock::time_point deadline)
{
    while (!completion.done) {
        // The cast cuts to whole milliseconds, so less than one millisecond left already counts as
        // timed out.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return Wait::timedOut;
        pollfd fd{iscsi_get_fd(context), static_cast<short>(iscsi_which_events(context)), 0};
        // Waits are cut into slices of at most 100 ms: with 250 ms left the polls last up to 100,
        // 100 and 50 ms. This way libiscsi is served regularly even when the socket stays silent.
        int slice = static_cast<int>(left < 100 ? left : 100);
        // When libiscsi waits for no event, poll gets no descriptor and merely sleeps for the
        // slice.
        int ready = poll(&fd, fd.events != 0 ? 1 : 0, slice);
        if (ready < 0 && errno != EINTR) return Wait::failed;
        // An interrupted or expired poll still serves the context, with no events. If the
        // completion arrived in the same call that reported an error, its own status decides the
        // outcome.
        if (iscsi_service(context, ready > 0 ? fd.revents : 0) < 0) return completion.done ? Wait::done : Wait::failed;
    }
    return Wait::done;
}

CommandResult failure(CommandResult::Outcome outcome, std::string error)
{
    CommandResult result;
    result.outcome = outcome;
    result.error = std::move(error);
    return result;
}

} // namespace

IscsiDevice::IscsiDevice(std::string url, Options options) : url_(std::move(url)), options_(std::move(options)) {}

IscsiDevice::~IscsiDevice()
{
    std::lock_guard lock(mutex_);
    drop();
}

// Only parses the URL and contacts no target; the short-lived context is there because the parser
// needs one. error is written only when the result is false.
bool IscsiDevice::checkUrl(const std::string& url, std::string& error)
{
    iscsi_context* context = iscsi_create_context("iqn.2026-12.org.ravidevi:check");
    if (!context) {
        error = "no iSCSI context";
        return false;
    }
    iscsi_url* parsed = iscsi_parse_full_url(context, url.c_str());
    // libiscsi's own message repeats the URL, password and all.
    if (!parsed)
        error = "not an iSCSI URL (iscsi://[user%password@]host[:port]/target/lun): " + displayUrl(url);
    else
        iscsi_destroy_url(parsed);
    iscsi_destroy_context(context);
    return parsed != nullptr;
}

std::string IscsiDevice::displayUrl(const std::string& url)
{
    const std::string scheme = "iscsi://";
    if (url.compare(0, scheme.size(), scheme) != 0) return url;
    std::size_t at = url.find('@', scheme.size());
    std::size_t slash = url.find('/', scheme.size());
    if (at == std::string::npos || (slash != std::string::npos && at > slash)) return url;
    return scheme + url.substr(at + 1);
}

bool IscsiDevice::connected() const
{
    // execute holds the same mutex for a whole command, so this call waits until a running one has
    // ended.
    std::lock_guard lock(mutex_);
    return context_ != nullptr;
}

void IscsiDevice::disconnect()
{
    std::lock_guard lock(mutex_);
    drop();
}

void IscsiDevice::drop()
{
    // Dropping twice does nothing the second time, so error paths and the destructor need not
    // check first.
    if (!context_) return;
    SigpipeHeld held;
    // Commands still queued are cancelled through their callbacks, whose
    // completions are in frames that are still waiting.
    iscsi_destroy_context(context_);
    context_ = nullptr;
}

// Leaves context_ either logged in or null: each failure after the context exists goes through
// drop. The caller holds the mutex.
CommandResult IscsiDevice::connect()
{
    using Outcome = CommandResult::Outcome;
    SigpipeHeld held;
    context_ = iscsi_create_context(options_.initiatorName.c_str());
    if (!context_) return failure(Outcome::unreachable, "no iSCSI context");
    iscsi_url* url = iscsi_parse_full_url(context_, url_.c_str());
    if (!url) {
        drop();
        return failure(Outcome::unreachable, "not an iSCSI URL: " + displayUrl(url_));
    }
    // once addresses its commands to this unit, so it is kept after the parsed URL is destroyed.
    lun_ = url->lun;
    // The session settings from here on have to be in place before the asynchronous connect
    // starts, because the login uses them.
    iscsi_set_targetname(context_, url->target);
    iscsi_set_session_type(context_, ISCSI_SESSION_NORMAL);
    iscsi_set_header_digest(context_, ISCSI_HEADER_DIGEST_NONE_CRC32C);
    if (url->user[0] != '\0') iscsi_set_initiator_username_pwd(context_, url->user, url->passwd);
    // A lost connection fails the command in flight instead of being
    // retried inside libiscsi without end; the next command connects anew.
    iscsi_set_noautoreconnect(context_, 1);
    iscsi_set_reconnect_max_retries(context_, 0);

    Completion completion;
    int started = iscsi_full_connect_async(context_, url->portal, url->lun, complete, &completion);
    iscsi_destroy_url(url);
    if (started != 0) {
        std::string error = iscsi_get_error(context_);
        drop();
        return failure(Outcome::unreachable, "cannot connect to " + displayUrl(url_) + ": " + error);
    }
    Wait wait = serve(context_, completion, Clock::now() + options_.timeout);
    if (wait == Wait::done && completion.status == SCSI_STATUS_GOOD) {
        CommandResult ok;
        ok.outcome = Outcome::completed;
        return ok;
    }
    // The message belongs to the context, so it is copied before drop destroys it.
    std::string error = iscsi_get_error(context_);
    drop();
    if (wait == Wait::timedOut) return failure(Outcome::timedOut, "no login to " + displayUrl(url_) + " in time");
    return failure(Outcome::unreachable, "cannot connect to " + displayUrl(url_) + ": " + error);
}

CommandResult IscsiDevice::execute(const Cdb& cdb, Direction direction, std::span<const std::uint8_t> dataOut,
                                   std::uint32_t dataInLength, Repeatable repeatable)
{
    // Held across connecting, sending and waiting, so commands from several threads run one after
    // another.
    std::lock_guard lock(mutex_);
    bool fresh = false;
    for (;;) {
        if (!context_) {
            CommandResult connection = connect();
            if (connection.outcome != CommandResult::Outcome::completed) return connection;
            fresh = true;
        }
        CommandResult result = once(cdb, direction, dataOut, dataInLength);
        // A connection found lost by this command was lost before it (the
        // target restarted between two commands); a command that may be
        // repeated is sent once more on a new one.
        if (result.outcome == CommandResult::Outcome::unreachable && !fresh && repeatable == Repeatable::yes) {
            fresh = true;
            continue;
        }
        return result;
    }
}

CommandResult IscsiDevice::once(const Cdb& cdb, Direction direction, std::span<const std::uint8_t> dataOut,
                                std::uint32_t dataInLength)
{
    using Outcome = CommandResult::Outcome;
    SigpipeHeld held;
    int transfer = direction == Direction::in    ? SCSI_XFER_READ
                   : direction == Direction::out ? SCSI_XFER_WRITE
                                                 : SCSI_XFER_NONE;
    int expected = direction == Direction::in    ? static_cast<int>(dataInLength)
                   : direction == Direction::out ? static_cast<int>(dataOut.size())
                                                 : 0;
    // scsi_create_task wants a writable pointer, while cdb is const.
    Cdb copy = cdb;
    scsi_task* task = scsi_create_task(copy.length, copy.bytes.data(), transfer, expected);
    if (!task) return failure(Outcome::unreachable, "no memory for an iSCSI task");
    // Refers to the caller's bytes without copying them; they must stay alive until this method
    // returns.
    iscsi_data out{dataOut.size(), const_cast<unsigned char*>(dataOut.data())};
    Completion completion;
    if (iscsi_scsi_command_async(context_, lun_, task, complete, direction == Direction::out ? &out : nullptr,
                                 &completion) != 0) {
        std::string error = iscsi_get_error(context_);
        drop();
        scsi_free_scsi_task(task);
        return failure(Outcome::unreachable, error);
    }
    Wait wait = serve(context_, completion, Clock::now() + options_.timeout);
    if (wait != Wait::done) {
        std::string error = wait == Wait::timedOut ? "no answer in time" : iscsi_get_error(context_);
        // The task is still queued: destroying the context cancels it,
        // and only then is it ours to free.
        drop();
        scsi_free_scsi_task(task);
        return failure(wait == Wait::timedOut ? Outcome::timedOut : Outcome::unreachable, error);
    }
    CommandResult result;
    switch (completion.status) {
    case SCSI_STATUS_TIMEOUT:
        result = failure(Outcome::timedOut, "no answer in time");
        drop();
        break;
    case SCSI_STATUS_CANCELLED:
    case SCSI_STATUS_ERROR:
        // The text is taken from the context before drop, and the task is freed only after the
        // switch, once nothing queued refers to it.
        result = failure(Outcome::unreachable, iscsi_get_error(context_));
        drop();
        break;
    default:
        // Completed means that the target answered, not that the command succeeded: a CHECK
        // CONDITION also ends here, with its status and sense bytes for the caller to judge.
        result.outcome = Outcome::completed;
        result.status = static_cast<std::uint8_t>(task->status);
        if (task->status == SCSI_STATUS_CHECK_CONDITION) {
            // The sense data as the target sent it: a two-byte length, then
            // the sense bytes.
            const unsigned char* data = task->datain.data;
            std::size_t size = task->datain.size > 0 ? static_cast<std::size_t>(task->datain.size) : 0;
            if (data && size >= 2) {
                std::size_t length = static_cast<std::size_t>(data[0] << 8 | data[1]);
                // The announced length is cut to what arrived: 18 announced in a 12-byte buffer
                // yields 10 sense bytes.
                if (length > size - 2) length = size - 2;
                result.sense.assign(data + 2, data + 2 + length);
            }
        } else if (direction == Direction::in && task->datain.data && task->datain.size > 0) {
            std::size_t size = static_cast<std::size_t>(task->datain.size);
            // The caller never gets more than the length it asked for.
            if (size > dataInLength) size = dataInLength;
            result.data.assign(task->datain.data, task->datain.data + size);
        }
        break;
    }
    // The sense and data bytes were copied into result above, because the task owns its buffers.
    scsi_free_scsi_task(task);
    return result;
}

} // namespace rsmsim::physical::scsi
