/*
 * Runs hiredis's asynchronous client on an asio event loop, so that coroutines can await Redis
 * replies. A command goes through send() into hiredis's output buffer; Io waits for the socket and
 * tells hiredis when it is ready, and hiredis calls replied() with the answer. The times in m_sent
 * stand in the order of the unanswered commands, and a watchdog closes the connection when the
 * oldest has waited too long. connect() must complete before commands are sent; without a
 * connection they fail at once.
 */
#include "server/redis_connection.h"

#include <hiredis/async.h>
#include <hiredis/hiredis.h>

#include <charconv>
#include <csignal>

namespace crivana::server {

std::string RedisAddress::describe() const {
    return unixPath.empty() ? "tcp://" + host + ":" + std::to_string(port) : "unix://" + unixPath;
}

Result<RedisAddress> parseRedisAddress(const std::string& uri) {
    RedisAddress address;
    if (uri.rfind("unix://", 0) == 0) {
        address.unixPath = uri.substr(7);
        if (address.unixPath.empty() || address.unixPath.front() != '/')
            return Error{"--redis unix:// needs an absolute socket path"};
        return address;
    }
    if (uri.rfind("tcp://", 0) == 0) {
        std::string rest = uri.substr(6);
        if (!rest.empty() && rest.back() == '/')
            rest.pop_back();
        // The last colon splits off the port, so "[::1]:6379" gives host "[::1]" and port 6379.
        // Without a colon, substr takes the whole rest as the host and the port keeps its default
        // of 6379.
        const auto colon = rest.rfind(':');
        address.host = rest.substr(0, colon);
        if (colon != std::string::npos) {
            const std::string port = rest.substr(colon + 1);
            // The number must use up the whole text: "63x" stops early, an empty port is no
            // number, and 70000 parses but falls outside the range. All three are refused.
            auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), address.port);
            if (ec != std::errc{} || end != port.data() + port.size() || address.port < 1 ||
                address.port > 65535)
                return Error{"--redis tcp:// needs HOST:PORT"};
        }
        // The brackets only keep the colons of an IPv6 address apart from the port; the connect
        // call wants the bare address.
        if (address.host.size() > 2 && address.host.front() == '[' && address.host.back() == ']')
            address.host = address.host.substr(1, address.host.size() - 2);
        if (address.host.empty())
            return Error{"--redis tcp:// needs a host"};
        return address;
    }
    return Error{"--redis needs unix:///path/to/redis.sock or tcp://host:port"};
}

namespace {

// hiredis frees a reply once its callback returns, so everything a caller may read later is copied
// here. Text is taken by length, which keeps zero bytes inside it. An integer fills only `integer`
// and leaves `text` empty.
RedisValue copy(const redisReply* reply) {
    RedisValue value;
    switch (reply->type) {
        case REDIS_REPLY_STRING:
            value.type = RedisValue::Type::string;
            value.text.assign(reply->str, reply->len);
            break;
        case REDIS_REPLY_STATUS:
            value.type = RedisValue::Type::status;
            value.text.assign(reply->str, reply->len);
            break;
        case REDIS_REPLY_ERROR:
            value.type = RedisValue::Type::error;
            value.text.assign(reply->str, reply->len);
            break;
        case REDIS_REPLY_INTEGER:
            value.type = RedisValue::Type::integer;
            value.integer = reply->integer;
            break;
        case REDIS_REPLY_ARRAY:
            value.type = RedisValue::Type::array;
            value.elements.reserve(reply->elements);
            // Nested arrays are copied by recursion, each level owning its elements.
            for (std::size_t i = 0; i < reply->elements; ++i)
                value.elements.push_back(copy(reply->element[i]));
            break;
        // A nil reply, and a type not listed above, stays the default nil value.
        default:
            break;
    }
    return value;
}

}  // namespace

// The descriptor hiredis reads and writes, watched by the event loop. hiredis owns the descriptor
// and closes it; the watch is released, never closed.
struct RedisConnection::Io : std::enable_shared_from_this<Io> {
    explicit Io(const asio::any_io_executor& executor) : fd(executor), connecting(executor) {}
    asio::posix::stream_descriptor fd;
    // Null means there is no connection. hiredis frees the context, and cleanup() clears this
    // pointer when that happens.
    redisAsyncContext* context = nullptr;
    // The want flags hold what hiredis asked for; reading and writing tell whether a wait is
    // outstanding. They differ after delRead(), which leaves the wait running and lets its handler
    // find that nobody wants it.
    bool wantRead = false, wantWrite = false, reading = false, writing = false;
    bool connected = false;
    std::string why;  // of the last failure
    asio::steady_timer connecting;
    // A plain pointer, because a pending wait can keep this object alive after its connection is
    // gone. The connection's destructor clears it.
    RedisConnection* owner = nullptr;

    // Keeps at most one read wait outstanding. asio waits once per call while hiredis expects to
    // be told until it calls delRead(), so the handler arms the next wait itself.
    void armRead() {
        if (reading || !context)
            return;
        reading = true;
        fd.async_wait(asio::posix::descriptor_base::wait_read,
                      [self = shared_from_this()](boost::system::error_code ec) {
                          // Cleared before hiredis runs, so that an addRead() from inside the call
                          // below can arm a new wait. The armRead() after it then returns at once.
                          self->reading = false;
                          if (ec || !self->context || !self->wantRead)
                              return;
                          redisAsyncHandleRead(self->context);
                          // Handling the data may have freed the context, so it is looked at again
                          // before the next wait.
                          if (self->context && self->wantRead)
                              self->armRead();
                      });
    }
    // The same scheme for writing. hiredis calls delWrite() once its buffer is empty; without that
    // the socket, nearly always writable, would wake the loop over and over.
    void armWrite() {
        if (writing || !context)
            return;
        writing = true;
        fd.async_wait(asio::posix::descriptor_base::wait_write,
                      [self = shared_from_this()](boost::system::error_code ec) {
                          self->writing = false;
                          if (ec || !self->context || !self->wantWrite)
                              return;
                          redisAsyncHandleWrite(self->context);
                          if (self->context && self->wantWrite)
                              self->armWrite();
                      });
    }
    static Io* of(void* data) { return static_cast<Io*>(data); }
    static void addRead(void* data) {
        of(data)->wantRead = true;
        of(data)->armRead();
    }
    static void delRead(void* data) { of(data)->wantRead = false; }
    static void addWrite(void* data) {
        of(data)->wantWrite = true;
        of(data)->armWrite();
    }
    static void delWrite(void* data) { of(data)->wantWrite = false; }
    // hiredis calls this while it frees the context. The waits are cancelled and the descriptor
    // released before hiredis closes it, or asio would go on watching a number the system may give
    // to another file. Cancelling the timer ends a connect() still in progress.
    static void cleanup(void* data) {
        Io* io = of(data);
        io->context = nullptr;
        io->connected = false;
        io->wantRead = io->wantWrite = false;
        boost::system::error_code ignored;
        io->fd.cancel(ignored);
        io->fd.release();
        io->connecting.cancel();
    }
    // Settles the result first and then cancels the timer: connect() wakes from that cancel and
    // reads `connected` and `why`.
    static void onConnect(const redisAsyncContext* context, int status) {
        Io* io = of(context->ev.data);
        io->connected = status == REDIS_OK;
        if (!io->connected)
            io->why = context->errstr[0] ? context->errstr : "connection refused";
        io->connecting.cancel();
    }
    static void onDisconnect(const redisAsyncContext* context, int status) {
        Io* io = of(context->ev.data);
        io->connected = false;
        io->why = status == REDIS_OK ? "closed" : (context->errstr[0] ? context->errstr : "connection lost");
        // Without an owner the connection is being destroyed, and nobody is told.
        if (RedisConnection* owner = io->owner) {
            owner->m_sent.clear();
            if (owner->m_closed)
                asio::post(owner->m_executor, [closed = owner->m_closed, why = io->why] { closed(why); });
        }
    }
};

namespace {

// Hides the type of the coroutine's handler behind Operation, so that hiredis can carry it as a
// plain pointer. complete() moves the handler out and may therefore be called only once.
template <class Handler>
struct HandlerOperation final : RedisConnection::Operation {
    HandlerOperation(Handler handler, asio::any_io_executor executor)
        : handler(std::move(handler)), executor(std::move(executor)) {}
    void complete(std::optional<RedisValue> value) override {
        // Resumed from the loop, never from inside hiredis: the caller may send its next command.
        asio::post(executor, [handler = std::move(handler), value = std::move(value)]() mutable {
            if (value)
                handler(boost::system::error_code{}, std::move(*value));
            else
                handler(asio::error::make_error_code(asio::error::not_connected), RedisValue{});
        });
    }
    Handler handler;
    asio::any_io_executor executor;
};

}  // namespace

// Takes back the operation that send() released. A null reply means the connection ended before an
// answer came, and completes the operation with no value.
void RedisConnection::replied(redisAsyncContext* context, void* reply, void* data) {
    std::unique_ptr<Operation> operation(static_cast<Operation*>(data));
    if (RedisConnection* owner = Io::of(context->ev.data)->owner; owner && !owner->m_sent.empty())
        owner->m_sent.pop_front();
    operation->complete(reply ? std::optional(copy(static_cast<redisReply*>(reply))) : std::nullopt);
}

// Called for whatever arrives on the subscription. Redis confirms a SUBSCRIBE with an array of
// three as well, but its first element is "subscribe", so only real messages get through. The
// reply is null when the connection ends.
void RedisConnection::message(redisAsyncContext* context, void* reply, void*) {
    auto* value = static_cast<redisReply*>(reply);
    RedisConnection* owner = Io::of(context->ev.data)->owner;
    if (!owner || !value || value->type != REDIS_REPLY_ARRAY || value->elements != 3)
        return;
    const redisReply* kind = value->element[0];
    const redisReply* payload = value->element[2];
    if (kind->type == REDIS_REPLY_STRING && std::string_view(kind->str, kind->len) == "message" &&
        payload->type == REDIS_REPLY_STRING && owner->m_onMessage)
        owner->m_onMessage(std::string(payload->str, payload->len));
}

std::shared_ptr<RedisConnection> RedisConnection::create(asio::any_io_executor executor, RedisAddress address,
                                                         std::chrono::milliseconds replyTimeout,
                                                         Closed closed) {
    // hiredis writes with write(): a Redis that died between two commands must fail the command,
    // not end this process with SIGPIPE.
    static const bool ignoring = [] { return std::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
    (void)ignoring;
    // The constructor is private, which rules out make_shared. A shared_ptr must own the object,
    // since watch() relies on weak_from_this().
    return std::shared_ptr<RedisConnection>(
        new RedisConnection(std::move(executor), std::move(address), replyTimeout, std::move(closed)));
}

// m_io is built from the member m_executor, as the parameter has been moved from by then. This
// needs m_executor declared before m_io.
RedisConnection::RedisConnection(asio::any_io_executor executor, RedisAddress address,
                                 std::chrono::milliseconds replyTimeout, Closed closed)
    : m_executor(std::move(executor)),
      m_address(std::move(address)),
      m_replyTimeout(replyTimeout),
      m_closed(std::move(closed)),
      m_io(std::make_shared<Io>(m_executor)) {
    m_io->owner = this;
}

RedisConnection::~RedisConnection() {
    // Comes before close(), so that the callbacks it sets off neither touch m_sent nor report a
    // drop to m_closed.
    m_io->owner = nullptr;
    if (m_watchdog)
        m_watchdog->cancel();
    close();
}

bool RedisConnection::connected() const {
    // The context exists from the start of an attempt; only `connected` says that the attempt
    // succeeded.
    return m_io->context && m_io->connected;
}

awaitable<void> RedisConnection::connect() {
    if (m_io->context)
        throw RedisUnavailable("already connecting");
    redisAsyncContext* context = m_address.unixPath.empty()
                                     ? redisAsyncConnect(m_address.host.c_str(), m_address.port)
                                     : redisAsyncConnectUnix(m_address.unixPath.c_str());
    if (!context)
        throw RedisUnavailable("out of memory");
    // hiredis reports an immediate failure inside the context. The text lives there too, so it is
    // copied before the context is freed.
    if (context->err) {
        std::string why = context->errstr;
        redisAsyncFree(context);
        throw RedisUnavailable(why);
    }
    m_io->fd.assign(context->c.fd);
    m_io->context = context;
    m_io->connected = false;
    m_io->why.clear();
    context->ev.data = m_io.get();
    context->ev.addRead = &Io::addRead;
    context->ev.delRead = &Io::delRead;
    context->ev.addWrite = &Io::addWrite;
    context->ev.delWrite = &Io::delWrite;
    context->ev.cleanup = &Io::cleanup;
    redisAsyncSetConnectCallback(context, &Io::onConnect);
    redisAsyncSetDisconnectCallback(context, &Io::onDisconnect);
    // hiredis learns that a non-blocking connect finished when the socket turns writable.
    Io::addWrite(m_io.get());
    // One timer serves as time-out and as signal: onConnect() and cleanup() cancel it early. Its
    // error code tells nothing, so connected() decides what happened.
    m_io->connecting.expires_after(m_replyTimeout);
    boost::system::error_code ignored;
    co_await m_io->connecting.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    if (!connected()) {
        // Copied before close(), whose callbacks may write another reason over it.
        const std::string why = m_io->why.empty() ? "no answer" : m_io->why;
        close();
        throw RedisUnavailable(why);
    }
    watch();
}

// Looks at the oldest command four times a second, so with a time-out of 2000 ms a hanging command
// fails after about 2000 to 2250 ms. The weak pointer lets the connection die while the timer
// runs.
void RedisConnection::watch() {
    if (!m_watchdog)
        m_watchdog = std::make_unique<asio::steady_timer>(m_executor);
    m_watchdog->expires_after(std::chrono::milliseconds(250));
    m_watchdog->async_wait([weak = weak_from_this()](boost::system::error_code ec) {
        auto self = weak.lock();
        if (ec || !self || !self->m_io->context)
            return;
        if (!self->m_sent.empty() &&
            std::chrono::steady_clock::now() - self->m_sent.front() > self->m_replyTimeout) {
            self->m_io->why = "no reply in time";
            self->close();
            return;
        }
        self->watch();
    });
}

// Freeing the context leads to cleanup(), which clears the pointer, so a second close() does
// nothing to hiredis.
void RedisConnection::close() {
    if (redisAsyncContext* context = m_io->context)
        redisAsyncFree(context);  // pending commands fail, the disconnect is reported
    m_sent.clear();
}

// Sees to it that the operation is completed once: here when there is no connection or hiredis
// refuses the command, otherwise by replied().
void RedisConnection::send(std::vector<std::string> args, std::unique_ptr<Operation> operation) {
    if (!connected()) {
        operation->complete(std::nullopt);
        return;
    }
    std::vector<const char*> argv;
    std::vector<std::size_t> lengths;
    argv.reserve(args.size());
    lengths.reserve(args.size());
    // The pointers lead into `args`, which lives until hiredis has copied the command into its
    // buffer. With explicit lengths an argument may hold any bytes.
    for (const auto& arg : args) {
        argv.push_back(arg.data());
        lengths.push_back(arg.size());
    }
    // hiredis only carries a plain pointer, so ownership is given up here and taken back in
    // replied(), or just below when the command is refused.
    Operation* raw = operation.release();
    if (redisAsyncCommandArgv(m_io->context, &RedisConnection::replied, raw, int(argv.size()), argv.data(),
                              lengths.data()) != REDIS_OK) {
        std::unique_ptr<Operation>(raw)->complete(std::nullopt);
        return;
    }
    // Added only once hiredis has accepted the command; a refused one would shift every later time
    // away from its reply.
    m_sent.push_back(std::chrono::steady_clock::now());
}

// Starts the command and suspends until the handler is resumed from the loop. m_io is read after
// that, so the caller must keep the connection alive across the await.
awaitable<RedisValue> RedisConnection::command(const std::vector<std::string>& args) {
    boost::system::error_code ec;
    auto token = asio::redirect_error(asio::use_awaitable, ec);
    RedisValue value =
        co_await asio::async_initiate<decltype(token), void(boost::system::error_code, RedisValue)>(
            [this](auto handler, std::vector<std::string> arguments) {
                using Handler = decltype(handler);
                send(std::move(arguments),
                     std::make_unique<HandlerOperation<Handler>>(std::move(handler), m_executor));
            },
            token, args);
    if (ec)
        throw RedisUnavailable(m_io->why.empty() ? "not connected" : m_io->why);
    co_return value;
}

// Both the answer and a failure are thrown away. The command still takes its place in m_sent, so a
// Redis that leaves it unanswered loses the connection all the same.
void RedisConnection::fire(const std::vector<std::string>& args) {
    struct Ignored final : Operation {
        void complete(std::optional<RedisValue>) override {}
    };
    send(args, std::make_unique<Ignored>());
}

// Without a connection only the handler is stored and nothing is sent. The command is not timed in
// m_sent, because messages may come at any time or not at all.
void RedisConnection::subscribe(const std::string& channel,
                                std::function<void(const std::string&)> onMessage) {
    m_onMessage = std::move(onMessage);
    if (!connected())
        return;
    const char* argv[] = {"SUBSCRIBE", channel.c_str()};
    // 9 is the length of "SUBSCRIBE".
    const std::size_t lengths[] = {9, channel.size()};
    redisAsyncCommandArgv(m_io->context, &RedisConnection::message, nullptr, 2, argv, lengths);
}

}  // namespace crivana::server
