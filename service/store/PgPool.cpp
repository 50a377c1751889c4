/*
 * Wraps libpq connections, lends them to threads and turns failures into PgError. A caller takes a
 * Lease, runs statements through it, and the lease's destructor puts the connection back and wakes
 * one waiter. Each statement of exec passes through execOnce, which calls ensureOpen first and
 * drops a connection found broken, so a later call starts on a new one. The pool's mutex guards
 * the idle list and the count of unopened slots, and is not held while connecting or running SQL.
 */
#include "store/PgPool.h"

#include <cerrno>
#include <libpq-fe.h>
#include <poll.h>
#include <stdexcept>
#include <utility>

namespace trivane::service {

PgResult::PgResult(pg_result* result) : result_(result) {}
PgResult::~PgResult() {
    if (result_)
        PQclear(result_);
}
// The source is left null so that its destructor does not clear the same result twice.
PgResult::PgResult(PgResult&& other) noexcept : result_(std::exchange(other.result_, nullptr)) {}

int PgResult::rows() const {
    return PQntuples(result_);
}

int64_t PgResult::changed() const {
    // libpq gives an empty string for commands that have no row count, which becomes 0.
    const char* n = PQcmdTuples(result_);
    return n && *n ? std::stoll(n) : 0;
}

std::string PgResult::text(int row, int column) const {
    return std::string(PQgetvalue(result_, row, column),
                       static_cast<size_t>(PQgetlength(result_, row, column)));
}

int64_t PgResult::integer(int row, int column) const {
    return isNull(row, column) ? 0 : std::stoll(PQgetvalue(result_, row, column));
}

// Booleans arrive as t or f; NULL arrives as an empty text and so reads as false.
bool PgResult::flag(int row, int column) const {
    return PQgetvalue(result_, row, column)[0] == 't';
}

bool PgResult::isNull(int row, int column) const {
    return PQgetisnull(result_, row, column) != 0;
}

PgConnection::PgConnection(std::string conninfo) : conninfo_(std::move(conninfo)) {
    ensureOpen();
}

PgConnection::~PgConnection() {
    if (conn_)
        PQfinish(conn_);
}

void PgConnection::ensureOpen() {
    if (conn_ && PQstatus(conn_) == CONNECTION_OK)
        return;
    if (conn_)
        PQfinish(conn_);
    // libpq returns an object even when connecting fails, so it is freed below, after its message
    // has been copied.
    conn_ = PQconnectdb(conninfo_.c_str());
    if (PQstatus(conn_) != CONNECTION_OK) {
        // libpq's message names the host and the reason, never the password.
        std::string error = PQerrorMessage(conn_);
        PQfinish(conn_);
        conn_ = nullptr;
        while (!error.empty() && error.back() == '\n')
            error.pop_back();
        throw PgError("cannot connect to the database: " + error, {});
    }
    // Without this, libpq prints server notices to stderr.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
}

void PgConnection::awaitNotifications(std::chrono::milliseconds timeout,
                                      const std::function<void(const std::string&)>& each) {
    ensureOpen();
    pollfd p{PQsocket(conn_), POLLIN, 0};
    // A timeout or a signal falls through to the loop below, which still delivers notices libpq
    // has already buffered.
    const int ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
    if (ready < 0 && errno != EINTR)
        throw PgError("waiting for notifications failed", {});
    if (ready > 0 && !PQconsumeInput(conn_)) {
        PQfinish(conn_);
        conn_ = nullptr;
        throw PgError("the database connection was lost", {});
    }
    while (PGnotify* n = PQnotifies(conn_)) {
        // The payload is copied and the notice freed before the call, so an exception from `each`
        // leaks nothing.
        std::string payload = n->extra ? n->extra : "";
        PQfreemem(n);
        each(payload);
    }
}

PgResult PgConnection::exec(const std::string& sql, const std::vector<PgParam>& params) {
    // A connection the server dropped while idle (a restart, a fail-over) fails its first statement
    // without running it; outside a transaction that statement is sent once more on a new one.
    const bool wasOpen = conn_ != nullptr;
    try {
        return execOnce(sql, params);
    } catch (const PgError& e) {
        // Inside a transaction a resend would be wrong: the earlier statements were lost with the
        // old session.
        if (!e.state.empty() || !wasOpen || inTransaction_)
            throw;
    }
    return execOnce(sql, params);
}

PgResult PgConnection::execOnce(const std::string& sql, const std::vector<PgParam>& params) {
    ensureOpen();
    std::vector<const char*> values;
    std::vector<int> lengths;
    // The pointers borrow from `params`, which outlives the call; a null pointer sends NULL.
    for (const auto& p : params) {
        values.push_back(p ? p->c_str() : nullptr);
        lengths.push_back(p ? static_cast<int>(p->size()) : 0);
    }
    pg_result* raw = PQexecParams(conn_, sql.c_str(), static_cast<int>(params.size()), nullptr, values.data(),
                                  lengths.data(), nullptr, 0);
    const ExecStatusType status = raw ? PQresultStatus(raw) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return PgResult(raw);
    const char* state = raw ? PQresultErrorField(raw, PG_DIAG_SQLSTATE) : nullptr;
    std::string error = raw ? PQresultErrorMessage(raw) : PQerrorMessage(conn_);
    std::string sqlState = state ? state : "";
    if (raw)
        PQclear(raw);
    while (!error.empty() && error.back() == '\n')
        error.pop_back();
    // A lost connection is opened again on the next statement.
    if (PQstatus(conn_) != CONNECTION_OK) {
        PQfinish(conn_);
        conn_ = nullptr;
    }
    // A server shutting down may send a code such as 57P01; clearing it lets exec recognise a lost
    // connection by the empty state.
    if (!conn_)
        sqlState.clear();
    throw PgError("SQL: " + error, sqlState);
}

void PgConnection::script(const std::string& sql) {
    ensureOpen();
    // PQexec accepts several statements in one text, which PQexecParams does not. The last one
    // must return no rows, or the script counts as failed.
    pg_result* raw = PQexec(conn_, sql.c_str());
    const bool ok = raw && PQresultStatus(raw) == PGRES_COMMAND_OK;
    std::string error = ok ? std::string() : PQerrorMessage(conn_);
    PQclear(raw);
    if (!ok)
        throw PgError("SQL: " + error, {});
}

void PgConnection::rollbackQuietly() {
    // When the connection is gone there is nothing to send: the server rolls back on its own as
    // the session ends.
    inTransaction_ = false;
    if (conn_ && PQstatus(conn_) == CONNECTION_OK)
        PQclear(PQexec(conn_, "ROLLBACK"));
}

} // namespace trivane::service

namespace trivane::service {

PgPool::PgPool(std::string conninfo, int size) : conninfo_(std::move(conninfo)), unopened_(size - 1) {
    if (size < 1)
        throw std::runtime_error("the database pool needs at least one connection");
    idle_.push_back(std::make_unique<PgConnection>(conninfo_));
}

// Leases refer to the pool, so they must all have ended by now.
PgPool::~PgPool() = default;

PgPool::Lease PgPool::take() {
    std::unique_lock g(lock_);
    freed_.wait(g, [&] { return !idle_.empty() || unopened_ > 0; });
    if (!idle_.empty()) {
        auto c = std::move(idle_.back());
        idle_.pop_back();
        return Lease(*this, std::move(c));
    }
    // The slot is claimed before unlocking, so threads connecting at once cannot exceed the size;
    // a failed connect returns it and wakes a waiter.
    --unopened_;
    g.unlock();
    try {
        return Lease(*this, std::make_unique<PgConnection>(conninfo_));
    } catch (...) {
        g.lock();
        ++unopened_;
        freed_.notify_one();
        throw;
    }
}

void PgPool::giveBack(std::unique_ptr<PgConnection> c) {
    std::lock_guard g(lock_);
    idle_.push_back(std::move(c));
    freed_.notify_one();
}

PgResult PgPool::exec(const std::string& sql, const std::vector<PgParam>& params) {
    Lease c = take();
    return c->exec(sql, params);
}

} // namespace trivane::service
