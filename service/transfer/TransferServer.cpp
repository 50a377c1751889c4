#include "transfer/TransferServer.h"

#include "common/Json.h"
#include "common/Log.h"
#include "parse/FileLists.h"
#include "parse/Secrets.h"
#include "parse/StateRequests.h"
#include "transfer/StateAnswers.h"

#include <algorithm>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <vector>

namespace trivane::service {

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSender = 0, kReceiver = 1;
constexpr auto kQuietSessionLimit = std::chrono::hours(24);
constexpr auto kStoredPoll = std::chrono::milliseconds(250);

Json::Value stateOnly(const std::string& state) {
    Json::Value v;
    v["state"] = state;
    return v;
}

Response answeredLater(std::shared_ptr<LaterAnswer> answer) {
    Response response;
    response.later = std::move(answer);
    return response;
}

std::string hostPort(const std::string& host, int port) {
    bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

} // namespace

struct TransferServer::Report {
    std::string deviceId;
    std::string state;
    NetworkView net;
    FileReport files; // as reported; none when absent
};

// What a state request gets at once: its answer, a later one, or the stored upload it concerns.
struct TransferServer::Admission {
    Admission(Response r) : response(std::move(r)) {}
    Admission(KeyRecord record, Report r) : stored(std::move(record)), report(std::move(r)) {}

    Response response;
    std::optional<KeyRecord> stored;
    Report report;
};

// A state request waiting for its peer's. Its own pending wait (the deadline timer, or a look
// posted to the waiting connection) keeps it; the session only points at it, to hand it the answer.
struct TransferServer::Waiter : LaterAnswer, std::enable_shared_from_this<Waiter> {
    explicit Waiter(TransferServer& server) : server(server) {}
    void whenReady(std::shared_ptr<ClientWatch> client, asio::any_io_executor executor, Done done) override;
    // Has the waiting connection look again; under the server's lock, from any thread.
    void wake();
    // On the waiting connection's executor.
    void check();

    TransferServer& server;
    std::optional<std::string> answer; // JSON text
    // Set once the connection waits; the executor under the server's lock.
    std::optional<asio::any_io_executor> executor;
    std::optional<asio::steady_timer> deadlineTimer;
    std::shared_ptr<ClientWatch> client;
    Done done;
    std::shared_ptr<Session> session;
    int side = 0;
    Clock::time_point deadline;
    bool waitingForReceiver = false;
    bool sentBack = false; // the node is stopping
};

struct TransferServer::Session {
    std::string key;
    int64_t expires = 0;
    std::string device[2];
    std::unique_ptr<Report> pending[2]; // on the heap: most sessions wait with one side pending
    std::weak_ptr<Waiter> waiting[2];
    FileList files; // the key's list, with the sender's times once it has reported them
    int round = 0;
    std::string ended;
    Clock::time_point lastActivity = Clock::now();
    std::vector<std::string> relayStreams;

    // `text`: the answer's JSON text.
    void answer(int side, std::string text) {
        if (auto w = waiting[side].lock()) {
            w->answer = std::move(text);
            w->wake();
        }
        waiting[side].reset();
        pending[side].reset();
    }
};

void TransferServer::end(Session& session, const std::string& state) {
    session.ended = state;
    session.lastActivity = Clock::now();
    session.answer(kSender, stateAnswerText(state));
    session.answer(kReceiver, stateAnswerText(state));
    for (const auto& id : session.relayStreams)
        relay_.close(id);
    session.relayStreams.clear();
}

std::array<std::string, 2> TransferServer::decide(Session& session) {
    const Report& sender = *session.pending[kSender];
    const Report& receiver = *session.pending[kReceiver];
    const FileList& files = session.files;
    for (const auto& id : session.relayStreams)
        relay_.close(id);
    session.relayStreams.clear();

    if (session.round > 0 && allHeld(receiver.files, files)) {
        session.ended = "complete";
        context_.store->deleteKey(session.key); // a direct key serves one transfer
        logLine("transfer complete after " + std::to_string(session.round) + " pass(es)");
        return {stateAnswerText("complete"), stateAnswerText("complete")};
    }
    Route route = chooseRoute(context_.config, sender.net, receiver.net);
    // Both sides get the same list: its text is written once, entry by entry.
    // An entry is its name and about 150 bytes besides (members, numbers and a URL).
    size_t expected = 2;
    for (const ListedFile& file : files)
        expected += file.name.size() + 160;
    ListText list(expected);
    Json::Value f;
    for (size_t i = 0; i < files.size(); ++i) {
        const ListedFile& file = files[i];
        f = Json::Value(Json::objectValue);
        f["name"] = file.name;
        f["size"] = Json::UInt64(file.size);
        if (file.hasTime)
            f["time"] = Json::Int64(file.time);
        // "sent" only for what the receiver reported holding: a file it never
        // reported (an empty one in particular) must still be transferred.
        if (const auto has = receiverHas(receiver.files, files, i))
            f["sent"] = Json::UInt64(*has);
        if (route.kind == Route::Relay) {
            std::string id = relay_.open(file.size);
            f["url"] = "https://{SERVER_IP}/relay/" + id;
            session.relayStreams.push_back(std::move(id));
        } else {
            f["url"] = "http://" + hostPort(route.host, route.port) + "/t/" + randomHex(128);
        }
        list.add(f);
    }
    static const char* names[] = {"receiver passive", "sender passive", "relay"};
    logLine("transfer pass " + std::to_string(session.round) + ": " + names[route.kind] + ", " +
            std::to_string(files.size()) + " file(s)");
    ++session.round;
    const std::string listText = list.finish();
    return {transferAnswerText(listText, route.kind == Route::SenderPassive, session.device[kReceiver]),
            transferAnswerText(listText, route.kind == Route::ReceiverPassive, session.device[kSender])};
}

asio::awaitable<Response> TransferServer::handle(const Request& request, bool sending) {
    if (context_.draining)
        co_return retryElsewhereReply();
    Admission admission = admit(request, sending);
    if (admission.stored)
        co_return co_await handleStored(*admission.stored, admission.report, sending);
    co_return std::move(admission.response);
}

bool TransferServer::tooManyHeld(const Session& asking, int side, const std::string& device,
                                 const std::string& address) const {
    int byDevice = 0, byAddress = 0;
    for (const auto& [key, session] : sessions_) {
        for (int s : {kSender, kReceiver}) {
            // The request this one replaces does not count.
            if (!session->pending[s] || session->waiting[s].expired() ||
                (session.get() == &asking && s == side))
                continue;
            byDevice += session->device[s] == device;
            byAddress += session->pending[s]->net.requestAddress == address;
        }
    }
    return byDevice >= context_.config.heldRequestsPerDevice ||
           byAddress >= context_.config.heldRequestsPerAddress;
}

TransferServer::Admission TransferServer::admit(const Request& request, bool sending) {
    auto device = basicDeviceId(context_, request);
    if (!device)
        return {errorReply(401, "unauthorized")};
    std::optional<StateRequest> asked;
    // The parsed body goes at once: as a JSON tree a long list costs many times its compact form.
    if (auto body = parseJsonObject(request.body, kMaxListJsonValues))
        asked = readStateRequest(*body);
    if (!asked)
        return {errorReply(400, "invalid_state_request")};
    const std::string key = asked->key;
    if (!sending && context_.guesses.blocked(*device, request.remoteAddress))
        return {errorReply(429, "too_many_wrong_keys")};

    Report report;
    report.deviceId = *device;
    report.state = asked->state;
    report.files = std::move(asked->files);
    report.net = std::move(asked->net);
    report.net.requestAddress = request.remoteAddress;

    const int side = sending ? kSender : kReceiver;
    std::shared_ptr<Session> session;
    std::shared_ptr<Waiter> me;
    std::optional<KeyRecord> stored;
    std::optional<std::string> immediate; // the answer's JSON text
    {
        std::lock_guard g(lock_);
        auto it = sessions_.find(key);
        if (it != sessions_.end() && it->second->device[side] == *device) {
            session = it->second;
        } else {
            auto record = context_.store->findKey(key, unixNow());
            // Another node holds this key's session: unknown here, and no guess either.
            const bool elsewhere = record && !context_.holds(*record);
            if (elsewhere)
                record.reset();
            auto deviceRequest = record ? context_.store->findDeviceRequest(key) : std::nullopt;
            // The key of a request between two devices is received by the device it names.
            if (!record || (sending && record->ownerDevice != *device) ||
                (!sending && deviceRequest && deviceRequest->receiver != *device)) {
                if (!sending && !elsewhere)
                    context_.guesses.recordMiss(*device, request.remoteAddress);
                immediate = stateAnswerText("wrong_key");
            } else if (record->async) {
                stored = record;
            } else if (it != sessions_.end()) {
                session = it->second;
                if (!session->device[side].empty() || session->ended == "complete")
                    immediate = stateAnswerText("wrong_key"); // a direct key pairs one receiver
                else if (!session->ended.empty())
                    immediate =
                        stateAnswerText(session->ended); // the other side gave up before this one came
                else
                    session->device[side] = *device;
            } else {
                session = std::make_shared<Session>();
                session->key = record->key;
                session->expires = record->expires;
                session->files = keyFileList(record->files);
                session->device[kSender] = record->ownerDevice;
                session->device[side] = *device;
                sessions_[key] = session;
            }
        }
        if (session && !immediate) {
            session->lastActivity = Clock::now();
            if (!session->ended.empty()) {
                immediate = stateAnswerText(session->ended);
            } else if (report.state == "cancel" || report.state == "fail") {
                end(*session, report.state);
                immediate = stateAnswerText(report.state);
            } else {
                if (sending) {
                    // Only the key's own list, with the sender's current sizes and times: a
                    // request cannot make the session hold more than the key was created with.
                    if (auto files = senderFiles(report.files, session->files))
                        session->files = std::move(*files);
                } else {
                    // Entries past the key's list name no file of it; they are not kept.
                    trimToKeyList(report.files, session->files.size());
                }
                if (!session->pending[1 - side] &&
                    tooManyHeld(*session, side, *device, request.remoteAddress))
                    return {errorReply(429, "too_many_held_requests")};
                // A repeated request from the same side replaces one still waiting.
                session->answer(side, stateAnswerText("fail"));
                session->pending[side] = std::make_unique<Report>(std::move(report));
                if (sending)
                    session->pending[side]->files.reset(); // the session holds the sender's list
                if (session->pending[1 - side]) {
                    auto answers = decide(*session);
                    session->answer(1 - side, std::move(answers[1 - side]));
                    session->pending[side].reset();
                    immediate = std::move(answers[side]);
                } else {
                    me = std::make_shared<Waiter>(*this);
                    me->session = session;
                    me->side = side;
                    session->waiting[side] = me;
                    me->waitingForReceiver = sending && session->round == 0;
                    auto left = std::chrono::seconds(std::max<int64_t>(0, session->expires - unixNow()));
                    me->deadline =
                        Clock::now() + (me->waitingForReceiver ? left : context_.config.heldRequestTimeout);
                }
            }
        }
    }
    if (immediate)
        return {jsonResponse(200, *immediate)};
    if (stored)
        return {std::move(*stored), std::move(report)};
    return {answeredLater(std::move(me))};
}

void TransferServer::Waiter::whenReady(std::shared_ptr<ClientWatch> watch, asio::any_io_executor on,
                                       Done finish) {
    client = std::move(watch);
    done = std::move(finish);
    deadlineTimer.emplace(on);
    {
        std::lock_guard g(server.lock_);
        executor = on;
    }
    client->onClose([weak = weak_from_this(), on] {
        asio::post(on, [weak] {
            if (auto self = weak.lock())
                self->check();
        });
    });
    // The answer may have come before the wait began.
    asio::post(on, [self = shared_from_this()] { self->check(); });
}

void TransferServer::Waiter::wake() {
    if (executor)
        asio::post(*executor, [self = shared_from_this()] { self->check(); });
}

void TransferServer::Waiter::check() {
    if (!done)
        return; // answered already
    if (auto reply = server.settle(*this, client->gone())) {
        deadlineTimer->cancel();
        auto finish = std::move(done);
        done = nullptr;
        finish(std::move(*reply));
        return;
    }
    deadlineTimer->expires_at(deadline);
    deadlineTimer->async_wait([self = shared_from_this()](boost::system::error_code ec) {
        if (ec != asio::error::operation_aborted)
            self->check();
    });
}

std::optional<Response> TransferServer::settle(Waiter& waiter, bool clientGone) {
    std::lock_guard g(lock_);
    Session& session = *waiter.session;
    const int side = waiter.side;
    if (waiter.answer)
        return jsonResponse(200, *waiter.answer);
    if (waiter.sentBack)
        return retryElsewhereReply();
    if (clientGone) {
        // The device left: its request stops waiting and the other side is not paired with it.
        if (session.waiting[side].lock().get() == &waiter) {
            session.waiting[side].reset();
            session.pending[side].reset();
        }
        if (auto it = sessions_.find(session.key); it != sessions_.end() && it->second == waiter.session &&
                                                   session.round == 0 && session.device[kReceiver].empty())
            sessions_.erase(it);
        return errorReply(499, "client_gone");
    }
    if (Clock::now() < waiter.deadline)
        return std::nullopt;
    if (waiter.waitingForReceiver) {
        // Nobody asked for the key while it lived.
        session.answer(side, stateAnswerText("no_request"));
        if (session.round == 0 && session.device[kReceiver].empty())
            sessions_.erase(session.key);
        return jsonReply(stateOnly("no_request"));
    }
    logLine("transfer: peer did not come back in time");
    end(session, "fail");
    return jsonReply(stateOnly("fail"));
}

asio::awaitable<Response> TransferServer::handleStored(const KeyRecord& original, const Report& report,
                                                       bool sending) {
    KeyRecord record = original;
    const std::string roundKey = std::string(sending ? "S|" : "R|") + record.key + "|" + report.deviceId;
    if (report.state == "cancel" || report.state == "fail") {
        std::lock_guard g(lock_);
        storedRounds_.erase(roundKey);
        co_return jsonReply(stateOnly(report.state));
    }
    int round;
    {
        std::lock_guard g(lock_);
        round = storedRounds_[roundKey]++;
    }
    Json::Value files = record.files;
    if (sending) {
        // Keep the sender's modification times for the receivers.
        if (auto reported = senderFiles(report.files); reported && reported->size() == files.size()) {
            for (Json::ArrayIndex i = 0; i < files.size(); ++i)
                files[i]["time"] = Json::Int64((*reported)[i].time);
            context_.store->setKeyFiles(record.key, files);
        }
        if (round > 0 && storage_.allStored(record)) {
            context_.store->setUploadComplete(record.key, true);
            std::lock_guard g(lock_);
            storedRounds_.erase(roundKey);
            co_return jsonReply(stateOnly("complete"));
        }
    } else {
        // A receiver that comes while the upload still runs waits for it.
        auto deadline = Clock::now() + context_.config.heldRequestTimeout;
        asio::steady_timer timer(co_await asio::this_coro::executor);
        while (!storage_.allStored(record)) {
            if (Clock::now() >= deadline || !context_.store->findKey(record.key, unixNow()))
                co_return jsonReply(stateOnly("fail"));
            timer.expires_after(kStoredPoll);
            co_await timer.async_wait(asio::use_awaitable);
        }
        if (round > 0 && allHeld(report.files, keyFileList(files))) {
            std::lock_guard g(lock_);
            storedRounds_.erase(roundKey);
            co_return jsonReply(stateOnly("complete"));
        }
    }
    Json::Value list(Json::arrayValue);
    for (Json::ArrayIndex i = 0; i < files.size(); ++i) {
        Json::Value f = files[i];
        if (!f.isMember("time"))
            f["time"] = 0;
        if (sending) {
            if (const uint64_t stored = storage_.storedSize(record, i); stored > 0)
                f["sent"] = Json::UInt64(std::min(stored, f["size"].asUInt64()));
            f["url"] = "https://{SERVER_IP}/store/" + record.uploadToken + "/" + std::to_string(i);
        } else {
            if (const auto has = receiverHas(report.files, i, f["name"].asString(), f["size"].asUInt64()))
                f["sent"] = Json::UInt64(*has);
            f["url"] = "https://{SERVER_IP}/files/" + record.downloadToken + "/" + std::to_string(i);
        }
        list.append(f);
    }
    Json::Value answer;
    answer["state"] = "transfer";
    answer["passive"] = false;
    answer["peer_device_id"] = sending ? "" : record.ownerDevice;
    answer["file"] = list;
    co_return jsonReply(answer);
}

void TransferServer::keyRemoved(const KeyRecord& record) {
    storage_.remove(record);
    std::lock_guard g(lock_);
    auto it = sessions_.find(record.key);
    if (it != sessions_.end()) {
        if (it->second->ended.empty())
            end(*it->second, "cancel");
        sessions_.erase(it);
    }
    for (auto r = storedRounds_.begin(); r != storedRounds_.end();)
        r = r->first.find("|" + record.key + "|") == 1 ? storedRounds_.erase(r) : std::next(r);
}

void TransferServer::keyFilesReplaced(const KeyRecord& record) {
    keyRemoved(record);
}

void TransferServer::keyExpired(const KeyRecord& record) {
    storage_.remove(record);
    std::lock_guard g(lock_);
    auto it = sessions_.find(record.key);
    // A transfer under way goes on; a sender still waiting for its receiver is told nobody came.
    if (it != sessions_.end() && it->second->round == 0 && it->second->ended.empty()) {
        end(*it->second, "no_request");
    }
    for (auto r = storedRounds_.begin(); r != storedRounds_.end();)
        r = r->first.find("|" + record.key + "|") == 1 ? storedRounds_.erase(r) : std::next(r);
}

bool TransferServer::keyInUse(const std::string& key) {
    std::lock_guard g(lock_);
    return sessions_.count(key) > 0;
}

int TransferServer::drain() {
    std::lock_guard g(lock_);
    int sentBack = 0;
    for (auto& [key, session] : sessions_) {
        for (auto& waiting : session->waiting) {
            if (auto w = waiting.lock()) {
                w->sentBack = true;
                w->wake();
                ++sentBack;
            }
        }
    }
    return sentBack;
}

void TransferServer::purge() {
    std::lock_guard g(lock_);
    auto now = Clock::now();
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        Session& s = *it->second;
        const bool idle = s.waiting[kSender].expired() && s.waiting[kReceiver].expired();
        const auto quietFor = now - s.lastActivity;
        const bool over = !s.ended.empty() && quietFor > context_.config.heldRequestTimeout;
        // A pass through the relay shows itself there: it is over once all its streams are closed,
        // and never began while all are open with no end attached. A pass between the devices
        // shows nothing, so a session whose last pass was direct is kept much longer.
        size_t open = 0;
        bool anyAttached = false;
        for (const auto& id : s.relayStreams) {
            if (auto attached = relay_.attached(id)) {
                ++open;
                anyAttached = anyAttached || *attached;
            }
        }
        const bool relayPassIdle =
            !s.relayStreams.empty() && (open == 0 || (open == s.relayStreams.size() && !anyAttached));
        const bool abandoned = s.ended.empty() && quietFor > context_.config.heldRequestTimeout &&
                               (relayPassIdle || s.round == 0);
        const bool quiet = quietFor > kQuietSessionLimit;
        if (idle && (over || abandoned || quiet)) {
            if (s.ended.empty())
                end(s, "fail");
            it = sessions_.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace trivane::service
