// One JSON object per line and event: key, files, progress, refused, unreadable, end.
#include "TerminalText.h"
#include "TransferOutput.h"

#include <json/json.h>

namespace trivane::cli {

namespace {

// Each reporting method fills an object made by named() and hands it to emit(), which writes it at
// once; waiting() writes nothing.
class JsonOutput : public TransferOutput {
public:
    // Empty indentation makes jsoncpp put the whole object on one line, which the
    // one-line-per-event format depends on. The stream is borrowed and is not closed here.
    explicit JsonOutput(std::FILE* out) : out_(out) {
        writer_["indentation"] = "";
        writer_["emitUTF8"] = false; // plain ASCII: no raw control characters reach a terminal
    }

    void key(const std::wstring& key, const std::string& link, int64_t expires) override {
        Json::Value event = named("key");
        event["key"] = toUtf8(key);
        // The expiry is written only together with a link, so a reader must treat both members as
        // optional.
        if (!link.empty()) {
            event["link"] = link;
            event["expires"] = Json::Int64(expires);
        }
        emit(event);
    }

    void waiting() override {}

    void fileList(const TransferProgress& progress) override {
        Json::Value event = named("files");
        // Made an array from the start, so an empty list comes out as [] and not as null.
        Json::Value list(Json::arrayValue);
        for (const auto& file : progress.files()) {
            Json::Value entry;
            entry["name"] = toUtf8(file.name);
            entry["size"] = Json::UInt64(file.size);
            list.append(entry);
        }
        event["files"] = list;
        event["total"] = Json::UInt64(progress.totalSize());
        emit(event);
    }

    void progress(const TransferProgress& progress, const std::string& mode, Clock::time_point now) override {
        // With no current record there is no name or size to report, so the call writes nothing.
        const FileSnapshot* current = progress.current();
        if (!current)
            return;
        Json::Value event = named("progress");
        event["mode"] = mode;
        event["name"] = toUtf8(current->name);
        event["file_done"] = Json::UInt64(current->sent);
        event["file_size"] = Json::UInt64(current->size);
        event["done"] = Json::UInt64(progress.totalDone());
        event["total"] = Json::UInt64(progress.totalSize());
        event["moved"] = Json::UInt64(progress.moved());
        // The cast drops the fraction: a rate of 1536.7 is written as 1536.
        event["rate"] = Json::UInt64(static_cast<uint64_t>(progress.rate(now)));
        emit(event);
    }

    // A finished file is reported as one more progress line, taken from state.current() and not
    // from the snapshot. The parameter is called state because the name progress would hide the
    // method called here.
    void fileComplete(const FileSnapshot&, const TransferProgress& state, const std::string& mode,
                      Clock::time_point now) override {
        progress(state, mode, now);
    }

    void refused(const std::wstring& name, bool hidden) override {
        Json::Value event = named("refused");
        event["name"] = toUtf8(name);
        event["reason"] = hidden ? "hidden" : "unsafe";
        emit(event);
    }

    void unreadable(const std::wstring& path) override {
        Json::Value event = named("unreadable");
        event["path"] = toUtf8(path);
        emit(event);
    }

    void finished(Outcome outcome, const std::string& message, const TransferProgress& progress,
                  Clock::time_point) override {
        // Indexed by the numeric value of the outcome, so the order must match the enum: 0 gives
        // success, 1 cancelled, 2 failed.
        static const char* results[] = {"success", "cancelled", "failed"};
        Json::Value event = named("end");
        event["result"] = results[static_cast<int>(outcome)];
        if (!message.empty())
            event["message"] = message;
        // Here files is a count, while in the files event it is a list.
        event["files"] = Json::UInt64(progress.files().size());
        event["done"] = Json::UInt64(progress.totalDone());
        event["total"] = Json::UInt64(progress.totalSize());
        event["moved"] = Json::UInt64(progress.moved());
        emit(event);
    }

private:
    static Json::Value named(const char* event) {
        Json::Value value(Json::objectValue);
        value["event"] = event;
        return value;
    }

    void emit(const Json::Value& event) {
        const std::string line = Json::writeString(writer_, event) + "\n";
        std::fwrite(line.data(), 1, line.size(), out_);
        // Without the flush, a program reading through a pipe would see events only when the
        // buffer fills.
        std::fflush(out_);
    }

    std::FILE* out_;
    Json::StreamWriterBuilder writer_;
};

} // namespace

std::unique_ptr<TransferOutput> makeJsonOutput(std::FILE* out) {
    return std::make_unique<JsonOutput>(out);
}

} // namespace trivane::cli
