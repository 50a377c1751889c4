// A fixed number of connections to one PostgreSQL database, lent one at a time, with every value
// sent as a bound parameter. A connection the server dropped is opened again on its next use.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

struct pg_conn;
struct pg_result;

namespace trivane::service {

// A value of a statement parameter; nullopt sends SQL NULL.
using PgParam = std::optional<std::string>;

// The rows of one statement; cells are the server's text forms.
class PgResult {
public:
    explicit PgResult(pg_result* result);
    ~PgResult();
    PgResult(PgResult&& other) noexcept;
    PgResult& operator=(PgResult&&) = delete;
    PgResult(const PgResult&) = delete;

    int rows() const;
    // Rows the statement inserted, updated or deleted.
    int64_t changed() const;
    std::string text(int row, int column) const;
    int64_t integer(int row, int column) const;
    bool flag(int row, int column) const;
    bool isNull(int row, int column) const;

private:
    pg_result* result_;
};

// A statement failed; `state` is its SQLSTATE ("23505": a unique value taken), empty when the
// connection itself failed.
class PgError : public std::runtime_error {
public:
    PgError(const std::string& what, std::string state) : std::runtime_error(what), state(std::move(state)) {}
    std::string state;
};

// One connection borrowed from the pool.
class PgConnection {
public:
    explicit PgConnection(std::string conninfo);
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    PgResult exec(const std::string& sql, const std::vector<PgParam>& params = {});
    // Several statements without parameters (a schema step).
    void script(const std::string& sql);
    // Runs `work` between BEGIN and COMMIT; rolls back when it throws.
    template <class F> auto transaction(F&& work) {
        exec("BEGIN");
        inTransaction_ = true;
        try {
            if constexpr (std::is_void_v<decltype(work())>) {
                work();
                exec("COMMIT");
                inTransaction_ = false;
            } else {
                auto result = work();
                exec("COMMIT");
                inTransaction_ = false;
                return result;
            }
        } catch (...) {
            rollbackQuietly();
            throw;
        }
    }
    // Waits up to `timeout` for notifications of channels this connection listens to and hands
    // each one's payload to `each`; throws when the connection is lost.
    void awaitNotifications(std::chrono::milliseconds timeout,
                            const std::function<void(const std::string&)>& each);
    // Connects again when the connection was lost; throws when the server does not answer.
    void ensureOpen();
    pg_conn* raw() { return conn_; }

private:
    PgResult execOnce(const std::string& sql, const std::vector<PgParam>& params);
    void rollbackQuietly();

    std::string conninfo_;
    pg_conn* conn_ = nullptr;
    bool inTransaction_ = false;
};

class PgPool {
public:
    // Opens the first connection at once, so that a wrong address fails at start.
    PgPool(std::string conninfo, int size);
    ~PgPool();

    class Lease {
    public:
        Lease(PgPool& pool, std::unique_ptr<PgConnection> c) : pool_(pool), c_(std::move(c)) {}
        ~Lease() { pool_.giveBack(std::move(c_)); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        PgConnection* operator->() { return c_.get(); }
        PgConnection& operator*() { return *c_; }

    private:
        PgPool& pool_;
        std::unique_ptr<PgConnection> c_;
    };

    // Waits for a free connection.
    Lease take();
    // One statement on any free connection.
    PgResult exec(const std::string& sql, const std::vector<PgParam>& params = {});
    const std::string& conninfo() const { return conninfo_; }

private:
    void giveBack(std::unique_ptr<PgConnection> c);

    std::string conninfo_;
    std::mutex lock_;
    std::condition_variable freed_;
    std::vector<std::unique_ptr<PgConnection>> idle_;
    int unopened_ = 0;
};

} // namespace trivane::service
