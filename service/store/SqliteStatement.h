// A prepared SQLite statement and the JSON column helpers the record files share.
#pragma once

#include <json/value.h>
#include <sqlite3.h>
#include <stdexcept>
#include <string>

namespace trivane::service {

// Opens (or creates) the service's database for use from any thread, waiting up to 5 s on a lock.
inline sqlite3* openDatabase(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        std::string error = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw std::runtime_error("cannot open database " + path + ": " + error);
    }
    sqlite3_busy_timeout(db, 5000);
    return db;
}

// One prepared statement; binds by position from 1.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("SQL prepare: ") + sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int i, const std::string& v) {
        sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bind(int i, int64_t v) {
        sqlite3_bind_int64(stmt_, i, v);
        return *this;
    }
    // True while a row is available.
    bool step() {
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        if (rc == SQLITE_CONSTRAINT)
            throw std::logic_error("constraint");
        throw std::runtime_error(std::string("SQL step: ") + sqlite3_errmsg(db_));
    }
    std::string text(int i) {
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
        return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, i))) : std::string();
    }
    int64_t integer(int i) { return sqlite3_column_int64(stmt_, i); }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// Compact JSON text of a column value.
std::string toJsonText(const Json::Value& v);
// A column's JSON text; an empty array when it does not parse.
Json::Value fromJsonText(const std::string& text);

} // namespace trivane::service
