/*
 * Serves the printer end of a serial protocol over a pseudo-terminal. Start opens the pty pair,
 * keeps the slave raw, can point a symlink at it, and runs Serve on its own thread until Stop
 * writes to a wake pipe. Serve reads the master into a pending buffer, and Consume splits that
 * buffer into raw logo chunks, modem text queries or DLE STX … DLE ETX frames, each passed to a
 * Handle method. Under the shared mutex, each Handle method records the request, takes the front
 * queued fault and calls the registered handler; it then notifies waiters and answers outside the
 * lock. Replies are stuffed and checksummed, and every write can be paced to a line rate.
 */
#include "emulator.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace krv::emu {

namespace {

// DLE with STX or ETX brackets a frame, ACK or NAK leads a reply, and SYN keeps the driver waiting
// while the printer is busy.
constexpr uint8_t DLE = 0x10, STX = 0x02, ETX = 0x03, ENQ = 0x05, ACK = 0x06, NAK = 0x15,
                  SYN = 0x16;

// Counts the DLE bytes directly before index end, stopping at index 0. Example: 10 10 03 gives 2,
// so the 03 is data after a stuffed DLE; 10 10 10 03 gives 3, a stuffed DLE followed by the real
// end.
size_t DleRun(const Bytes &bytes, size_t end) {
    size_t run = 0;
    while (run < end && bytes[end - run - 1] == DLE)
        ++run;
    return run;
}

// Doubles every DLE so no data or checksum byte can be read as DLE STX or DLE ETX.
void PutStuffed(Bytes &out, uint8_t byte) {
    out.push_back(byte);
    if (byte == DLE)
        out.push_back(DLE);
}

// The printer's reply frame around an already unstuffed body (header + data).
Bytes Frame(uint8_t lead, const Bytes &body, bool breakChecksum) {
    // The lead byte stays outside the brackets, unstuffed and left out of the checksum.
    Bytes out{lead, DLE, STX};
    uint8_t sum = 0;
    for (uint8_t byte : body) {
        PutStuffed(out, byte);
        sum = static_cast<uint8_t>(sum + byte);
    }
    // The checksum is the two's complement of the body sum, so body plus checksum adds to zero
    // modulo 256, which is the test Consume applies. Example: body 01 20 sums to 0x21, giving
    // 0xDF; breakChecksum turns it into 0xE0.
    uint8_t cs = static_cast<uint8_t>(0 - sum);
    if (breakChecksum)
        cs = static_cast<uint8_t>(cs + 1);
    PutStuffed(out, cs);
    out.push_back(DLE);
    out.push_back(ETX);
    return out;
}

} // namespace

PrinterEmulator::PrinterEmulator(EmulatorOptions options) : m_options(std::move(options)) {
    m_state.designation = m_options.designation;
    m_paceBaud = m_options.paceBaud;
}

PrinterEmulator::~PrinterEmulator() {
    // Stop also handles a Start that failed part way, closing whatever descriptors it had opened.
    Stop();
}

bool PrinterEmulator::Start() {
    // A second Start while serving keeps the running pty and reports success.
    if (m_running)
        return true;
    m_linkFailed = false;
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // Each failure returns false with errno from the failing call; descriptors opened so far stay
    // open until Stop.
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
        return false;
    char name[128];
    if (::ptsname_r(m_master, name, sizeof name) != 0)
        return false;
    m_slavePath = name;
    // Hold the slave open ourselves: the line stays raw from the start (no
    // echo of our replies back at us before the driver configures it), and
    // the master never sees a hang-up between two openings by the driver.
    m_slaveHold = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slaveHold < 0)
        return false;
    termios tio{};
    if (::tcgetattr(m_slaveHold, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(m_slaveHold, TCSANOW, &tio);
    }
    // The wake pipe lets Stop interrupt the serving thread's poll without waiting out its timeout.
    if (::pipe2(m_wakePipe, O_CLOEXEC) != 0)
        return false;
    if (!m_options.linkPath.empty()) {
        // A link a stopped emulator left behind is replaced; anything else
        // under that name is not ours to remove.
        struct stat there {};
        // Set before the link is tried, so every early return below leaves LinkFailed true; it is
        // cleared only once the symlink exists.
        m_linkFailed = true;
        if (::lstat(m_options.linkPath.c_str(), &there) == 0) {
            if (!S_ISLNK(there.st_mode)) {
                errno = EEXIST;
                return false;
            }
            ::unlink(m_options.linkPath.c_str());
        }
        if (::symlink(name, m_options.linkPath.c_str()) != 0)
            return false;
        m_linkFailed = false;
    }
    m_running = true;
    // m_running is set before the thread starts, so Serve's loop does not end on its first check.
    m_thread = std::thread([this] { Serve(); });
    return true;
}

void PrinterEmulator::Stop() {
    // exchange lets only the first Stop after a Start wake and join the thread; later calls, the
    // destructor's included, go straight to cleanup.
    if (m_running.exchange(false)) {
        char wake = 1;
        [[maybe_unused]] ssize_t n = ::write(m_wakePipe[1], &wake, 1);
        if (m_thread.joinable())
            m_thread.join();
    }
    // Resetting each descriptor to -1 keeps a repeated Stop from closing anything twice.
    for (int *fd : {&m_master, &m_slaveHold, &m_wakePipe[0], &m_wakePipe[1]}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    // The link goes only while it still leads to this emulator's pty: another
    // emulator may have taken the name since.
    if (!m_options.linkPath.empty() && !m_slavePath.empty()) {
        char target[128];
        // readlink does not terminate the string, so the comparison uses the returned length.
        const ssize_t n = ::readlink(m_options.linkPath.c_str(), target, sizeof target);
        if (n > 0 && std::string_view(target, static_cast<size_t>(n)) == m_slavePath)
            ::unlink(m_options.linkPath.c_str());
    }
}

std::vector<Bytes> PrinterEmulator::Requests() const {
    auto lock = Lock();
    return m_requests;
}

std::vector<Bytes> PrinterEmulator::Requests(uint8_t command) const {
    auto lock = Lock();
    std::vector<Bytes> found;
    for (const Bytes &request : m_requests)
        if (!request.empty() && request[0] == command)
            found.push_back(request);
    return found;
}

std::vector<Bytes> PrinterEmulator::RawChunks() const {
    auto lock = Lock();
    return m_rawChunks;
}

std::vector<std::string> PrinterEmulator::TextQueries() const {
    auto lock = Lock();
    return m_textQueries;
}

// This also resets the count WaitForRequests compares against, so later waits count from zero.
void PrinterEmulator::ClearRecords() {
    auto lock = Lock();
    m_requests.clear();
    m_rawChunks.clear();
    m_textQueries.clear();
}

// The predicate is checked under the mutex before any wait, so a count already reached returns
// true at once; false means the timeout passed first.
bool PrinterEmulator::WaitForRequests(size_t count, int timeoutMs) const {
    auto lock = Lock();
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_requests.size() >= count; });
}

// Frames, raw chunks and text queries each take the front fault, so faults are spent in arrival
// order whatever the request kind.
void PrinterEmulator::QueueFault(FaultSpec fault) {
    auto lock = Lock();
    m_faults.push_back(fault);
}

void PrinterEmulator::SetHeaderOverride(const HeaderOverride &header) {
    auto lock = Lock();
    m_header = header;
}

// No lock is needed: the rate is atomic and is read fresh by each paced write.
void PrinterEmulator::SetPaceBaud(uint32_t baud) {
    m_paceBaud = baud;
}

void PrinterEmulator::SetHandler(uint8_t command, CommandHandler handler) {
    auto lock = Lock();
    // A uint8_t command always indexes inside the 256-entry table; a new handler replaces the old
    // one.
    m_handlers[command] = std::move(handler);
}

void PrinterEmulator::SetRawChunkHandler(RawChunkHandler handler) {
    auto lock = Lock();
    m_rawHandler = std::move(handler);
}

void PrinterEmulator::SetTextQueryHandler(TextQueryHandler handler) {
    auto lock = Lock();
    m_textHandler = std::move(handler);
}

// Consume rereads this before each request, so a handler that switches mode affects the bytes
// still buffered after its own request.
void PrinterEmulator::EnterRawMode(size_t chunkBytes) {
    m_rawChunkBytes = chunkBytes;
}

void PrinterEmulator::LeaveRawMode() {
    m_rawChunkBytes = 0;
}

// Its callers are the three Handle methods, each with the mutex held.
std::optional<FaultSpec> PrinterEmulator::TakeFault() {
    if (m_faults.empty())
        return std::nullopt;
    FaultSpec fault = m_faults.front();
    m_faults.pop_front();
    return fault;
}

void PrinterEmulator::Trace(const char *what, const Bytes &bytes) const {
    if (m_options.quiet)
        return;
    std::fprintf(stderr, "%s", what);
    for (uint8_t byte : bytes)
        std::fprintf(stderr, " %02X", byte);
    std::fprintf(stderr, "\n");
}

void PrinterEmulator::Serve() {
    Bytes pending;
    uint8_t buffer[512];
    while (m_running) {
        // The 200 ms timeout makes the loop recheck m_running regularly; a readable wake pipe ends
        // serving at once.
        pollfd fds[2] = {{m_master, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        int ready = ::poll(fds, 2, 200);
        // EINTR only repeats the poll; any other poll error ends the thread.
        if (ready < 0 && errno != EINTR)
            break;
        if (fds[1].revents)
            break;
        if (ready <= 0 || !(fds[0].revents & POLLIN))
            continue;
        // A partial request stays in pending across reads until Consume finds its end.
        ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0)
            continue;
        m_bytesIn += static_cast<uint64_t>(n);
        pending.insert(pending.end(), buffer, buffer + n);
        Consume(pending);
    }
}

// Takes every complete request out of `pending`: raw chunks in logo mode,
// modem text queries, and frames; bytes that belong to none are dropped, as
// a printer drops line noise.
void PrinterEmulator::Consume(Bytes &pending) {
    for (;;) {
        if (pending.empty())
            return;
        if (m_rawChunkBytes > 0) {
            // A chunk is payload plus one checksum byte, with no stuffing or brackets.
            if (pending.size() < m_rawChunkBytes + 1)
                return;
            Bytes chunk(pending.begin(), pending.begin() + static_cast<long>(m_rawChunkBytes + 1));
            pending.erase(pending.begin(),
                          pending.begin() + static_cast<long>(m_rawChunkBytes + 1));
            HandleRawChunk(chunk);
            continue;
        }
        if (pending[0] == '~') {
            // "~~#" then characters up to the closing '#'.
            if (pending.size() < 3)
                return;
            // A '~' not followed by "~#" counts as line noise and is dropped one byte at a time.
            if (pending[1] != '~' || pending[2] != '#') {
                pending.erase(pending.begin());
                continue;
            }
            size_t close = 3;
            while (close < pending.size() && pending[close] != '#')
                ++close;
            if (close >= pending.size()) {
                // An unclosed query over 64 bytes loses its leading '~'; on the next pass the rest
                // fails the prefix check and drains, so the buffer cannot grow without bound.
                if (pending.size() > 64)
                    pending.erase(pending.begin());
                return;
            }
            std::string query(pending.begin(), pending.begin() + static_cast<long>(close + 1));
            pending.erase(pending.begin(), pending.begin() + static_cast<long>(close + 1));
            HandleTextQuery(query);
            continue;
        }
        // Any other byte that cannot start DLE STX is dropped, one at a time, until a frame start
        // lines up.
        if (pending[0] != DLE) {
            pending.erase(pending.begin());
            continue;
        }
        if (pending.size() < 2)
            return;
        if (pending[1] != STX) {
            pending.erase(pending.begin());
            continue;
        }
        // Look for the end: ETX after an odd run of DLE bytes.
        size_t end = 0;
        // An ETX behind an even DLE run is data. If no end is found, pending stays whole for the
        // next read.
        for (size_t i = 2; i < pending.size(); ++i) {
            if (pending[i] == ETX && DleRun(pending, i) % 2 == 1) {
                end = i;
                break;
            }
        }
        if (end == 0)
            return;
        Bytes frame(pending.begin(), pending.begin() + static_cast<long>(end + 1));
        pending.erase(pending.begin(), pending.begin() + static_cast<long>(end + 1));
        // Unstuff the body between DLE STX and DLE ETX.
        Bytes body;
        bool malformed = false;
        // The loop stops before the closing DLE ETX; a DLE inside must be doubled and must not be
        // the closing one, or the frame is malformed.
        for (size_t i = 2; i + 2 < frame.size(); ++i) {
            if (frame[i] == DLE) {
                if (i + 3 >= frame.size() || frame[i + 1] != DLE) {
                    malformed = true;
                    break;
                }
                ++i;
            }
            body.push_back(frame[i]);
        }
        uint8_t sum = 0;
        for (uint8_t byte : body)
            sum = static_cast<uint8_t>(sum + byte);
        Trace("<-", frame);
        // body holds the sequence byte first and the checksum last, so a zero sum checks the
        // checksum, and three bytes are the fewest that carry a command.
        if (malformed || body.size() < 3 || sum != 0) {
            // A garbled request: the printer refuses it and waits for the next.
            WriteBytes(Bytes{NAK});
            continue;
        }
        // The wait uses the stuffed frame size, so the handler runs no earlier than a real line
        // could have delivered the request.
        PaceWire(frame.size());
        HandleFrame(body);
    }
}

void PrinterEmulator::HandleFrame(const Bytes &body) {
    const uint8_t sequence = body[0];
    // Sequence and checksum are dropped; Consume's size check leaves at least the command byte.
    Bytes payload(body.begin() + 1, body.end() - 1);
    std::optional<FaultSpec> fault;
    Reply reply;
    {
        auto lock = Lock();
        m_requests.push_back(payload);
        fault = TakeFault();
        // These three faults never send a reply, so the handler is skipped and the device state
        // stays untouched; any other fault still runs it, and a command without a handler gets an
        // OK.
        if (!fault || (fault->fault != Fault::SynFirst && fault->fault != Fault::Silence &&
                       fault->fault != Fault::LoneNak)) {
            auto &handler = m_handlers[payload[0]];
            // The handler runs with the mutex held: it may touch the device state directly, but
            // calling anything that takes the lock would deadlock.
            reply = handler ? (*handler)(*this, payload) : Reply::Ok();
        }
    }
    // Waiters wake after the lock is released, so the request is already recorded when the reply
    // is written.
    m_changed.notify_all();
    SendReply(sequence, payload[0], reply, fault);
    // m_paceAfterReply is cleared either way, so each requested change applies once.
    if (m_paceAfterReply != 0) {
        if (m_paceBaud != 0)
            m_paceBaud = m_paceAfterReply;
        m_paceAfterReply = 0;
    }
}

void PrinterEmulator::HandleRawChunk(const Bytes &chunk) {
    uint8_t sum = 0;
    for (uint8_t byte : chunk)
        sum = static_cast<uint8_t>(sum + byte);
    std::optional<Reply> reply;
    std::optional<FaultSpec> fault;
    {
        auto lock = Lock();
        Bytes data(chunk.begin(), chunk.end() - 1);
        m_rawChunks.push_back(data);
        fault = TakeFault();
        // A bad checksum answers with kErrLogo and skips the handler; the chunk is still recorded
        // and still takes a fault.
        if (sum != 0)
            reply = Reply::Error(kErrLogo);
        else if (m_rawHandler)
            reply = m_rawHandler(*this, data);
    }
    m_changed.notify_all();
    // With no reply, an unfaulted chunk gets the bare ACK ENQ; a faulted one goes through
    // SendReply with an empty OK so the fault shapes the answer.
    if (!reply) {
        if (!fault)
            WriteBytes(Bytes{ACK, ENQ});
        else
            SendReply(0, 0, Reply::Ok(), fault);
        return;
    }
    SendReply(0, 0, *reply, fault);
}

void PrinterEmulator::HandleTextQuery(const std::string &query) {
    Bytes answer;
    std::optional<FaultSpec> fault;
    {
        auto lock = Lock();
        m_textQueries.push_back(query);
        // Any queued fault is consumed here, but only Silence changes what is sent.
        fault = TakeFault();
        if (m_textHandler)
            answer = m_textHandler(*this, query);
    }
    m_changed.notify_all();
    if (fault && fault->fault == Fault::Silence)
        return;
    // The answer goes out unframed; an empty answer, as when no handler is set, writes nothing.
    WriteBytes(answer);
}

void PrinterEmulator::SendReply(uint8_t sequence, uint8_t command, const Reply &reply,
                                std::optional<FaultSpec> fault) {
    Bytes body;
    {
        auto lock = Lock();
        // Each header byte comes from the override first, then the reply, then the device state;
        // error has no state fallback.
        body = {sequence, command,
                m_header.status.value_or(reply.status.value_or(m_state.StatusByte())),
                m_header.error.value_or(reply.error),
                m_header.extFlags.value_or(reply.extFlags.value_or(m_state.ExtFlags()))};
    }
    Bytes data = reply.data;
    if (fault && fault->fault == Fault::TruncatedData && data.size() > fault->keepBytes)
        data.resize(fault->keepBytes);
    body.insert(body.end(), data.begin(), data.end());

    // kind is only read where fault is present.
    Fault kind = fault ? fault->fault : Fault::TruncatedData;
    if (fault) {
        switch (kind) {
        // These five kinds replace the frame and return early; ShortPayload, BadChecksum,
        // SynAfterAck and TruncatedData shape the normal frame below.
        case Fault::SynFirst:
            WriteBytes(Bytes{SYN});
            return;
        case Fault::LoneNak:
            WriteBytes(Bytes{NAK});
            return;
        case Fault::Silence:
            return;
        case Fault::AckEnq:
            WriteBytes(Bytes{ACK, ENQ});
            return;
        case Fault::NakFrame:
            WriteBytes(Frame(NAK, body, false));
            return;
        case Fault::ShortPayload:
            // Three bytes keep sequence, command and status, dropping error, extFlags and all
            // data.
            body.resize(3);
            break;
        default:
            break;
        }
    }
    Bytes out = Frame(ACK, body, fault && kind == Fault::BadChecksum);
    if (fault && kind == Fault::SynAfterAck) {
        // The SYN bytes go right after the leading ACK, before DLE STX.
        out.insert(out.begin() + 1, static_cast<size_t>(fault->synCount), SYN);
    }
    if (reply.busySeconds > 0) {
        // A long job: acknowledge, keep the driver waiting with SYN bytes,
        // then answer.
        WriteBytes(Bytes{ACK});
        auto until =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(reply.busySeconds);
        // Stop cuts the SYN stream short, and the frame is still written afterwards.
        while (std::chrono::steady_clock::now() < until && m_running) {
            WriteBytes(Bytes{SYN});
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        // The ACK has already been sent, so the frame's own lead byte is removed.
        out.erase(out.begin());
    }
    Trace("->", out);
    WriteBytes(out);
}

// With pacing on, a request takes its wire time to arrive; the pty delivers
// it at once, so the printer side waits for it before it answers.
void PrinterEmulator::PaceWire(size_t bytes) {
    const uint32_t baud = m_paceBaud;
    if (baud == 0)
        return;
    // Example: a 24-byte frame at 9600 baud waits 240/9600 s, which is 25 ms.
    std::this_thread::sleep_for(
        std::chrono::duration<double>(10.0 * static_cast<double>(bytes) / baud));
}

// Every byte to the master side; false when the pty refuses them.
bool PrinterEmulator::WriteAll(std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // EINTR, EAGAIN and zero-byte writes retry; other errors leave the rest unsent, and
        // m_bytesOut counts only accepted bytes.
        ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            m_bytesOut += static_cast<uint64_t>(n);
        } else if (n < 0 && errno != EINTR && errno != EAGAIN)
            return false;
    }
    return true;
}

void PrinterEmulator::WriteBytes(std::span<const uint8_t> bytes) {
    const uint32_t baud = m_paceBaud;
    if (baud == 0) {
        WriteAll(bytes);
        return;
    }
    // Ten bits a byte at the line rate: start, eight data bits, stop. A burst
    // is handed over when its last byte is complete.
    const auto perByte = std::chrono::duration<double>(10.0 / baud);
    // A paceBurst of zero counts as one.
    const size_t burst = m_options.paceBurst > 0 ? m_options.paceBurst : 1;
    const auto start = std::chrono::steady_clock::now();
    for (size_t done = 0; done < bytes.size();) {
        const size_t count = std::min(burst, bytes.size() - done);
        // Each deadline is measured from start, not from the last sleep, so oversleeping does not
        // pile up. Example: 9600 baud with bursts of 16 hands bytes over at about 16.7 ms, 33.3
        // ms, and so on.
        std::this_thread::sleep_until(
            start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        perByte * static_cast<double>(done + count)));
        // A failed write drops the rest of the message.
        if (!WriteAll(bytes.subspan(done, count)))
            return;
        done += count;
    }
}

} // namespace krv::emu
