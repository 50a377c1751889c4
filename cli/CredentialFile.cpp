/*
 * Keeps one JSON object on disk, with a record of device credentials under each service URL. load
 * reads one record, and save reads the whole object, replaces one record and writes everything
 * back through a temporary file. Both go through readAll, so a missing file looks like one without
 * records.
 */
#include "CredentialFile.h"

#include <json/json.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace trivane::cli {

namespace {

// Returns an object in all cases: a file that is missing, does not parse or holds something else
// gives an empty one. The callers index the result by name, which needs an object.
Json::Value readAll(const std::filesystem::path& file) {
    std::ifstream in(file);
    Json::Value root;
    if (!in)
        return Json::Value(Json::objectValue);
    Json::CharReaderBuilder builder;
    std::string errors;
    if (!Json::parseFromStream(builder, in, &root, &errors) || !root.isObject())
        return Json::Value(Json::objectValue);
    return root;
}

// Reads errno when called, so it must come before other calls that could change it.
std::runtime_error failure(const std::string& what, const std::filesystem::path& file) {
    return std::runtime_error(what + " " + file.string() + ": " + std::strerror(errno));
}

} // namespace

std::filesystem::path credentialFileBeside(const std::filesystem::path& configFile) {
    return configFile.parent_path() / "device.json";
}

DeviceCredentials CredentialFile::load(const std::string& serviceUrl) const {
    const Json::Value root = readAll(file_);
    // Because root is const, looking up an unknown URL gives a null value instead of adding a
    // member.
    const Json::Value& entry = root[serviceUrl];
    if (!entry.isObject() || !entry["device_id"].isString() || !entry["device_password"].isString())
        return {};
    // The user fields are optional: a missing one is null and becomes "".
    return {entry["device_id"].asString(), entry["device_password"].asString(), entry["user_id"].asString(),
            entry["user_token"].asString()};
}

void CredentialFile::save(const std::string& serviceUrl, const DeviceCredentials& credentials) const {
    // A bare file name has no parent path, so the current folder is used.
    const std::filesystem::path folder = file_.parent_path().empty() ? "." : file_.parent_path();
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        std::filesystem::create_directories(folder, error);
        if (error)
            throw std::runtime_error("cannot create the folder " + folder.string() + ": " + error.message());
        ::chmod(folder.c_str(), 0700);
    }
    Json::Value root = readAll(file_);
    Json::Value entry(Json::objectValue);
    entry["device_id"] = credentials.deviceId;
    entry["device_password"] = credentials.devicePassword;
    // The record is built anew, so saving without a user drops an earlier user id and token.
    if (!credentials.userId.empty() && !credentials.userToken.empty()) {
        entry["user_id"] = credentials.userId;
        entry["user_token"] = credentials.userToken;
    }
    root[serviceUrl] = entry;
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "  ";
    const std::string text = Json::writeString(writer, root) + "\n";

    // Placed in the target's folder because rename cannot cross file systems.
    std::string temporary = (folder / ".device.json.XXXXXX").string();
    const int fd = ::mkstemp(temporary.data()); // created with mode 0600
    if (fd < 0)
        throw failure("cannot write", temporary);
    // A short write counts as a failure. fsync comes before the rename, so the final name does not
    // point to data still unwritten.
    const bool written =
        ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    // close may change errno, so the write's value is put aside.
    const int savedErrno = errno;
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), file_.c_str()) != 0) {
        // If the write went well, the rename failed and errno is already its own.
        errno = written ? errno : savedErrno;
        const std::runtime_error error = failure("cannot write", file_);
        ::unlink(temporary.c_str());
        throw error;
    }
}

} // namespace trivane::cli
