// The server side of a TLS connection over a Beast TCP stream, built to stream bulk data.
//
// OpenSSL works on buffers this stream owns: ciphertext comes off the socket in reads of up to
// 256 KiB, and every record in them is decrypted in one operation; a write is encrypted whole and
// leaves in one socket write. A relayed gigabyte then costs a few thousand system calls and
// completions rather than one of each per 16 KiB record.
//
// One operation at a time: a read and a write must not overlap (the HTTP exchange never does).
#pragma once

// Boost 1.74's coroutine support needs <utility> first under GCC 12.
#include <utility>

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/compose.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/system/error_code.hpp>
#include <cstddef>
#include <limits>
#include <vector>

struct ssl_st;
struct ssl_ctx_st;

namespace trivane::service {

namespace asio = boost::asio;

class TlsStream {
public:
    using next_layer_type = boost::beast::tcp_stream;
    using executor_type = next_layer_type::executor_type;

    TlsStream(asio::ip::tcp::socket socket, ssl_ctx_st* context);
    ~TlsStream();
    TlsStream(const TlsStream&) = delete;
    TlsStream& operator=(const TlsStream&) = delete;

    executor_type get_executor() { return next_.get_executor(); }
    next_layer_type& next_layer() { return next_; }

    // Throws boost::system::system_error when the client does not complete a handshake.
    asio::awaitable<void> handshake();
    // Sends close_notify and drains the socket until the client closes or the time-out strikes.
    asio::awaitable<void> shutdown();
    // Lets go of the stream's buffers while the connection waits with nothing in them: thousands
    // of held requests would otherwise each keep a record's worth or more.
    void releaseIdleBuffers();

    template <class MutableBuffers, class Token>
    auto async_read_some(const MutableBuffers& buffers, Token&& token) {
        return asio::async_compose<Token, void(boost::system::error_code, size_t)>(
            ReadOp<MutableBuffers>{*this, buffers}, token, next_);
    }

    template <class ConstBuffers, class Token>
    auto async_write_some(const ConstBuffers& buffers, Token&& token) {
        return asio::async_compose<Token, void(boost::system::error_code, size_t)>(
            WriteOp<ConstBuffers>{*this, buffers}, token, next_);
    }

private:
    struct Decrypted {
        size_t bytes = 0;
        boost::system::error_code error; // eof after the client's close_notify
    };
    // Plaintext from the ciphertext already received, into one buffer; stops when it runs out.
    Decrypted decrypt(asio::mutable_buffer into);
    // Encrypts up to a write's worth of `data` into the outgoing ciphertext; returns the bytes taken.
    size_t encrypt(asio::const_buffer data, boost::system::error_code& error);
    asio::mutable_buffer inputSpace();
    void received(size_t bytes) {
        inEnd_ += bytes;
        lastReadFilled_ = bytes == requested_;
    }

    template <class Buffers> Decrypted decryptInto(const Buffers& buffers) {
        Decrypted total;
        for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers); ++it) {
            asio::mutable_buffer into(*it);
            if (into.size() == 0)
                continue;
            Decrypted part = decrypt(into);
            total.bytes += part.bytes;
            total.error = part.error;
            if (part.bytes < into.size())
                break;
        }
        if (total.bytes > 0 && total.error == asio::error::eof)
            total.error = {}; // the end is reported by the next read
        return total;
    }

    template <class Buffers> size_t encryptFrom(const Buffers& buffers, boost::system::error_code& error) {
        // Small pieces (a response head and its first bytes) go out as one record.
        if (asio::buffer_size(buffers) <= kGatherLimit) {
            gathered_.resize(asio::buffer_size(buffers));
            asio::buffer_copy(asio::buffer(gathered_), buffers);
            return encrypt(asio::buffer(gathered_), error);
        }
        size_t taken = 0;
        for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers); ++it) {
            asio::const_buffer piece(*it);
            if (piece.size() == 0)
                continue;
            size_t n = encrypt(piece, error);
            taken += n;
            if (error || n < piece.size() || out_.size() >= kWriteLimit)
                break;
        }
        return taken;
    }

    template <class Buffers> struct ReadOp {
        TlsStream& stream;
        Buffers buffers;
        enum { starting, reading, flushing, finishing } state = starting;
        Decrypted result{};

        template <class Self> void operator()(Self& self, boost::system::error_code ec = {}, size_t n = 0) {
            switch (state) {
            case starting:
                if (asio::buffer_size(buffers) == 0)
                    return finishSoon(self);
                break;
            case reading:
                if (ec)
                    return self.complete(ec == asio::error::eof ? truncated() : ec, 0);
                stream.received(n);
                break;
            case flushing:
                stream.out_.clear();
                if (ec)
                    return self.complete(ec, 0);
                if (result.bytes > 0 || result.error)
                    return self.complete(result.error, result.bytes);
                return readSocket(self);
            case finishing:
                return self.complete(result.error, result.bytes);
            }
            const bool initiating = state == starting;
            result = stream.decryptInto(buffers);
            if (!stream.out_.empty()) {
                // Decrypting can answer the client (a key update): that goes out first.
                state = flushing;
                return asio::async_write(stream.next_, asio::buffer(stream.out_), wholeBuffer,
                                         std::move(self));
            }
            if (result.bytes == 0 && !result.error)
                return readSocket(self);
            if (initiating)
                return finishSoon(self);
            self.complete(result.error, result.bytes);
        }

        template <class Self> void readSocket(Self& self) {
            state = reading;
            stream.next_.async_read_some(stream.inputSpace(), std::move(self));
        }

        // A completion must not run inside the call that started the operation.
        template <class Self> void finishSoon(Self& self) {
            state = finishing;
            asio::post(stream.get_executor(), std::move(self));
        }
    };

    template <class Buffers> struct WriteOp {
        TlsStream& stream;
        Buffers buffers;
        enum { starting, flushing, finishing } state = starting;
        size_t taken = 0;
        boost::system::error_code error{};

        template <class Self> void operator()(Self& self, boost::system::error_code ec = {}, size_t = 0) {
            switch (state) {
            case starting:
                taken = asio::buffer_size(buffers) == 0 ? 0 : stream.encryptFrom(buffers, error);
                if (error || taken == 0) {
                    stream.out_.clear();
                    state = finishing;
                    return asio::post(stream.get_executor(), std::move(self));
                }
                state = flushing;
                return asio::async_write(stream.next_, asio::buffer(stream.out_), wholeBuffer,
                                         std::move(self));
            case flushing:
                stream.out_.clear();
                return self.complete(ec, ec ? 0 : taken);
            case finishing:
                return self.complete(error, error ? 0 : taken);
            }
        }
    };

    static boost::system::error_code truncated();

    // Asio's own completion conditions hand the socket 64 KiB per call; ciphertext goes out whole.
    static size_t wholeBuffer(const boost::system::error_code& error, size_t) {
        return error ? 0 : std::numeric_limits<size_t>::max();
    }

    static constexpr size_t kGatherLimit = 16 * 1024;
    static constexpr size_t kWriteLimit = 256 * 1024;

    friend struct TlsStreamBio;
    next_layer_type next_;
    ssl_st* ssl_ = nullptr;
    std::vector<char> in_; // received ciphertext in [inBegin_, inEnd_)
    size_t inBegin_ = 0, inEnd_ = 0;
    size_t requested_ = 0;
    bool lastReadFilled_ = false;
    std::vector<char> out_; // ciphertext waiting to be sent
    std::vector<char> gathered_;
};

} // namespace trivane::service
