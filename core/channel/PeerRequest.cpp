#include "channel/PeerRequest.h"

#include "channel/ByteRange.h"
#include "task/Hooks.h"
#include "task/LogFormat.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace Moravel {

namespace {
constexpr size_t blockSize = 0x8000;

struct RequestState {
    std::shared_ptr<PassiveEntry> entry;
    // A GET is answered on the handler's second call: libmicrohttpd closes the connection
    // after an answer queued with the headers alone, and the peer's next file would need a
    // new one.
    bool getDeferred = false;
    bool answered = false;
    bool complete = false; // the answer queued is the successful one
};

MHD_Result answer(MHD_Connection* connection, unsigned status, const char* body = "",
                  const std::string& contentRange = {}) {
    MHD_Response* response =
        MHD_create_response_from_buffer(std::strlen(body), const_cast<char*>(body), MHD_RESPMEM_PERSISTENT);
    if (!response)
        return MHD_NO;
    if (!contentRange.empty())
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_RANGE, contentRange.c_str());
    const MHD_Result result = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return result;
}

const char* header(MHD_Connection* connection, const char* name) {
    return MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
}

MHD_Result refuseRange(MHD_Connection* connection, uint64_t total) {
    return answer(connection, MHD_HTTP_RANGE_NOT_SATISFIABLE, "", "bytes */" + std::to_string(total));
}

// Produces the body of a GET from the entry's source, block by block.
ssize_t readBlock(void* cls, uint64_t pos, char* buffer, size_t max) {
    PassiveEntry& entry = **static_cast<std::shared_ptr<PassiveEntry>*>(cls);
    std::lock_guard lock(entry.access);
    if (entry.released || entry.stopped)
        return MHD_CONTENT_READER_END_WITH_ERROR;
    const uint64_t at = entry.startOffset + pos;
    const uint64_t total = entry.total;
    if (at >= total)
        return MHD_CONTENT_READER_END_OF_STREAM;
    const auto room = static_cast<unsigned>(std::min<uint64_t>(total - at, std::min(max, blockSize)));
    const unsigned filled = entry.source(buffer, at, room);
    // The length is promised in the headers: a source that runs dry or reports
    // more than it was given room for ends the answer with an error.
    if (filled == 0 || filled > room)
        return MHD_CONTENT_READER_END_WITH_ERROR;
    entry.position = at + filled;
    if (entry.progress)
        entry.progress(at + filled, total);
    return static_cast<ssize_t>(filled);
}

void releaseReader(void* cls) {
    delete static_cast<std::shared_ptr<PassiveEntry>*>(cls);
}

MHD_Result serveGet(MHD_Connection* connection, RequestState& state) {
    PassiveEntry& entry = *state.entry;
    const uint64_t total = entry.total;
    uint64_t start = entry.startOffset;
    if (const char* value = header(connection, MHD_HTTP_HEADER_RANGE)) {
        const auto range = parseRange(value);
        if (!range || range->start > total)
            return refuseRange(connection, total);
        start = range->start;
    }
    if (start > total)
        return refuseRange(connection, total);
    entry.startOffset = start;
    entry.position = start;

    auto* owner = new std::shared_ptr<PassiveEntry>(state.entry);
    MHD_Response* response =
        MHD_create_response_from_callback(total - start, blockSize, readBlock, owner, releaseReader);
    if (!response) {
        delete owner;
        return MHD_NO;
    }
    unsigned status = MHD_HTTP_OK;
    if (entry.stopped) {
        status = MHD_HTTP_PARTIAL_CONTENT; // its reader fails at once
    } else if (start != 0) {
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_RANGE,
                                formatContentRange(start, total).c_str());
        status = MHD_HTTP_PARTIAL_CONTENT;
    }
    state.answered = true;
    state.complete = !entry.stopped;
    const MHD_Result result = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return result;
}

// Checks the headers of a PUT before any of its body is accepted.
MHD_Result beginPut(MHD_Connection* connection, RequestState& state) {
    PassiveEntry& entry = *state.entry;
    const char* lengthText = header(connection, MHD_HTTP_HEADER_CONTENT_LENGTH);
    if (!lengthText) {
        state.answered = true;
        return answer(connection, MHD_HTTP_LENGTH_REQUIRED);
    }
    const auto length = parseDecimal(lengthText);
    uint64_t start = entry.startOffset;
    bool valid = length.has_value();
    if (const char* rangeText = header(connection, MHD_HTTP_HEADER_CONTENT_RANGE)) {
        const auto range = parseContentRange(rangeText);
        valid = valid && range.has_value();
        if (valid) {
            start = range->start;
            logFormat("requestPut start: %1%\n", start);
            // The body must fit in the size the range itself declares.
            if (range->total && (*range->total < start || *range->total - start < *length))
                valid = false;
        }
    }
    if (valid && *length > std::numeric_limits<uint64_t>::max() - start)
        valid = false;
    if (!valid) {
        state.answered = true;
        return answer(connection, MHD_HTTP_BAD_REQUEST);
    }
    // Bytes from past what is here would leave a hole of zeros in the file and
    // still end as a complete receive: both sides must agree on the offset first.
    if (start > entry.startOffset) {
        state.answered = true;
        return answer(connection, MHD_HTTP_RANGE_NOT_SATISFIABLE);
    }
    // Content-Length comes from the peer: a body past the announced size is refused
    // before any of it is stored.
    if (start > entry.limit || *length > entry.limit - start) {
        state.answered = true;
        return answer(connection, MHD_HTTP_CONTENT_TOO_LARGE);
    }
    entry.startOffset = start;
    entry.position = start;
    entry.total = start + *length;
    return MHD_YES;
}

MHD_Result continuePut(MHD_Connection* connection, RequestState& state, const char* data, size_t* size) {
    PassiveEntry& entry = *state.entry;
    if (state.answered) { // the refusal is on its way; the rest of the body is dropped
        *size = 0;
        return MHD_YES;
    }
    if (*size == 0) {
        state.answered = true;
        state.complete = entry.position == entry.total;
        return answer(connection, MHD_HTTP_OK, " ");
    }
    if (entry.stopped) {
        *size = 0;
        state.answered = true;
        return answer(connection, MHD_HTTP_OK, " ");
    }
    std::lock_guard lock(entry.access);
    const uint64_t position = entry.position;
    const uint64_t total = entry.total;
    // Never past the declared size, and a sink must store the whole chunk.
    if (entry.released || *size > total - position)
        return MHD_NO;
    const auto length = static_cast<unsigned>(*size);
    if (entry.sink(data, position, length) != length)
        return MHD_NO;
    entry.position = position + length;
    if (entry.progress)
        entry.progress(position + length, total);
    *size = 0;
    return MHD_YES;
}
} // namespace

MHD_Result answerPeerRequest(void* cls, MHD_Connection* connection, const char* url, const char* method,
                             const char*, const char* uploadData, size_t* uploadDataSize,
                             void** requestState) {
    auto* state = static_cast<RequestState*>(*requestState);
    if (state) {
        if (state->getDeferred) {
            if (*uploadDataSize != 0) { // a GET has no body to take
                *uploadDataSize = 0;
                return MHD_YES;
            }
            state->getDeferred = false;
            return serveGet(connection, *state);
        }
        if (!state->entry) { // already answered 404
            *uploadDataSize = 0;
            return MHD_YES;
        }
        return continuePut(connection, *state, uploadData, uploadDataSize);
    }
    state = new RequestState;
    *requestState = state;
    state->entry = reinterpret_cast<EntryLookup>(cls)(url);
    if (!state->entry)
        return answer(connection, MHD_HTTP_NOT_FOUND);
    // A request for a waiting path: the peer may now pause as long as a transfer needs.
    MHD_set_connection_option(connection, MHD_CONNECTION_OPTION_TIMEOUT, servingTimeoutSeconds);

    const bool get = std::strcmp(method, MHD_HTTP_METHOD_GET) == 0;
    const bool put = std::strcmp(method, MHD_HTTP_METHOD_PUT) == 0;
    if (get && state->entry->direction == PassiveEntry::Direction::Send) {
        state->getDeferred = true;
        return MHD_YES;
    }
    if (put && state->entry->direction == PassiveEntry::Direction::Receive)
        return beginPut(connection, *state);
    return MHD_NO; // closed without an answer
}

void finishPeerRequest(void*, MHD_Connection*, void** requestState, MHD_RequestTerminationCode code) {
    auto* state = static_cast<RequestState*>(*requestState);
    if (!state)
        return;
    if (state->entry)
        state->entry->finish(code == MHD_REQUEST_TERMINATED_COMPLETED_OK && state->complete);
    delete state;
    *requestState = nullptr;
}

} // namespace Moravel
