// A request from its frame to its answer.  Each connection's thread reads
// its own requests; running them against the model is one thread's work at
// a time, and committing them another's (commits.h).
//
// A request is queued; the thread that finds no one running requests runs
// every request queued by then, one after the other under serve, with no
// hand-over between them, and then those queued meanwhile, for a few
// rounds; then it hands its role to the first request queued, if any.
// Each request it ran that waits for a commit is handed to the commit
// queue, whose thread wakes it once its change is on disk; the others are
// woken at once.  When one of them started a batch while the committing
// thread slept, the runner writes that batch itself after handing its role
// on.  A request is woken once, either with its answer or to run the next
// requests.
//
//   the frame    the id of a request that may be sent again
//   running      one request under serve, its changes and kept answer
//   the queue    the requests queued, run and answered in turns
#include "service/daemon.h"

#include <algorithm>
#include <ctime>
#include <new>
#include <optional>
#include <stdexcept>

namespace rsmsim::service {

using namespace wire;

struct Shared::Queued {
    Connection* connection = nullptr;
    Proc proc{};
    Reader reader;
    std::optional<store::KeptAnswer> once;
    Answer answer;
    std::uint64_t ticket = 0; // the commit its answer waits for; 0: none
    bool runs = false;        // woken to run the requests queued
    bool claimed = false;     // its change started a batch that its runner is to write
    Queued* next = nullptr;
    Wakeup woken;
    CommitWait commit; // its wait for that commit, when it is not the runner's

    explicit Queued(const std::string& request) : reader(request) {}
};

namespace {

Answer failed(const std::string& why) { return errorAnswer("the world's database failed: " + why); }

// ---- running -------------------------------------------------------------------------

// Under serve.
void run(Shared& shared, Shared::Queued& request)
{
    std::optional<store::KeptAnswer>& once = request.once;
    // A database that went wrong answers nothing any more: what a request
    // read would be the model's word, and what it changed would be lost.
    if (!shared.broken.empty() || !shared.commits.failure().empty()) {
        databaseWhole(shared);
        request.answer = failed(shared.broken);
        return;
    }
    bool sentAgain = false;
    if (once) {
        auto kept = shared.answers.byClient.find(once->client);
        if (kept != shared.answers.byClient.end() && kept->second.sequence == once->sequence) {
            // Answered from the record, once the change it answers is on disk.
            request.answer = Answer{kept->second.answer, false};
            sentAgain = true;
        }
    }
    if (!sentAgain) {
        try {
            if (request.proc == Proc::Hello)
                request.answer = errorAnswer("the handshake comes once, first");
            else
                request.answer = serveProcedure(shared, *request.connection, request.proc, request.reader);
        } catch (const std::invalid_argument& refused) {
            Writer w;
            w(Status::Refused, std::string(refused.what()));
            request.answer = Answer{w.bytes(), false};
        } catch (const std::bad_alloc&) {
            // Refused for want of memory; what the request had done is
            // committed like any other change, so that the disk follows the model.
            request.answer = errorAnswer("the service is out of memory");
        }
    }
    if (sentAgain || !once || request.answer.hangUp)
        once.reset();
    else {
        once->answer = request.answer.bytes;
        once->at = static_cast<long long>(std::time(nullptr));
    }
    bool changed = false;
    try {
        request.ticket = shared.commits.gather(once ? &*once : nullptr, &changed, &request.claimed);
    } catch (const std::bad_alloc&) {
        shared.broken = "cannot write the world: out of memory";
        shared.log.line("database error: " + shared.broken + "; no request is served from now on");
        request.answer = failed(shared.broken);
        request.ticket = 0;
        return;
    }
    if (changed && once) {
        long long at = once->at;
        shared.answers.byClient[once->client] = KeptAnswers::Kept{once->sequence, once->answer, at};
        // As the database does, the answers of clients that did not come back go now and then.
        if (++shared.answers.recorded % 1024 == 0)
            std::erase_if(shared.answers.byClient,
                          [at](const auto& entry) { return entry.second.at < at - store::kKeepAnswersSeconds; });
    }
    // An answer that waits for no commit is checked against the file here;
    // the others are, by the commit that stores them.
    if (request.ticket == 0 && !databaseWhole(shared)) request.answer = failed(shared.broken);
}

// ---- the queue -----------------------------------------------------------------------

// Hands the running of requests to the first one queued, or leaves it to
// the next that comes.
void handOn(Shared& shared)
{
    Shared::Queued* next = nullptr;
    {
        std::lock_guard<std::mutex> hold(shared.requests.lock);
        next = shared.requests.first;
        if (next) {
            shared.requests.first = next->next;
            if (!shared.requests.first) shared.requests.last = nullptr;
            next->next = nullptr;
            next->runs = true;
        } else {
            shared.requests.running = false;
        }
    }
    if (next) next->woken.set();
}

// The requests queued by now, in order, after first (when given); the
// queue is left empty.
Shared::Queued* takeQueued(Shared& shared, Shared::Queued* first)
{
    std::lock_guard<std::mutex> hold(shared.requests.lock);
    Shared::Queued* taken = shared.requests.first;
    shared.requests.first = shared.requests.last = nullptr;
    if (!first) return taken;
    first->next = taken;
    return first;
}

// Runs a list of requests under serve, one after the other.
void runAll(Shared& shared, Shared::Queued* list)
{
    std::lock_guard<std::mutex> hold(shared.serve);
    for (Shared::Queued* request = list; request; request = request->next) {
        try {
            run(shared, *request);
        } catch (const std::bad_alloc&) {
            // No memory even for its answer: an empty one, after which
            // its connection ends.  What it changed goes with the next.
            request->answer = Answer{std::string(), true};
            request->ticket = 0;
        }
    }
}

// Runs self and the requests queued, for a few rounds, and hands each
// that it ran, but self, on: woken now, or by the commit it waits for.
// Self's ticket is left for the caller to wait for.  True when one of
// them claimed its batch: the caller is then to write it.
bool runQueued(Shared& shared, Shared::Queued& self)
{
    bool claimed = false;
    // Rounds after the first while requests keep coming: enough to keep
    // a burst together, few enough that self's own client is not kept
    // waiting by the others'.
    constexpr int kRounds = 4;
    for (int round = 0; round < kRounds; ++round) {
        Shared::Queued* list = takeQueued(shared, round == 0 ? &self : nullptr);
        if (!list) break;
        runAll(shared, list);
        // (A request's next is read before it is woken: its thread may
        // then leave at once, and the record with it.)
        for (Shared::Queued* request = list; request;) {
            Shared::Queued* next = request->next;
            claimed = claimed || request->claimed;
            if (request != &self) {
                if (request->ticket == 0) {
                    request->woken.set();
                } else {
                    request->commit.ticket = request->ticket;
                    request->commit.woken = &request->woken;
                    shared.commits.enlist(request->commit);
                }
            }
            request = next;
        }
    }
    handOn(shared);
    return claimed;
}

// A request whose batch did not reach the disk: the model is ahead of the
// disk now, and this answer is an error, as is every later one until the
// service has ended.
void commitFailed(Shared& shared, Shared::Queued& request, const std::string& why)
{
    std::lock_guard<std::mutex> hold(shared.serve);
    databaseWhole(shared);
    request.answer = failed(shared.broken.empty() ? why : shared.broken);
}

} // namespace

Answer handleRequest(Shared& shared, Connection& connection, const std::string& request)
{
    Shared::Queued queued(request);
    queued.connection = &connection;
    Reader& reader = queued.reader;
    if (!reader(queued.proc)) return errorAnswer("a request names its procedure first");
    // A request with an id: the client may send it again when its
    // connection breaks, and gets the answer it missed instead of a second
    // change.
    std::string inner;
    if (queued.proc == Proc::Once) {
        auto& once = queued.once.emplace();
        if (!reader(once.client, once.sequence) || once.client.size() != kClientIdBytes)
            return errorAnswer("a request with an id names its client and its sequence number first");
        inner = reader.rest();
        reader = Reader(inner);
        if (!reader(queued.proc) || queued.proc == Proc::Once)
            return errorAnswer("a request with an id wraps one request");
    }
    bool runs = false;
    {
        std::lock_guard<std::mutex> hold(shared.requests.lock);
        if (!shared.requests.running) {
            shared.requests.running = true;
            runs = true;
        } else {
            (shared.requests.last ? shared.requests.last->next : shared.requests.first) = &queued;
            shared.requests.last = &queued;
        }
    }
    if (!runs) {
        queued.woken.wait();
        passWakesOn(queued.commit);
        runs = queued.runs;
        if (!runs) {
            // Answered: at once, or by its commit.
            if (queued.commit.ticket != 0 && !queued.commit.failed.empty())
                commitFailed(shared, queued, queued.commit.failed);
            return std::move(queued.answer);
        }
    }
    bool claimed = runQueued(shared, queued);
    std::string why;
    bool stored = claimed ? shared.commits.writeClaimed(queued.ticket, why)
                          : queued.ticket == 0 || shared.commits.await(queued.ticket, why);
    if (!stored) commitFailed(shared, queued, why);
    return std::move(queued.answer);
}

} // namespace rsmsim::service
