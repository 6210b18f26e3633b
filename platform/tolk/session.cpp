// A remote command's life: connect, send the request, half-close, take the server's connection
// back when the second connection is asked for, read the status byte (and the server's error text
// after a refusal), then hand out the output of both connections from a 64 KB receive buffer,
// appending each received block to the transcript file when the platform setting names one,
// writing it to standard output (standard error, from the second connection) in stream mode and
// passing it through the text filter when a text setting is on. In stream mode the half-close
// waits for the end of standard input, which goes to the command meanwhile. A window closed while
// commands run sends each of them its signal on its second connection.
#include "platform/tolk/session.h"

#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tolk.h"
#include "platform/tolk/connect.h"
#include "platform/tolk/forward.h"
#include "platform/tolk/internal.h"
#include "platform/tolk/second_connection.h"
#include "platform/tolk/stream.h"
#include "platform/tolk/text_filter.h"
#include "platform/tolk/text_settings.h"
#include "platform/tolk/transcript.h"
#include "platform/win/platform.h"

namespace tolk {

namespace {

constexpr size_t receive_size = 64 * 1024;
constexpr size_t highest_handle = INT16_MAX;

// A session's connections: the main one, and the second one (WRSH_SIGNALS=remote), on which the
// command's standard error comes in and signals go out. Each is closed once its end has come.
enum class Link : uint8_t { main, back };

struct Session {
    UniqueFd fd;
    UniqueFd back;
    Transcript transcript;
    std::unique_ptr<char[]> buffer = std::make_unique<char[]>(receive_size);
    receive_cursor cursor;  // its handle set once it has one
    // Ended once both connections have; failed when the main one does.
    enum class State { open, ended, failed } state = State::open;
    // Whose turn it is when both connections have something, so that neither holds the other back.
    Link first = Link::main;
    // A filter for each connection's text: a sequence split between two reads of one connection is
    // taken whole, whatever came on the other between them.
    TextFilter filter;
    TextFilter back_filter;
    std::unique_ptr<char[]> shown;  // the received block as filtered, while a text setting is on
    // In stream mode: standard output, and standard error for the second connection.
    std::optional<StreamSink> sink;
    std::optional<StreamSink> back_sink;
    // While a received block is delivered (its transcript's box or a slow reader of the stream
    // serve the window), a close is put off until the delivery is over: the block is the
    // session's own buffer.
    bool delivering = false;
    bool close_put_off = false;

    UniqueFd& fd_of(Link link) { return link == Link::main ? fd : back; }
    TextFilter& filter_of(Link link) { return link == Link::main ? filter : back_filter; }
    std::optional<StreamSink>& sink_of(Link link) { return link == Link::main ? sink : back_sink; }
};

// Handle n is slot n; a closed handle leaves an empty slot for the next open to reuse.
struct SessionTable {
    std::vector<std::unique_ptr<Session>> slots;
};
SessionTable table;
receive_cursor nothing_read;
// The session remote_open is opening: its server may start the command before it answers.
Session* opening = nullptr;

Session* find(int16_t handle) {
    if (handle < 0 || static_cast<size_t>(handle) >= table.slots.size()) {
        return nullptr;
    }
    Session* session = table.slots[static_cast<size_t>(handle)].get();
    return session != nullptr && !session->close_put_off ? session : nullptr;
}

std::optional<int16_t> free_slot() {
    for (size_t i = 0; i < table.slots.size(); ++i) {
        if (!table.slots[i]) {
            return static_cast<int16_t>(i);
        }
    }
    if (table.slots.size() > highest_handle) {
        return std::nullopt;
    }
    table.slots.emplace_back();
    return static_cast<int16_t>(table.slots.size() - 1);
}

// The protocol's trust rests on the local user name, so it is the account of whoever runs the
// process, never a name the caller supplies. The real user id, not the effective one: a program
// installed set-user-id root to bind reserved ports must not speak for root.
std::optional<std::string> local_login(std::string& why) {
    uid_t uid = getuid();
    if (const passwd* entry = getpwuid(uid)) {
        return std::string(entry->pw_name);
    }
    why = "cannot find the login name of user id " + std::to_string(uid);
    return std::nullopt;
}

// The request: the port of the second connection, or "0" for none (the server then sends standard
// error in the same stream, in order), then the local user, the remote user and the command, each
// zero-ended.
std::string request(uint16_t back_port, const std::string& local_user, const char* remote_user,
                    const char* command) {
    std::string text = std::to_string(back_port);
    text.push_back('\0');
    for (std::string_view part :
         {std::string_view(local_user), std::string_view(remote_user), std::string_view(command)}) {
        text.append(part);
        text.push_back('\0');
    }
    return text;
}

// A server that has already ended the connection (a reset: one that refuses a source port does
// so at once) is no failure to send: what it said, or that it said nothing, is in the answer.
bool ended_by_server(int error) {
    return error == ECONNRESET || error == EPIPE || error == ENOTCONN;
}

bool send_request(int fd, std::string_view text, bool half_close, Clock::time_point deadline,
                  std::string& why) {
    while (!text.empty()) {
        ssize_t sent = send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            text.remove_prefix(static_cast<size_t>(sent));
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (wait_until(fd, POLLOUT, deadline) == 0) {
                why = "timed out sending the command";
                return false;
            }
        } else if (ended_by_server(errno)) {
            return true;
        } else if (errno != EINTR) {
            why = "cannot send the command: " + error_name(errno);
            return false;
        }
    }
    // The command's standard input is this stream: ending it lets a command that reads its
    // input finish instead of waiting forever.
    if (half_close && shutdown(fd, SHUT_WR) != 0 && !ended_by_server(errno)) {
        why = "cannot end the command's input: " + error_name(errno);
        return false;
    }
    return true;
}

// One recv from `fd` into the session's buffer, which then holds what it got: the byte count, 0 at
// end of stream, -1 with errno set.
ssize_t receive(Session& session, int fd) {
    ssize_t got = recv(fd, session.buffer.get(), receive_size, 0);
    if (got >= 0) {
        session.cursor.next = session.buffer.get();
        session.cursor.end = session.cursor.next + got;
    }
    return got;
}

// One receive before the deadline (ETIMEDOUT when it passes).
ssize_t receive_before(Session& session, Clock::time_point deadline) {
    for (;;) {
        ssize_t got = receive(session, session.fd.get());
        if (got >= 0) {
            return got;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (wait_until(session.fd.get(), POLLIN, deadline) == 0) {
                errno = ETIMEDOUT;
                return -1;
            }
        } else if (errno != EINTR) {
            return -1;
        }
    }
}

// After a refusal the server sends one line of text. It ends at the newline (or a zero byte),
// the end of the stream, a reset or the deadline, whichever comes first; what came before counts in
// every case, so a server that resets right after its text is still heard. Only what fits is kept.
std::string refusal_text(Session& session, size_t room, Clock::time_point deadline) {
    std::string text;
    for (;;) {
        for (; session.cursor.next < session.cursor.end; ++session.cursor.next) {
            char byte = *session.cursor.next;
            // The caller's field is zero-ended: a zero byte ends the text as a newline does.
            if (byte == '\n' || byte == '\0' || text.size() >= room) {
                return text;
            }
            text.push_back(byte);
        }
        if (receive_before(session, deadline) <= 0) {
            return text;
        }
    }
}

// Why the server said nothing: without a reserved source port the likely cause is that the
// server insists on one.
std::string silent_server(ssize_t got, int error, bool reserved_port) {
    std::string what = got == 0 ? "closed" : error == ECONNRESET ? "reset" : "";
    if (what.empty()) {
        return error == ETIMEDOUT ? "timed out waiting for the server to answer"
                                  : "cannot read the server's answer: " + error_name(error);
    }
    // Worded to fit the caller's 128-byte field.
    std::string text = "the server " + what + " the connection unanswered";
    if (!reserved_port) {
        text +=
            ": it may require a privileged source port (wrsh needs root or "
            "CAP_NET_BIND_SERVICE)";
    }
    return text;
}

// Reads the status byte: 0 accepts the command and whatever follows it is output; anything else
// is a refusal followed by the server's text.
bool read_answer(Session& session, bool reserved_port, int16_t error_size, std::string& why) {
    Clock::time_point deadline = deadline_from_now();
    ssize_t got = receive_before(session, deadline);
    if (got <= 0) {
        why = silent_server(got, errno, reserved_port);
        return false;
    }
    char status = *session.cursor.next++;
    if (status == '\0') {
        return true;
    }
    size_t room = error_size > 0 ? static_cast<size_t>(error_size) - 1 : 0;
    why = refusal_text(session, room, deadline);
    if (why.empty()) {
        why = "the server refused the command without saying why";
    }
    return false;
}

// After a block was received on `link` and recorded: with a text setting on, the bytes handed out
// are the block as filtered. False when nothing of it is left to hand out.
bool show(Session& session, Link link) {
    TextFilter& filter = session.filter_of(link);
    if (filtering(filter)) {
        const char* received = session.cursor.next;
        size_t size = static_cast<size_t>(session.cursor.end - received);
        char* shown = session.shown.get();
        session.cursor.next = shown;
        session.cursor.end = shown + filter_text(filter, received, size, shown);
    }
    return session.cursor.next != session.cursor.end;
}

// `link` is over: what its filter still held is handed out. False when there is nothing.
bool flush(Session& session, Link link) {
    TextFilter& filter = session.filter_of(link);
    if (!filtering(filter)) {
        return false;
    }
    char* shown = session.shown.get();
    session.cursor.next = shown;
    session.cursor.end = shown + finish_text(filter, shown);
    return session.cursor.next != session.cursor.end;
}

// A block received on `link` goes to the transcript and, in stream mode, to standard output (or
// standard error, from the second connection), both as the host sent it. False when the session
// was closed meanwhile (a box or a slow reader served the window): it is gone then.
bool deliver(int16_t handle, Session& session, Link link) {
    session.delivering = true;
    record(session.transcript, session.cursor.next, session.cursor.end);
    std::optional<StreamSink>& sink = session.sink_of(link);
    if (sink && !session.close_put_off) {
        stream_block(*sink, session.cursor.next, session.cursor.end);
    }
    session.delivering = false;
    if (session.close_put_off) {
        table.slots[static_cast<size_t>(handle)].reset();
        return false;
    }
    return true;
}

int16_t refuse(char* error_text, int16_t error_size, std::string_view why) {
    put_text(error_text, error_size, why);
    return -1;
}

// What one receive on a connection came to.
enum class Took { bytes, nothing, failed };

// One receive on `link`, open, of the session with `handle`. The connection's end closes it, and so
// does any failure of the second one: what came on the main one is whole without it. A failure of
// the main one fails the session. Either way what the link's filter held is handed out first.
Took take(int16_t handle, Link link) {
    Session* session = find(handle);
    ssize_t got = receive(*session, session->fd_of(link).get());
    if (got > 0) {
        forward_pending();
        session->first = link == Link::main ? Link::back : Link::main;
        if (!deliver(handle, *session, link)) {
            return Took::failed;
        }
        return show(*session, link) ? Took::bytes : Took::nothing;
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        return Took::nothing;
    }
    // The end, unless a send of input met a reset and took the error this receive would have
    // got: errno is that failure then.
    if (got == 0 && link == Link::main && (errno = send_failure(session->fd.get())) != 0) {
        got = -1;
    }
    if (got < 0 && link == Link::main) {
        if (session->sink) {
            stream_failed("the connection failed: " + error_name(errno) +
                          ". Standard output got the first " +
                          std::to_string(session->sink->written) + " bytes of the output.");
        }
        session->state = Session::State::failed;
        return flush(*session, link) ? Took::bytes : Took::failed;
    }
    if (link == Link::main) {
        stop_forwarding(session->fd.get());  // the command is over
    }
    session->fd_of(link).reset();
    return flush(*session, link) ? Took::bytes : Took::nothing;
}

// Fills an empty receive buffer with one recv from whichever connection has something, taking
// turns, waiting with the window served while neither has, and receiving again when the text
// filter left nothing of a block. The output ends when both connections have. The session is
// looked up again after every receive and wait: the window's handlers may have closed it. 1 with
// bytes, 0 at the end of the output, -1 on failure.
int refill(int16_t handle) {
    for (;;) {
        Session* session = find(handle);
        if (session == nullptr || session->state == Session::State::failed) {
            return -1;
        }
        if (!session->fd && !session->back) {
            session->state = Session::State::ended;
        }
        if (session->state == Session::State::ended) {
            return 0;
        }
        Link first = session->first;
        for (Link link : {first, first == Link::main ? Link::back : Link::main}) {
            session = find(handle);
            if (session != nullptr && session->fd_of(link)) {
                Took took = take(handle, link);
                if (took != Took::nothing) {
                    return took == Took::bytes ? 1 : -1;
                }
            }
        }
        session = find(handle);
        if (session == nullptr) {
            return -1;
        }
        // Both connections may have ended in this turn: the next one says so without a wait.
        if (session->fd || session->back) {
            pollfd fds[2] = {{session->fd.get(), POLLIN, 0}, {session->back.get(), POLLIN, 0}};
            wait_until(fds, no_deadline);
        }
    }
}

// Buffered bytes, at most `count`. Single bytes are mostly served inline by remote_read from
// the position of the session read last; this serves the rest.
int16_t hand_out(Session& session, char* buffer, int16_t count) {
    size_t n = std::min(static_cast<size_t>(count),
                        static_cast<size_t>(session.cursor.end - session.cursor.next));
    std::memcpy(buffer, session.cursor.next, n);
    session.cursor.next += n;
    return static_cast<int16_t>(n);
}

// The window is closing, and the program leaves its commands: each whose second connection is
// still open is sent the matching signal, the one being opened too (until it has its handle and
// so its slot), but none the program has closed.
void signal_commands(display::CloseReason why) {
    for (const std::unique_ptr<Session>& session : table.slots) {
        if (session && session->back && !session->close_put_off) {
            send_signal(session->back.get(), why);
        }
    }
    if (opening != nullptr && opening->back && opening->cursor.handle < 0) {
        send_signal(opening->back.get(), why);
    }
}

// While remote_open waits for the server, `opening` names the session it opens.
struct OpeningSession {
    explicit OpeningSession(Session* session) { opening = session; }
    ~OpeningSession() { opening = nullptr; }
    OpeningSession(const OpeningSession&) = delete;
    OpeningSession& operator=(const OpeningSession&) = delete;
};

// Sends the request and reads the answer. With the second connection asked for, the server
// connects back before it answers; a server that answers first refuses, or does not know the
// second connection.
bool start_command(Session& session, bool reserved_port, const std::string& request_text,
                   bool half_close, std::optional<Listener> listener, int16_t error_size,
                   std::string& why) {
    if (!send_request(session.fd.get(), request_text, half_close, deadline_from_now(), why)) {
        return false;
    }
    if (listener) {
        std::optional<Back> back =
            await_server(*listener, session.fd.get(), deadline_from_now(), why);
        listener.reset();  // nobody else may connect, while the command runs or after a refusal
        if (!back) {
            return false;
        }
        if (back->answered) {
            if (read_answer(session, reserved_port, error_size, why)) {
                why =
                    "the server answered without connecting back for standard error and signals: "
                    "unset WRSH_SIGNALS";
            }
            return false;
        }
        session.back = std::move(back->fd);
    }
    return read_answer(session, reserved_port, error_size, why);
}

}  // namespace

int16_t open_connected(Connected connected, Transcript transcript, const std::string& local_user,
                       const char* remote_user, const char* command, char* error_text,
                       int16_t error_size) {
    std::string why;
    auto session = std::make_unique<Session>();
    session->fd = std::move(connected.fd);
    session->transcript = std::move(transcript);
    session->filter.settings = text_settings();
    session->back_filter.settings = text_settings();
    if (filtering(session->filter)) {
        session->shown = std::make_unique<char[]>(receive_size + text_held_most);
    }
    bool forwards = input_to_forward();
    std::optional<Listener> listener;
    if (second_connection_wanted()) {
        listener = listen_for_server(session->fd.get(), why);
        if (!listener) {
            return refuse(error_text, error_size, why);
        }
        win::listen_for_close(signal_commands);
    }
    std::string request_text =
        request(listener ? listener->port : 0, local_user, remote_user, command);
    OpeningSession being_opened(session.get());
    if (!start_command(*session, connected.reserved_port, request_text, !forwards,
                       std::move(listener), error_size, why)) {
        return refuse(error_text, error_size, why);
    }
    std::optional<int16_t> handle = free_slot();
    if (!handle) {
        return refuse(error_text, error_size, "too many remote commands open");
    }
    if (streaming()) {
        session->sink = open_sink(STDOUT_FILENO, "standard output");
        if (session->back) {
            session->back_sink = open_sink(STDERR_FILENO, "standard error");
        }
    }
    if (forwards) {
        forward_to(session->fd.get());
    }
    session->cursor.handle = *handle;
    Session& opened = *session;
    table.slots[static_cast<size_t>(*handle)] = std::move(session);
    // The output that came in the same block as the status byte.
    if (!deliver(*handle, opened, Link::main)) {
        return refuse(error_text, error_size, "the remote command was closed");
    }
    show(opened, Link::main);
    return *handle;
}

receive_cursor* reading = &nothing_read;

void forget_reading() {
    reading = &nothing_read;
}

int16_t open_session(const char* host, uint16_t port, const char* remote_user, const char* command,
                     char* error_text, int16_t error_size) {
    if (host == nullptr || remote_user == nullptr || command == nullptr) {
        return refuse(error_text, error_size, "no host, user or command given");
    }
    std::string why;
    std::optional<std::string> local_user = local_login(why);
    if (!local_user) {
        return refuse(error_text, error_size, why);
    }
    // Before connecting, so that a transcript that may not be used stops the command before it
    // runs.
    std::optional<Transcript> transcript = open_transcript(why);
    if (!transcript) {
        return refuse(error_text, error_size, why);
    }
    std::optional<Connected> connected = connect_to_host(host, port, why);
    if (!connected) {
        return refuse(error_text, error_size, why);
    }
    return open_connected(std::move(*connected), std::move(*transcript), *local_user, remote_user,
                          command, error_text, error_size);
}

int16_t read_session(int16_t handle, char* buffer, int16_t count) {
    Session* session = find(handle);
    if (session == nullptr || buffer == nullptr || count <= 0) {
        return -1;
    }
    if (session->cursor.next == session->cursor.end) {
        int filled = refill(handle);
        if (filled <= 0) {
            return static_cast<int16_t>(filled);
        }
        session = find(handle);  // refill serves the window, whose handlers may close sessions
    }
    if (&bound() == &module()) {
        reading = &session->cursor;
    }
    return hand_out(*session, buffer, count);
}

int16_t close_session(int16_t handle) {
    Session* session = find(handle);
    if (session == nullptr) {
        return -1;
    }
    if (reading == &session->cursor) {
        forget_reading();
    }
    stop_forwarding(session->fd.get());
    if (session->delivering) {
        session->close_put_off = true;
    } else {
        table.slots[static_cast<size_t>(handle)].reset();
    }
    return 0;
}

}  // namespace tolk
