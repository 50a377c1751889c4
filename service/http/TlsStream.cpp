/*
 * Runs OpenSSL over memory buffers instead of a socket. Ciphertext goes from the socket into in_,
 * TlsStreamBio feeds it to OpenSSL, and whatever OpenSSL emits piles up in out_ until the caller
 * sends it. Each socket read takes its space from inputSpace() and, except while shutdown()
 * drains, reports its length to received(). An OpenSSL call never waits: when in_ runs dry it asks
 * for more, and the coroutine or operation then reads the socket.
 */
#include "http/TlsStream.h"

#include <algorithm>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstring>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <stdexcept>

namespace trivane::service {

namespace {

// A handshake and a small request fit; a client sending more fills it and gets larger reads.
constexpr size_t kFirstRead = 4 * 1024;
constexpr size_t kLargestRead = 256 * 1024;

// Takes the earliest queued error, then empties the queue so that nothing leaks into a later call;
// an empty queue is reported as a truncated stream.
boost::system::error_code lastSslError() {
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return asio::ssl::error::stream_truncated;
    return {static_cast<int>(code), asio::error::get_ssl_category()};
}

} // namespace

// OpenSSL reads and writes through this BIO, which only ever touches the stream's buffers.
struct TlsStreamBio {
    static TlsStream& streamOf(BIO* bio) { return *static_cast<TlsStream*>(BIO_get_data(bio)); }

    static int read(BIO* bio, char* data, size_t size, size_t* done) {
        TlsStream& s = streamOf(bio);
        BIO_clear_retry_flags(bio);
        const size_t n = std::min(size, s.inEnd_ - s.inBegin_);
        *done = n;
        if (n == 0) {
            // Without the retry flag SSL_get_error() would report a failure instead of
            // SSL_ERROR_WANT_READ, and an empty buffer would end the connection.
            BIO_set_retry_read(bio);
            return 0;
        }
        std::memcpy(data, s.in_.data() + s.inBegin_, n);
        s.inBegin_ += n;
        return 1;
    }

    static int write(BIO* bio, const char* data, size_t size, size_t* done) {
        TlsStream& s = streamOf(bio);
        BIO_clear_retry_flags(bio);
        // Takes everything, so OpenSSL never meets a full transport and SSL_ERROR_WANT_WRITE does
        // not arise.
        s.out_.insert(s.out_.end(), data, data + size);
        *done = size;
        return 1;
    }

    static long control(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

    static int create(BIO* bio) {
        BIO_set_init(bio, 1);
        return 1;
    }

    static const BIO_METHOD* method() {
        // Built once, thread-safely, on first use and shared by every stream, so it is never
        // freed.
        static BIO_METHOD* const made = [] {
            BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "stream buffers");
            if (!m)
                throw std::runtime_error("no BIO method for TLS streams");
            BIO_meth_set_read_ex(m, read);
            BIO_meth_set_write_ex(m, write);
            BIO_meth_set_ctrl(m, control);
            BIO_meth_set_create(m, create);
            return m;
        }();
        return made;
    }
};

TlsStream::TlsStream(asio::ip::tcp::socket socket, SSL_CTX* context) : next_(std::move(socket)) {
    ssl_ = SSL_new(context);
    BIO* bio = BIO_new(TlsStreamBio::method());
    if (!ssl_ || !bio) {
        // The destructor does not run after a throwing constructor, so both are freed here; each
        // call accepts null.
        BIO_free(bio);
        SSL_free(ssl_);
        throw std::runtime_error("cannot set up a TLS connection");
    }
    BIO_set_data(bio, this);
    SSL_set_bio(ssl_, bio, bio); // one reference, owned by the connection
    SSL_set_accept_state(ssl_);
}

TlsStream::~TlsStream() {
    SSL_free(ssl_);
}

boost::system::error_code TlsStream::truncated() {
    return asio::ssl::error::stream_truncated;
}

asio::mutable_buffer TlsStream::inputSpace() {
    if (inBegin_ > 0) {
        // What is left is at most the start of one record.
        std::memmove(in_.data(), in_.data() + inBegin_, inEnd_ - inBegin_);
        inEnd_ -= inBegin_;
        inBegin_ = 0;
    }
    // Grow while reads keep filling the space: a bulk sender gets large reads, while a client
    // with a small request keeps a small buffer (thousands of held requests each have one).
    size_t size = std::max(in_.size(), kFirstRead);
    if (lastReadFilled_)
        size = std::max(size, std::min(size * 2, kLargestRead));
    // Leaves room for at least 4 KiB more, or a buffer full of one unfinished record could never
    // complete it. A 4096-byte buffer with 1000 bytes left after a short read grows to 5096.
    size = std::max(size, inEnd_ + kFirstRead);
    if (size > in_.size())
        in_.resize(size);
    requested_ = in_.size() - inEnd_;
    return asio::buffer(in_.data() + inEnd_, requested_);
}

TlsStream::Decrypted TlsStream::decrypt(asio::mutable_buffer into) {
    Decrypted result;
    auto* data = static_cast<char*>(into.data());
    while (result.bytes < into.size()) {
        size_t got = 0;
        // SSL_get_error() also looks at the thread's error queue, which other connections share,
        // so a leftover entry would turn a plain want-read into a failure.
        ERR_clear_error();
        if (SSL_read_ex(ssl_, data + result.bytes, into.size() - result.bytes, &got) == 1) {
            result.bytes += got;
            continue;
        }
        switch (SSL_get_error(ssl_, 0)) {
        case SSL_ERROR_WANT_READ:
            break;
        case SSL_ERROR_ZERO_RETURN:
            result.error = asio::error::eof;
            break;
        default:
            result.error = lastSslError();
            break;
        }
        break;
    }
    return result;
}

size_t TlsStream::encrypt(asio::const_buffer data, boost::system::error_code& error) {
    // With 200 KiB waiting, 56 KiB of a 100 KiB buffer is taken and the rest is left to the
    // caller. A full out_ still takes one byte, so a call always makes progress.
    const size_t room = out_.size() < kWriteLimit ? kWriteLimit - out_.size() : 0;
    const size_t size = std::min(data.size(), std::max<size_t>(room, 1));
    size_t written = 0;
    ERR_clear_error();
    if (SSL_write_ex(ssl_, data.data(), size, &written) != 1) {
        error = lastSslError();
        return 0;
    }
    return written;
}

void TlsStream::releaseIdleBuffers() {
    // Unread ciphertext must survive, so in_ goes only when empty. Must not run during a socket
    // read, which writes into in_. Swapping frees the memory, where clear() would keep it.
    if (inBegin_ == inEnd_) {
        std::vector<char>().swap(in_);
        inBegin_ = inEnd_ = 0;
        lastReadFilled_ = false;
    }
    if (out_.empty())
        std::vector<char>().swap(out_);
    std::vector<char>().swap(gathered_);
}

asio::awaitable<void> TlsStream::handshake() {
    for (;;) {
        ERR_clear_error();
        const int done = SSL_do_handshake(ssl_);
        const int reason = done == 1 ? SSL_ERROR_NONE : SSL_get_error(ssl_, done);
        // Fetched before the write below suspends: the error queue belongs to the thread, and the
        // coroutine may resume on another one.
        const auto failure = reason == SSL_ERROR_NONE || reason == SSL_ERROR_WANT_READ
                                 ? boost::system::error_code()
                                 : lastSslError();
        if (!out_.empty()) {
            // Alerts too: a refused client learns why.
            boost::system::error_code ec;
            co_await asio::async_write(next_, asio::buffer(out_),
                                       asio::redirect_error(asio::use_awaitable, ec));
            out_.clear();
            if (ec && !failure)
                throw boost::system::system_error(ec);
        }
        if (failure)
            throw boost::system::system_error(failure);
        if (done == 1)
            co_return;
        // Only a want-read gets here. Bytes that arrive beyond the handshake stay in in_ for the
        // first decrypt().
        const size_t n = co_await next_.async_read_some(inputSpace(), asio::use_awaitable);
        received(n);
    }
}

asio::awaitable<void> TlsStream::shutdown() {
    ERR_clear_error();
    SSL_shutdown(ssl_);
    boost::system::error_code ec;
    if (!out_.empty()) {
        co_await asio::async_write(next_, asio::buffer(out_), wholeBuffer,
                                   asio::redirect_error(asio::use_awaitable, ec));
        out_.clear();
    }
    // Closing with unread bytes would reset the connection and could cost the client the end
    // of the last response; the client closes once it has read it.
    while (!ec) {
        // Drained bytes are dropped without decrypting, so the same space serves each read.
        inBegin_ = inEnd_ = 0;
        co_await next_.async_read_some(inputSpace(), asio::redirect_error(asio::use_awaitable, ec));
    }
}

} // namespace trivane::service
