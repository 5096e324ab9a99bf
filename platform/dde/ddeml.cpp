/*
 * Provides the DDEML calls (instances, string and data handles, service names, conversations and
 * client transactions) over local stream sockets kept in one shared folder. All handles and
 * instances live in the process-wide Library tables behind one mutex. Callbacks run after that
 * lock is released, so a callback can call back into these functions. An instance made on a thread
 * with a Qt event loop gets a Hub there. The Hub's Listeners accept connections on its notice and
 * service sockets, and each connection becomes a Link that decodes frames and answers them through
 * the instance's callback. A client end is read directly by DdeClientTransaction while a
 * transaction runs and is watched by the hub between transactions. Socket readiness comes from one
 * epoll set per hub, waited on by a separate thread whose reports are posted back to the hub's
 * thread.
 */
#include "platform/dde/ddeml.h"

#include "platform/dde/ddesock.h"
#include "platform/dde/ddewire.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <poll.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace dde {

namespace {

using wire::DecodeResult;
using wire::Message;
using wire::Type;

// How long one side waits to hand a frame to a partner that does not read.
constexpr int SendTimeoutMs = 1000;

// Folds only the ASCII letters A to Z; every other byte, UTF-8 included, is kept. The folded text
// is the atom key, so "Topic" and "TOPIC" share one handle.
std::string Lower(std::string_view text) {
    std::string key(text);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return key;
}

// Comparing sizes first skips both copies when the lengths differ; ASCII folding never changes a
// length.
bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && Lower(a) == Lower(b);
}

class Hub;

// Calls its handler on the hub's thread when a socket can be read, as a
// socket notifier would. A thread of the hub's waits for all of them in one
// epoll set instead of the event loop: once a notifier has been made, Qt's
// loop walks its table of them on every wake-up for the rest of the run, ten
// a second for the idle scheduler. Level-triggered, one report at a time: the
// socket is armed again once the handler has returned, while enabled.
class SocketWatch : public QObject {
public:
    // Registers the fd with the hub's epoll set; when the hub hands back no token, a
    // QSocketNotifier on the constructing thread takes over.
    SocketWatch(int fd, Hub* hub, std::function<void()> onReadable, QObject* parent = nullptr);
    ~SocketWatch() override;
    void setEnabled(bool enabled);
    // A report from the waiting thread, on the hub's thread.
    void Fire();

private:
    void Arm(bool on);

    Hub* Owner;
    int Fd;
    std::uint64_t Token = 0;  // 0 when the hub could not wait for it
    // Enabled is what the owner asked for. Armed is whether the epoll set will report the socket
    // next time: the set disarms it after each report.
    bool Enabled = true;
    bool Armed = false;
    std::function<void()> OnReadable;
    std::unique_ptr<QSocketNotifier> Fallback;
};

// Shared by the Library table, the Link or client watcher that reads it, and any thread running a
// transaction on it. The socket is closed only when the last holder lets go.
struct Conversation {
    HCONV Handle = 0;
    DWORD Instance = 0;
    bool Client = false;
    bool SameInstance = false;
    int Fd = -1;
    std::string Service;
    std::string Topic;

    std::mutex WriteLock;  // one frame at a time on the socket
    std::mutex Lock;       // guards the fields below
    bool Busy = false;     // a client transaction reads the socket itself
    bool Closed = false;
    // Set when the client watcher fired during a transaction and disabled itself. The transaction
    // turns it back on when it ends.
    bool WatchParked = false;
    // The numbers of client transactions, matched against the Tx of answers so that late answers
    // can be told apart.
    std::uint32_t NextTx = 1;
    // Bytes read but not yet decoded. During a transaction ReadFrame uses them, and between
    // transactions OnClientReadable does, with Busy keeping the two apart.
    std::string Inbox;
    QPointer<SocketWatch> Watcher;  // client side; used on the instance's thread only

    Conversation() = default;
    Conversation(const Conversation&) = delete;
    Conversation& operator=(const Conversation&) = delete;
    ~Conversation() {
        if (Fd >= 0)
            close(Fd);
    }

    // The deadline is an absolute time on the sock::NowMs clock. WriteLock keeps a goodbye sent
    // from one thread from interleaving with a request sent from another.
    bool Send(const Message& message, long long deadline) {
        std::lock_guard<std::mutex> guard(WriteLock);
        return sock::SendAll(Fd, wire::Encode(message), deadline);
    }

    // Marks the conversation ended; true when it was still open.
    bool MarkClosed() {
        std::lock_guard<std::mutex> guard(Lock);
        bool wasOpen = !Closed;
        Closed = true;
        return wasOpen;
    }
};

struct Service {
    std::string Name;
    // The socket file of the service, removed from the folder when the service is unregistered or
    // the instance ends.
    std::string Path;
};

// Held by shared_ptr, so a caller that found it keeps it usable after DdeUninitialize has erased
// it from the table. LastError is atomic because several paths set it after releasing the library
// lock.
struct Instance {
    DWORD Id = 0;
    PFNCALLBACK Callback = nullptr;
    DWORD Flags = 0;
    std::atomic<UINT> LastError{DMLERR_NO_ERROR};
    std::string Folder;
    std::string NoticePath;
    Hub* HubObject = nullptr;  // null without an event loop, and once uninitialised
    std::vector<Service> Services;
};

struct Atom {
    // Keeps the spelling of the first creation; later creations that differ only in case reuse it.
    std::string Text;
    long Refs = 0;
};

struct DataObject {
    // The instance whose DdeUninitialize erases this data.
    DWORD Owner = 0;
    std::string Bytes;
    UINT Format = 0;
    // Handles the application owns survive being sent as a request's answer; others are erased
    // once sent.
    bool AppOwned = false;
};

// Process-wide tables. Never held while a callback runs or a socket waits.
struct Library {
    // Handles of each kind are handed out in increasing order from separate starting values.
    std::mutex Lock;
    DWORD NextInstance = 1;
    HSZ NextAtom = 0xC000;
    HCONV NextConversation = 0x10000000;
    HDDEDATA NextData = 0x20000000;
    std::map<DWORD, std::shared_ptr<Instance>> Instances;
    std::map<HCONV, std::shared_ptr<Conversation>> Conversations;
    std::map<std::string, HSZ> AtomKeys;
    std::map<HSZ, Atom> Atoms;
    std::map<HDDEDATA, DataObject> Data;
};

Library& Lib() {
    // Never destroyed: callbacks and threads may still call in during exit.
    static Library* library = new Library;
    return *library;
}

// The caller must hold Lib().Lock. The shared_ptr it returns stays valid after the lock is
// released.
std::shared_ptr<Instance> FindInstanceLocked(DWORD id) {
    auto it = Lib().Instances.find(id);
    return it == Lib().Instances.end() ? nullptr : it->second;
}

std::shared_ptr<Instance> FindInstance(DWORD id) {
    std::lock_guard<std::mutex> guard(Lib().Lock);
    return FindInstanceLocked(id);
}

// Does nothing when the instance has already gone.
void SetError(DWORD id, UINT error) {
    if (auto instance = FindInstance(id))
        instance->LastError = error;
}

// Example: "Sys" then "SYS" gives one handle with Refs 2 and Text "Sys". The second call does not
// create a new entry.
HSZ AddAtomLocked(const std::string& text) {
    Library& lib = Lib();
    std::string key = Lower(text);
    auto it = lib.AtomKeys.find(key);
    if (it != lib.AtomKeys.end()) {
        ++lib.Atoms[it->second].Refs;
        return it->second;
    }
    HSZ handle = lib.NextAtom++;
    lib.AtomKeys[key] = handle;
    lib.Atoms[handle] = Atom{text, 1};
    return handle;
}

// Returns false for an unknown handle. The key is rebuilt by folding the stored text, the same way
// it was made.
bool ReleaseAtomLocked(HSZ handle) {
    Library& lib = Lib();
    auto it = lib.Atoms.find(handle);
    if (it == lib.Atoms.end())
        return false;
    if (--it->second.Refs <= 0) {
        lib.AtomKeys.erase(Lower(it->second.Text));
        lib.Atoms.erase(it);
    }
    return true;
}

// The pointer is valid only while the lock is held and the atom keeps a reference.
const std::string* AtomTextLocked(HSZ handle) {
    auto it = Lib().Atoms.find(handle);
    return it == Lib().Atoms.end() ? nullptr : &it->second.Text;
}

HDDEDATA AddDataLocked(DWORD owner, std::string bytes, UINT format, bool appOwned) {
    HDDEDATA handle = Lib().NextData++;
    Lib().Data[handle] = DataObject{owner, std::move(bytes), format, appOwned};
    return handle;
}

// Calls the instance's callback with string handles for the texts, which
// live as long as the call.
HDDEDATA Invoke(DWORD id, UINT type, UINT format, HCONV conv, const std::string* text1,
                const std::string* text2, HDDEDATA data, ULONG_PTR data1, ULONG_PTR data2) {
    // The callback's string handles are created under the lock and released only after it returns.
    // While it runs they count as one reference each, so a DdeFreeStringHandle from the callback
    // for a handle it did not create can drop them early.
    PFNCALLBACK callback = nullptr;
    HSZ hsz1 = 0;
    HSZ hsz2 = 0;
    {
        std::lock_guard<std::mutex> guard(Lib().Lock);
        auto instance = FindInstanceLocked(id);
        if (!instance)
            return 0;
        callback = instance->Callback;
        hsz1 = text1 ? AddAtomLocked(*text1) : 0;
        hsz2 = text2 ? AddAtomLocked(*text2) : 0;
    }
    // Called without the library lock, so the callback may create handles, disconnect or
    // uninitialise.
    HDDEDATA result = callback(type, format, conv, hsz1, hsz2, data, data1, data2);
    std::lock_guard<std::mutex> guard(Lib().Lock);
    if (hsz1)
        ReleaseAtomLocked(hsz1);
    if (hsz2)
        ReleaseAtomLocked(hsz2);
    return result;
}

// True on a thread whose Qt event loop must keep running while we wait.
bool ThreadHasEventLoop() {
    // Both instances are those of the calling thread: a thread without its own dispatcher counts
    // as having no loop.
    return QCoreApplication::instance() && QAbstractEventDispatcher::instance();
}

// Waits for the socket to become readable; on a thread with an event loop
// its events go on being processed meanwhile.
bool WaitReadable(int fd, long long deadline) {
    // While pumping, it polls in slices of 5 ms and processes events between them. Otherwise it
    // uses 1 s slices, only to check the deadline again. A poll error other than EINTR returns
    // true, so that the following read meets the failure. Example: 12 ms left while pumping gives
    // polls of 5, 5 and 2 ms, then a final 0 ms poll before returning false.
    bool pump = ThreadHasEventLoop();
    for (;;) {
        long long left = std::max(0LL, deadline - sock::NowMs());
        pollfd pfd{fd, POLLIN, 0};
        int r = poll(&pfd, 1, int(std::min(left, pump ? 5LL : 1000LL)));
        if (r > 0 || (r < 0 && errno != EINTR))
            return true;
        if (left == 0)
            return false;
        if (pump)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

enum class ReadOutcome { Message, TimedOut, Gone };

// Reads the next whole frame of a socket into message; inbox keeps the rest.
ReadOutcome ReadFrame(int fd, std::string& inbox, long long deadline, Message& message) {
    for (;;) {
        std::size_t used = 0;
        switch (wire::Decode(inbox, message, used)) {
            case DecodeResult::Complete:
                inbox.erase(0, used);
                return ReadOutcome::Message;
            case DecodeResult::Malformed:
                return ReadOutcome::Gone;
            case DecodeResult::Incomplete:
                break;
        }
        if (!WaitReadable(fd, deadline))
            return ReadOutcome::TimedOut;
        if (sock::ReadSome(fd, inbox) == sock::ReadResult::Closed)
            return ReadOutcome::Gone;
    }
}

// Example: service "Sys", pid 4321, instance 3 gives "Sys(4321.3)".
std::string InstanceSpecificName(const std::string& service, DWORD pid, DWORD instance) {
    return service + "(" + std::to_string(pid) + "." + std::to_string(instance) + ")";
}

// Sends a registration notice to every instance's socket in the folder.
void Broadcast(const std::string& folder, UINT type, const std::string& service, DWORD instance) {
    Message notice;
    notice.Kind = Type::Notice;
    notice.Numbers[0] = type;
    notice.Numbers[1] = DWORD(getpid());
    notice.Numbers[2] = instance;
    notice.Names[0] = service;
    std::string frame = wire::Encode(notice);
    for (const std::string& name : sock::List(folder, "i")) {
        sock::ConnectResult result;
        int fd = sock::ConnectTo(folder + "/" + name, result);
        if (fd < 0)
            continue;
        sock::SendAll(fd, frame, sock::NowMs() + 200);
        close(fd);
    }
}

// Lives on the thread of an instance's event loop and owns what is watched
// there: the listening sockets, the server ends of conversations and the
// watchers of the client ends.
class Hub : public QObject {
public:
    explicit Hub(DWORD instance) : InstanceId(instance) {}
    ~Hub() override;

    void AddListener(int fd, const std::string& path);
    void RemoveListener(const std::string& path);
    void Watch(const std::shared_ptr<Conversation>& conv);
    // The watches' side of the set: a token for the socket's reports, 0 when
    // the set or its thread cannot be had.
    std::uint64_t AddWatch(int fd, SocketWatch* watch);
    void ArmWatch(std::uint64_t token, int fd, bool on);
    void RemoveWatch(std::uint64_t token, int fd);

    const DWORD InstanceId;
    // DdeUninitialize deletes the hub at once only while this is zero. HubScope keeps the count.
    int Depth = 0;  // handlers of this hub now running

private:
    void OnClientReadable(SocketWatch* watch, const std::shared_ptr<Conversation>& conv);
    bool StartWaiting();
    void WaitForSockets();
    void OnSocketsReadable(const std::vector<std::uint64_t>& ready);

    int WatchSet = -1;
    // Its readiness is reported with token 0, which AddWatch never hands out.
    int StopWaiting = -1;  // an eventfd in the set: the waiting thread ends
    std::thread Waiter;
    std::uint64_t LastToken = 0;
    // Used only on the hub's thread. The waiting thread sees tokens alone.
    std::map<std::uint64_t, SocketWatch*> Watches;
};

// Holds the hub through a QPointer, so a hub deleted by the handler is not decremented on the way
// out.
struct HubScope {
    explicit HubScope(Hub* hub) : Target(hub) { ++hub->Depth; }
    ~HubScope() {
        if (Target)
            --Target->Depth;
    }
    QPointer<Hub> Target;
};

// Runs fn with the instance's hub on the hub's thread: at once when called
// there (unless queued is asked for), else posted. False when the instance
// has no hub.
bool RunOnHub(DWORD id, std::function<void(Hub&)> fn, bool queued = false) {
    Hub* hub = nullptr;
    {
        std::lock_guard<std::mutex> guard(Lib().Lock);
        auto instance = FindInstanceLocked(id);
        if (!instance || !instance->HubObject)
            return false;
        hub = instance->HubObject;
        if (queued || QThread::currentThread() != hub->thread()) {
            QMetaObject::invokeMethod(
                hub,
                [hub, fn = std::move(fn)] {
                    HubScope scope(hub);
                    fn(*hub);
                },
                Qt::QueuedConnection);
            return true;
        }
    }
    HubScope scope(hub);
    fn(*hub);
    return true;
}

// The partner of a client conversation went away: its instance hears of it
// on its own thread, after the call that found out has returned.
void NotifyClientDisconnect(const std::shared_ptr<Conversation>& conv) {
    // Copies plain values instead of the conversation. Queued, the callback runs only after
    // DdeClientTransaction has cleared Busy and returned.
    HCONV handle = conv->Handle;
    DWORD id = conv->Instance;
    ULONG_PTR same = conv->SameInstance;
    RunOnHub(
        id,
        [handle, id, same](Hub&) {
            Invoke(id, XTYP_DISCONNECT, 0, handle, nullptr, nullptr, 0, 0, same);
        },
        true);
}

// A server end of a conversation, or a connection that brings a notice.
class Link : public QObject {
public:
    // Parented to the hub, so deleting the hub deletes every Link it has.
    Link(Hub* hub, int fd) : QObject(hub), Owner(hub), Conv(std::make_shared<Conversation>()) {
        Conv->Fd = fd;
        Conv->Instance = hub->InstanceId;
        Notifier = std::make_unique<SocketWatch>(fd, hub, [this] { OnReadable(); });
    }

private:
    void OnReadable();
    bool Handle(const Message& message);
    bool HandleConnect(const Message& message);
    bool HandleTransaction(const Message& message);
    void DeliverNotice(const Message& message);
    bool Reply(Message message, std::uint32_t tx);
    void Finish();

    Hub* Owner;
    std::shared_ptr<Conversation> Conv;  // declared before the notifier: the socket outlives it
    std::unique_ptr<SocketWatch> Notifier;
    std::string Inbox;
    // Established means a Connect was accepted. Finished means the link is ending. InHandler means
    // a report is being handled further up the stack.
    bool Established = false;
    bool Finished = false;
    bool InHandler = false;
};

// A callback that pumps events (WaitReadable, or its own loop) can make this report arrive again
// while a handler is still on the stack. Handling it would interleave two reads of the same Inbox.
void Link::OnReadable() {
    if (InHandler) {
        // A callback is processing events: come back when it has returned.
        Notifier->setEnabled(false);
        return;
    }
    HubScope scope(Owner);
    InHandler = true;
    // One read per call: the notifier calls again while more is waiting, and
    // a flooding partner cannot hold the thread.
    sock::ReadResult result = sock::ReadSome(Conv->Fd, Inbox);
    // Acts on every complete frame received so far. An incomplete tail waits in Inbox for the next
    // read.
    for (;;) {
        Message message;
        std::size_t used = 0;
        DecodeResult decoded = wire::Decode(Inbox, message, used);
        if (decoded == DecodeResult::Incomplete)
            break;
        if (decoded == DecodeResult::Malformed) {
            Finish();
            return;
        }
        Inbox.erase(0, used);
        if (!Handle(message)) {
            Finish();
            return;
        }
        if (Finished)
            return;
    }
    // The end of the stream is acted on only after the frames that came before it.
    if (result == sock::ReadResult::Closed) {
        Finish();
        return;
    }
    // InHandler is cleared before the watch is re-enabled, so the next report is handled rather
    // than disabled again.
    InHandler = false;
    Notifier->setEnabled(true);
}

// Before a conversation exists, only a notice or a Connect is accepted: a notice connection never
// becomes established and ends when its sender closes it. Once established, a conversation closed
// here by DdeDisconnect ends the link at the next frame.
bool Link::Handle(const Message& message) {
    if (!Established) {
        if (message.Kind == Type::Notice) {
            DeliverNotice(message);
            return true;
        }
        return message.Kind == Type::Connect && HandleConnect(message);
    }
    {
        std::lock_guard<std::mutex> guard(Conv->Lock);
        if (Conv->Closed)
            return false;
    }
    switch (message.Kind) {
        case Type::Request:
        case Type::Poke:
        case Type::Execute:
            return HandleTransaction(message);
        default:
            return false;  // a disconnect, or a frame that has no place here
    }
}

// Other notice types are ignored. Example: "Sys" from pid 4321, instance 3, reaches the callback
// as "Sys" and "Sys(4321.3)".
void Link::DeliverNotice(const Message& message) {
    UINT type = message.Numbers[0];
    if (type != XTYP_REGISTER && type != XTYP_UNREGISTER)
        return;
    std::string specific =
        InstanceSpecificName(message.Names[0], message.Numbers[1], message.Numbers[2]);
    Invoke(Owner->InstanceId, type, 0, 0, &message.Names[0], &specific, 0, 0, 0);
}

// The callback is asked only when the service is one this instance registered, compared regardless
// of case. A refusal, or a link that ended during the callback, answers Refuse and ends the link.
// The callback receives the topic first and the service second.
bool Link::HandleConnect(const Message& message) {
    const std::string& service = message.Names[0];
    const std::string& topic = message.Names[1];
    bool serves = false;
    {
        std::lock_guard<std::mutex> guard(Lib().Lock);
        if (auto instance = FindInstanceLocked(Owner->InstanceId))
            for (const Service& s : instance->Services)
                serves = serves || SameName(s.Name, service);
    }
    // Flags a connection whose hello carries this process's pid and this instance's id; the
    // callback gets the flag as its last argument.
    bool same = message.Numbers[0] == DWORD(getpid()) && message.Numbers[1] == Owner->InstanceId;
    HDDEDATA accepted =
        serves ? Invoke(Owner->InstanceId, XTYP_CONNECT, 0, 0, &topic, &service, 0, 0, same) : 0;
    if (!accepted || Finished) {
        Message refuse;
        refuse.Kind = Type::Refuse;
        Reply(refuse, message.Tx);
        return false;
    }
    Conv->Service = service;
    Conv->Topic = topic;
    Conv->SameInstance = same;
    {
        std::lock_guard<std::mutex> guard(Lib().Lock);
        Conv->Handle = Lib().NextConversation++;
        Lib().Conversations[Conv->Handle] = Conv;
    }
    // Set before the reply, so that Finish removes the table entry if sending Accept fails.
    Established = true;
    Message accept;
    accept.Kind = Type::Accept;
    if (!Reply(accept, message.Tx))
        return false;
    Invoke(Owner->InstanceId, XTYP_CONNECT_CONFIRM, 0, Conv->Handle, &topic, &service, 0, 0, same);
    return true;
}

// For a request, the data handle the callback returns is looked up. When it is found, its bytes
// and format go back as Data and the handle is erased unless it is application-owned. When it is
// not found, including for 0, Ack with DDE_FNOTPROCESSED is sent. For a poke or execute, the
// incoming bytes are wrapped in a temporary handle that is erased after the callback, so the
// callback must copy what it needs. Only the DDE_FACK and DDE_FBUSY bits of its result are sent
// back.
bool Link::HandleTransaction(const Message& message) {
    DWORD id = Owner->InstanceId;
    Message answer;
    if (message.Kind == Type::Request) {
        HDDEDATA result = Invoke(id, XTYP_REQUEST, message.Numbers[0], Conv->Handle, &Conv->Topic,
                                 &message.Names[0], 0, 0, 0);
        answer.Kind = Type::Ack;
        answer.Numbers[0] = DDE_FNOTPROCESSED;
        // The lock is held through the lookup and copy only; the reply is sent after it is
        // released.
        std::lock_guard<std::mutex> guard(Lib().Lock);
        auto it = Lib().Data.find(result);
        if (it != Lib().Data.end()) {
            answer.Kind = Type::Data;
            answer.Numbers[0] = it->second.Format;
            answer.Data = it->second.Bytes;
            if (!it->second.AppOwned)
                Lib().Data.erase(it);
        }
    } else {
        bool poke = message.Kind == Type::Poke;
        UINT format = poke ? message.Numbers[0] : 0;
        HDDEDATA data;
        {
            std::lock_guard<std::mutex> guard(Lib().Lock);
            data = AddDataLocked(id, message.Data, format, false);
        }
        HDDEDATA result = Invoke(id, poke ? XTYP_POKE : XTYP_EXECUTE, format, Conv->Handle,
                                 &Conv->Topic, poke ? &message.Names[0] : nullptr, data, 0, 0);
        {
            std::lock_guard<std::mutex> guard(Lib().Lock);
            Lib().Data.erase(data);
        }
        answer.Kind = Type::Ack;
        answer.Numbers[0] = DWORD(result) & (DDE_FACK | DDE_FBUSY);
    }
    {
        // Disconnected from within the callback: the partner is told already.
        std::lock_guard<std::mutex> guard(Conv->Lock);
        if (Conv->Closed)
            return false;
    }
    return Reply(std::move(answer), message.Tx);
}

// Echoes the request's transaction number, which the client uses to skip answers to older
// requests.
bool Link::Reply(Message message, std::uint32_t tx) {
    message.Tx = tx;
    return Conv->Send(message, sock::NowMs() + SendTimeoutMs);
}

// shutdown rather than close: the descriptor belongs to Conv and is closed by its destructor,
// while the partner sees end of stream at once. MarkClosed is true only once, so a conversation
// already closed by DdeDisconnect gets no second XTYP_DISCONNECT. The deletion is queued because
// Finish runs inside this Link's own handler.
void Link::Finish() {
    Finished = true;
    Notifier->setEnabled(false);
    shutdown(Conv->Fd, SHUT_RDWR);
    if (Established) {
        {
            std::lock_guard<std::mutex> guard(Lib().Lock);
            Lib().Conversations.erase(Conv->Handle);
        }
        if (Conv->MarkClosed())
            Invoke(Owner->InstanceId, XTYP_DISCONNECT, 0, Conv->Handle, nullptr, nullptr, 0, 0,
                   Conv->SameInstance);
    }
    QMetaObject::invokeMethod(
        Owner, [self = QPointer<Link>(this)] { delete self.data(); }, Qt::QueuedConnection);
}

// Accepts connections to one of the instance's sockets.
class Listener : public QObject {
public:
    Listener(Hub* hub, int fd, const std::string& path) : QObject(hub), Owner(hub), Fd(fd) {
        // The path is the object name RemoveListener looks the listener up by.
        setObjectName(QString::fromStdString(path));
        Notifier = std::make_unique<SocketWatch>(fd, hub, [this] { AcceptAll(); });
    }
    // The watch leaves the epoll set first, while the descriptor is still open.
    ~Listener() override {
        Notifier.reset();
        close(Fd);
    }

    // Accepts until sock::Accept returns a negative value. Each Link is parented to the hub and
    // deletes itself from Finish.
    void AcceptAll() {
        HubScope scope(Owner);
        for (int conn; (conn = sock::Accept(Fd)) >= 0;)
            new Link(Owner, conn);
    }

private:
    Hub* Owner;
    int Fd;
    std::unique_ptr<SocketWatch> Notifier;
};

Hub::~Hub() {
    // What it owns goes first, while the set and the map of watches are here:
    // each watch leaves them as it goes.
    while (!children().isEmpty())
        delete children().constFirst();
    // Writing to the eventfd makes the set report token 0, on which the waiting thread returns and
    // can be joined.
    if (Waiter.joinable()) {
        // Fails only when the count is full, which wakes the thread as well.
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(StopWaiting, &one, sizeof one);
        Waiter.join();
    }
    if (StopWaiting >= 0)
        close(StopWaiting);
    if (WatchSet >= 0)
        close(WatchSet);
}

// Called on the first watch. If the set, the eventfd or the thread cannot be had, everything made
// so far is closed and false is returned, and each watch then uses a socket notifier.
bool Hub::StartWaiting() {
    const int set = epoll_create1(EPOLL_CLOEXEC);
    const int stop = set < 0 ? -1 : eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.u64 = 0;
    if (stop < 0 || epoll_ctl(set, EPOLL_CTL_ADD, stop, &wake) != 0) {
        if (stop >= 0)
            close(stop);
        if (set >= 0)
            close(set);
        return false;
    }
    WatchSet = set;
    StopWaiting = stop;
    try {
        Waiter = std::thread([this] { WaitForSockets(); });
    } catch (const std::system_error&) {
        close(StopWaiting);
        close(WatchSet);
        // Reset so that a later AddWatch tries again, and the destructor closes nothing twice.
        WatchSet = StopWaiting = -1;
        return false;
    }
    return true;
}

std::uint64_t Hub::AddWatch(int fd, SocketWatch* watch) {
    if (WatchSet < 0 && !StartWaiting())
        return 0;
    // The pre-increment starts tokens at 1, keeping 0 for the stop event and for failure.
    const std::uint64_t token = ++LastToken;
    epoll_event event{};
    // EPOLLONESHOT disarms the fd after each report, until ArmWatch enables it again. This gives
    // the one report at a time that SocketWatch relies on.
    event.events = EPOLLIN | EPOLLONESHOT;
    event.data.u64 = token;
    if (epoll_ctl(WatchSet, EPOLL_CTL_ADD, fd, &event) != 0)
        return 0;
    Watches[token] = watch;
    return token;
}

void Hub::ArmWatch(std::uint64_t token, int fd, bool on) {
    epoll_event event{};
    // Disarming keeps the fd in the set with no events; only RemoveWatch takes it out.
    event.events = (on ? std::uint32_t(EPOLLIN) : 0u) | EPOLLONESHOT;
    event.data.u64 = token;
    epoll_ctl(WatchSet, EPOLL_CTL_MOD, fd, &event);
}

void Hub::RemoveWatch(std::uint64_t token, int fd) {
    // Erasing first means a report still queued for this token finds no watch.
    if (Watches.erase(token))
        epoll_ctl(WatchSet, EPOLL_CTL_DEL, fd, nullptr);
}

// Runs on its own thread. It touches only the epoll set and posts tokens to the hub's thread, and
// never reads the Watches map. A wait can return at most 16 reports, and they are posted together
// in one queued call.
void Hub::WaitForSockets() {
    pthread_setname_np(pthread_self(), "ql-dde-watch");
    epoll_event events[16];
    for (;;) {
        const int n = epoll_wait(WatchSet, events, 16, -1);
        if (n < 0 && errno == EINTR)
            continue;
        // Any other error ends the thread. Its watches then get no further reports.
        if (n < 0)
            return;
        std::vector<std::uint64_t> ready;
        for (int i = 0; i < n; ++i) {
            // Read as a value: the kernel's event is packed, its token unaligned.
            const std::uint64_t token = events[i].data.u64;
            if (token == 0)
                return;
            ready.push_back(token);
        }
        // Dropped by Qt if the hub is gone before it runs.
        QMetaObject::invokeMethod(
            this, [this, ready] { OnSocketsReadable(ready); }, Qt::QueuedConnection);
    }
}

// A token whose watch has gone meanwhile is passed over: tokens are not
// used twice.
void Hub::OnSocketsReadable(const std::vector<std::uint64_t>& ready) {
    // The lookup is repeated for each token, because a handler fired earlier in the batch may
    // delete later watches.
    for (std::uint64_t token : ready) {
        auto found = Watches.find(token);
        if (found != Watches.end())
            found->second->Fire();
    }
}

SocketWatch::SocketWatch(int fd, Hub* hub, std::function<void()> onReadable, QObject* parent)
    : QObject(parent), Owner(hub), Fd(fd), OnReadable(std::move(onReadable)) {
    Token = Owner->AddWatch(fd, this);
    // Registration with EPOLLIN already armed the socket.
    if (Token) {
        Armed = true;
        return;
    }
    Fallback = std::make_unique<QSocketNotifier>(qintptr(fd), QSocketNotifier::Read);
    connect(Fallback.get(), &QSocketNotifier::activated, this, [this] { OnReadable(); });
}

SocketWatch::~SocketWatch() {
    if (Token)
        Owner->RemoveWatch(Token, Fd);
}

// With the epoll set, enabling re-arms with EPOLLIN. The socket is level-triggered, so data
// already waiting is reported again at once.
void SocketWatch::setEnabled(bool enabled) {
    Enabled = enabled;
    if (Fallback)
        Fallback->setEnabled(enabled);
    else if (Armed != enabled)
        Arm(enabled);
}

void SocketWatch::Fire() {
    // The set disarmed the socket when it reported it.
    Armed = false;
    if (!Enabled)
        return;
    // The handler may delete this watch (Listener removal), so after it returns nothing of this
    // object is touched unless the pointer is still set.
    const QPointer<SocketWatch> self(this);
    OnReadable();
    // A handler that called setEnabled(true) has already re-armed the socket. This check keeps the
    // socket from being armed twice.
    if (self && Enabled && !Armed)
        Arm(true);
}

void SocketWatch::Arm(bool on) {
    Armed = on;
    Owner->ArmWatch(Token, Fd, on);
}

void Hub::AddListener(int fd, const std::string& path) {
    // The Listener takes the fd and closes it in its destructor.
    new Listener(this, fd, path);
}

void Hub::RemoveListener(const std::string& path) {
    // Deleting null does nothing when no listener has that path.
    delete findChild<Listener*>(QString::fromStdString(path), Qt::FindDirectChildrenOnly);
}

// The watch is parented to the hub, so it goes with it. The lambda's check stops reports once the
// conversation's QPointer is cleared by the watch's deletion.
void Hub::Watch(const std::shared_ptr<Conversation>& conv) {
    // The conversation holds the watch weakly; the watch holds it.
    conv->Watcher = new SocketWatch(
        conv->Fd, this,
        [this, conv] {
            if (conv->Watcher)
                OnClientReadable(conv->Watcher, conv);
        },
        this);
}

// Between transactions the partner may only say goodbye, or deliver an
// answer that came too late.
void Hub::OnClientReadable(SocketWatch* watch, const std::shared_ptr<Conversation>& conv) {
    HubScope scope(this);
    bool gone = false;
    {
        std::lock_guard<std::mutex> guard(conv->Lock);
        if (conv->Busy) {
            watch->setEnabled(false);
            conv->WatchParked = true;
            return;
        }
        if (!conv->Closed) {
            bool closed = sock::ReadSome(conv->Fd, conv->Inbox) == sock::ReadResult::Closed;
            for (;;) {
                Message message;
                std::size_t used = 0;
                DecodeResult decoded = wire::Decode(conv->Inbox, message, used);
                if (decoded == DecodeResult::Incomplete)
                    break;
                conv->Inbox.erase(0, used);
                if (decoded == DecodeResult::Malformed ||
                    (message.Kind != Type::Data && message.Kind != Type::Ack)) {
                    closed = true;
                    break;
                }
            }
            // Nothing ended: the watch stays armed through Fire.
            if (!closed)
                return;
            conv->Closed = true;
            gone = true;
        }
    }
    watch->setEnabled(false);
    shutdown(conv->Fd, SHUT_RDWR);
    // Deletion is queued because this runs inside the watch's own report.
    QMetaObject::invokeMethod(
        this, [w = QPointer<SocketWatch>(watch)] { delete w.data(); }, Qt::QueuedConnection);
    // XTYP_DISCONNECT is delivered only when this call found the end, not after a local
    // DdeDisconnect.
    if (gone)
        Invoke(InstanceId, XTYP_DISCONNECT, 0, conv->Handle, nullptr, nullptr, 0, 0,
               conv->SameInstance);
}

// Ends our side of a conversation: the partner is told, and whatever
// watches the socket on the instance's thread sees it close.
void CloseConversation(const std::shared_ptr<Conversation>& conv) {
    // The goodbye is sent only by the call that closes the conversation, within 200 ms. Shutting
    // down either way lets a Link or client watch see end of stream and tear down.
    if (conv->MarkClosed()) {
        Message goodbye;
        goodbye.Kind = Type::Disconnect;
        conv->Send(goodbye, sock::NowMs() + 200);
    }
    shutdown(conv->Fd, SHUT_RDWR);
}

}  // namespace

// A nonzero *pidInst only replaces the flags of an existing instance. A new instance is put in the
// table only once it is fully built; an id taken before a failure is not reused. Without an event
// loop on the calling thread there is no notice socket and no hub, so the instance cannot register
// services or hear notices.
UINT DdeInitialize(DWORD* pidInst, PFNCALLBACK pfnCallback, DWORD afCmd, DWORD ulRes) {
    if (!pidInst || !pfnCallback || ulRes != 0)
        return DMLERR_INVALIDPARAMETER;
    if (*pidInst != 0) {
        std::lock_guard<std::mutex> guard(Lib().Lock);
        auto instance = FindInstanceLocked(*pidInst);
        if (!instance)
            return DMLERR_INVALIDPARAMETER;
        instance->Flags = afCmd;
        return DMLERR_NO_ERROR;
    }
    auto instance = std::make_shared<Instance>();
    instance->Callback = pfnCallback;
    instance->Flags = afCmd;
    instance->Folder = sock::Folder();
    if (instance->Folder.empty())
        return DMLERR_SYS_ERROR;
    // Clears the folder of sockets left by processes that no longer run, before this instance's
    // file is added.
    sock::SweepDeadProcesses(instance->Folder);
    {
        std::lock_guard<std::mutex> guard(Lib().Lock);
        instance->Id = Lib().NextInstance++;
    }
    if (ThreadHasEventLoop()) {
        std::string name = sock::InstanceFileName(getpid(), instance->Id);
        int fd = sock::ListenAt(instance->Folder, name);
        if (fd < 0)
            return DMLERR_SYS_ERROR;
        instance->NoticePath = instance->Folder + "/" + name;
        instance->HubObject = new Hub(instance->Id);
        instance->HubObject->AddListener(fd, instance->NoticePath);
    }
    std::lock_guard<std::mutex> guard(Lib().Lock);
    Lib().Instances[instance->Id] = instance;
    *pidInst = instance->Id;
    return DMLERR_NO_ERROR;
}

// The instance, its conversations and its data handles leave the tables under the lock, so no
// other caller finds them. String handles are process-wide and are kept. Conversations are closed
// after the lock is released, because each goodbye may wait up to 200 ms.
BOOL DdeUninitialize(DWORD idInst) {
    std::shared_ptr<Instance> instance;
    std::vector<std::shared_ptr<Conversation>> conversations;
    {
        std::lock_guard<std::mutex> guard(Lib().Lock);
        Library& lib = Lib();
        auto it = lib.Instances.find(idInst);
        if (it == lib.Instances.end())
            return win32::FALSE;
        instance = it->second;
        lib.Instances.erase(it);
        for (auto c = lib.Conversations.begin(); c != lib.Conversations.end();) {
            if (c->second->Instance == idInst) {
                conversations.push_back(c->second);
                c = lib.Conversations.erase(c);
            } else {
                ++c;
            }
        }
        std::erase_if(lib.Data, [&](const auto& d) { return d.second.Owner == idInst; });
    }
    for (const auto& conv : conversations)
        CloseConversation(conv);
    if (!instance->NoticePath.empty())
        unlink(instance->NoticePath.c_str());
    for (const Service& service : instance->Services) {
        unlink(service.Path.c_str());
        Broadcast(instance->Folder, XTYP_UNREGISTER, service.Name, idInst);
    }
    // Called from a handler of this hub, or from another thread, the hub is deleted later by its
    // own loop instead of under a running handler.
    if (Hub* hub = instance->HubObject) {
        if (QThread::currentThread() == hub->thread() && hub->Depth == 0)
            delete hub;
        else
            hub->deleteLater();
    }
    return win32::TRUE;
}

UINT DdeGetLastError(DWORD idInst) {
    auto instance = FindInstance(idInst);
    // Reading the error clears it.
    return instance ? instance->LastError.exchange(DMLERR_NO_ERROR) : DMLERR_DLL_NOT_INITIALIZED;
}

HSZ DdeCreateStringHandle(DWORD idInst, const char* psz, int iCodePage) {
    if (!psz) {
        SetError(idInst, DMLERR_INVALIDPARAMETER);
        return 0;
    }
    return DdeCreateStringHandle(idInst, std::string(psz), iCodePage);
}

// Only code page 0 or CP_WINANSI. Empty text, text longer than MaxStringLength, and text with an
// embedded zero are refused. Creating text equal to an existing handle's regardless of case
// returns that handle with one more reference, and each needs its own free.
HSZ DdeCreateStringHandle(DWORD idInst, const std::string& text, int iCodePage) {
    std::lock_guard<std::mutex> guard(Lib().Lock);
    auto instance = FindInstanceLocked(idInst);
    if (!instance)
        return 0;
    if ((iCodePage != 0 && iCodePage != CP_WINANSI) || text.empty() ||
        text.size() > MaxStringLength || text.find('\0') != std::string::npos) {
        instance->LastError = DMLERR_INVALIDPARAMETER;
        return 0;
    }
    return AddAtomLocked(text);
}

BOOL DdeFreeStringHandle(DWORD idInst, HSZ hsz) {
    std::lock_guard<std::mutex> guard(Lib().Lock);
    // Any live instance may free any handle: atoms are shared by the process.
    return FindInstanceLocked(idInst) && ReleaseAtomLocked(hsz) ? win32::TRUE : win32::FALSE;
}

// With no buffer it returns the length without the terminator. cchMax counts the terminator:
// "Topic" with cchMax 4 copies "Top" and returns 3.
DWORD DdeQueryString(DWORD idInst, HSZ hsz, char* psz, DWORD cchMax, int iCodePage) {
    std::lock_guard<std::mutex> guard(Lib().Lock);
    auto instance = FindInstanceLocked(idInst);
    const std::string* text = AtomTextLocked(hsz);
    if (!instance || !text)
        return 0;
    if (iCodePage != 0 && iCodePage != CP_WINANSI) {
        instance->LastError = DMLERR_INVALIDPARAMETER;
        return 0;
    }
    if (!psz)
        return DWORD(text->size());
    if (cchMax == 0)
        return 0;
    std::size_t n = std::min<std::size_t>(text->size(), cchMax - 1);
    std::memcpy(psz, text->data(), n);
    psz[n] = '\0';
    return DWORD(n);
}

std::string DdeQueryString(DWORD idInst, HSZ hsz) {
    std::lock_guard<std::mutex> guard(Lib().Lock);
    const std::string* text = AtomTextLocked(hsz);
    // Failure gives an empty string, with no error recorded.
    return FindInstanceLocked(idInst) && text ? *text : std::string();
}

// Orders texts regardless of case and needs no instance. A zero handle sorts before any other, and
// an unknown handle compares as empty text. Example: (0, h) gives −1.
int DdeCmpStringHandles(HSZ hsz1, HSZ hsz2) {
    if (hsz1 == hsz2)
        return 0;
    if (!hsz1 || !hsz2)
        return hsz1 ? 1 : -1;
    std::lock_guard<std::mutex> guard(Lib().Lock);
    const std::string* a = AtomTextLocked(hsz1);
    const std::string* b = AtomTextLocked(hsz2);
    int c = Lower(a ? *a : std::string()).compare(Lower(b ? *b : std::string()));
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

HDDEDATA DdeCreateDataHandle(DWORD idInst, const void* pSrc, DWORD cb, DWORD cbOff, HSZ hszItem,
                             UINT wFmt, UINT afCmd) {
    (void)hszItem;  // the item travels with the transaction, not the data
    std::lock_guard<std::mutex> guard(Lib().Lock);
    auto instance = FindInstanceLocked(idInst);
    if (!instance)
        return 0;
    if (cb > MaxDataSize) {
        instance->LastError = DMLERR_INVALIDPARAMETER;
        return 0;
    }
    // cb bytes are copied from pSrc starting at cbOff. A null pSrc gives cb zero bytes.
    std::string bytes(cb, '\0');
    if (pSrc && cb > 0)
        std::memcpy(bytes.data(), static_cast<const char*>(pSrc) + cbOff, cb);
    return AddDataLocked(idInst, std::move(bytes), wFmt, (afCmd & HDATA_APPOWNED) != 0);
}

// With no buffer it returns the whole size. An offset past the end records an error on the owning
// instance. Example: 10 bytes, cbOff 4, cbMax 100 copies 6 bytes.
DWORD DdeGetData(HDDEDATA hData, void* pDst, DWORD cbMax, DWORD cbOff) {
    std::lock_guard<std::mutex> guard(Lib().Lock);
    auto it = Lib().Data.find(hData);
    if (it == Lib().Data.end())
        return 0;
    const std::string& bytes = it->second.Bytes;
    if (!pDst)
        return DWORD(bytes.size());
    if (cbOff > bytes.size()) {
        if (auto instance = FindInstanceLocked(it->second.Owner))
            instance->LastError = DMLERR_INVALIDPARAMETER;
        return 0;
    }
    std::size_t n = std::min<std::size_t>(cbMax, bytes.size() - cbOff);
    std::memcpy(pDst, bytes.data() + cbOff, n);
    return DWORD(n);
}

BOOL DdeFreeDataHandle(HDDEDATA hData) {
    std::lock_guard<std::mutex> guard(Lib().Lock);
    // No instance is checked: any thread may free any handle.
    return Lib().Data.erase(hData) ? win32::TRUE : win32::FALSE;
}

HDDEDATA DdeNameService(DWORD idInst, HSZ hsz1, HSZ hsz2, UINT afCmd) {
    (void)hsz2;  // reserved
    std::shared_ptr<Instance> instance;
    std::string name;
    {
        // The name is copied under the lock because the handle may be freed by another thread once
        // the lock is released.
        std::lock_guard<std::mutex> guard(Lib().Lock);
        instance = FindInstanceLocked(idInst);
        if (!instance)
            return 0;
        if (hsz1) {
            const std::string* text = AtomTextLocked(hsz1);
            if (!text) {
                instance->LastError = DMLERR_INVALIDPARAMETER;
                return 0;
            }
            name = *text;
        }
    }
    // Registering requires a hub and an instance not made client-only. A name already registered
    // regardless of case returns TRUE without a second socket. The notice is broadcast only after
    // the listener is on the hub, so an instance that hears it can connect.
    if (afCmd & DNS_REGISTER) {
        if (name.empty()) {
            instance->LastError = DMLERR_INVALIDPARAMETER;
            return 0;
        }
        if (!instance->HubObject || (instance->Flags & APPCMD_CLIENTONLY)) {
            instance->LastError = DMLERR_DLL_USAGE;
            return 0;
        }
        {
            std::lock_guard<std::mutex> guard(Lib().Lock);
            for (const Service& s : instance->Services)
                if (SameName(s.Name, name))
                    return win32::TRUE;
        }
        std::string file = sock::ServiceFileName(name, getpid(), idInst);
        int fd = sock::ListenAt(instance->Folder, file);
        if (fd < 0) {
            instance->LastError = DMLERR_SYS_ERROR;
            return 0;
        }
        std::string path = instance->Folder + "/" + file;
        {
            std::lock_guard<std::mutex> guard(Lib().Lock);
            instance->Services.push_back(Service{name, path});
        }
        if (!RunOnHub(idInst, [fd, path](Hub& hub) { hub.AddListener(fd, path); })) {
            close(fd);
            unlink(path.c_str());
            return 0;
        }
        Broadcast(instance->Folder, XTYP_REGISTER, name, idInst);
        return win32::TRUE;
    }
    // A zero hsz1 unregisters every service of the instance. A named service that is not
    // registered is an error.
    if (afCmd & DNS_UNREGISTER) {
        std::vector<Service> removed;
        {
            std::lock_guard<std::mutex> guard(Lib().Lock);
            auto& services = instance->Services;
            for (auto it = services.begin(); it != services.end();) {
                if (name.empty() || SameName(it->Name, name)) {
                    removed.push_back(*it);
                    it = services.erase(it);
                } else {
                    ++it;
                }
            }
        }
        if (!name.empty() && removed.empty()) {
            instance->LastError = DMLERR_INVALIDPARAMETER;
            return 0;
        }
        for (const Service& service : removed) {
            unlink(service.Path.c_str());
            RunOnHub(idInst, [path = service.Path](Hub& hub) { hub.RemoveListener(path); });
            Broadcast(instance->Folder, XTYP_UNREGISTER, service.Name, idInst);
        }
        return win32::TRUE;
    }
    // Filter requests are accepted and change nothing.
    if (afCmd & (DNS_FILTERON | DNS_FILTEROFF))
        return win32::TRUE;
    instance->LastError = DMLERR_INVALIDPARAMETER;
    return 0;
}

// Tries each socket file whose name starts with the service's prefix and keeps the first partner
// that answers Accept. One deadline of ConnectTimeoutMs covers every candidate together. A refused
// candidate's Conversation is dropped at the continue, which closes its socket. Without a hub, no
// watch is set up, and a goodbye is seen only by the next transaction.
HCONV DdeConnect(DWORD idInst, HSZ hszService, HSZ hszTopic, const CONVCONTEXT* pCC) {
    (void)pCC;
    std::shared_ptr<Instance> instance;
    Message hello;
    hello.Kind = Type::Connect;
    hello.Tx = 1;
    {
        std::lock_guard<std::mutex> guard(Lib().Lock);
        instance = FindInstanceLocked(idInst);
        if (!instance)
            return 0;
        const std::string* service = AtomTextLocked(hszService);
        const std::string* topic = AtomTextLocked(hszTopic);
        if (!service || !topic || service->size() > MaxStringLength ||
            topic->size() > MaxStringLength) {
            instance->LastError = DMLERR_INVALIDPARAMETER;
            return 0;
        }
        hello.Names[0] = *service;
        hello.Names[1] = *topic;
    }
    hello.Numbers[0] = DWORD(getpid());
    hello.Numbers[1] = idInst;
    std::string frame = wire::Encode(hello);

    long long deadline = sock::NowMs() + ConnectTimeoutMs.load();
    for (const std::string& name :
         sock::List(instance->Folder, sock::ServicePrefix(hello.Names[0]))) {
        sock::ConnectResult result;
        int fd = sock::ConnectTo(instance->Folder + "/" + name, result);
        if (fd < 0)
            continue;
        auto conv = std::make_shared<Conversation>();
        conv->Fd = fd;
        conv->Instance = idInst;
        conv->Client = true;
        conv->Service = hello.Names[0];
        conv->Topic = hello.Names[1];
        Message answer;
        if (!sock::SendAll(fd, frame, deadline) ||
            ReadFrame(fd, conv->Inbox, deadline, answer) != ReadOutcome::Message ||
            answer.Kind != Type::Accept || answer.Tx != hello.Tx)
            continue;  // refused, or not a partner to talk to
        // Example: for pid 4321 and instance 3, a file name ending in ".4321.3" belongs to this
        // instance.
        conv->SameInstance =
            name.ends_with("." + std::to_string(getpid()) + "." + std::to_string(idInst));
        {
            std::lock_guard<std::mutex> guard(Lib().Lock);
            // The instance was uninitialised during the handshake; its conversation is dropped
            // unregistered.
            if (!FindInstanceLocked(idInst))
                return 0;
            conv->Handle = Lib().NextConversation++;
            Lib().Conversations[conv->Handle] = conv;
        }
        RunOnHub(idInst, [conv](Hub& hub) { hub.Watch(conv); });
        return conv->Handle;
    }
    instance->LastError = DMLERR_NO_CONV_ESTABLISHED;
    return 0;
}

// The handle leaves the table at once. Closing marks the conversation, so this side's watch or
// Link ends it without calling XTYP_DISCONNECT here.
BOOL DdeDisconnect(HCONV hConv) {
    std::shared_ptr<Conversation> conv;
    {
        std::lock_guard<std::mutex> guard(Lib().Lock);
        auto it = Lib().Conversations.find(hConv);
        if (it == Lib().Conversations.end())
            return win32::FALSE;
        conv = it->second;
        Lib().Conversations.erase(it);
    }
    CloseConversation(conv);
    return win32::TRUE;
}

// Only client ends, synchronous calls and request, poke or execute are accepted. Busy marks the
// transaction, so the hub's watch parks instead of reading. A second transaction on the same
// conversation, for instance from a callback run while events are pumped, gets DMLERR_REENTRANCY.
HDDEDATA DdeClientTransaction(const void* pData, DWORD cbData, HCONV hConv, HSZ hszItem, UINT wFmt,
                              UINT wType, DWORD dwTimeout, DWORD* pdwResult) {
    if (pdwResult)
        *pdwResult = 0;
    std::shared_ptr<Conversation> conv;
    Message request;
    {
        std::lock_guard<std::mutex> guard(Lib().Lock);
        auto it = Lib().Conversations.find(hConv);
        if (it == Lib().Conversations.end())
            return 0;
        conv = it->second;
        auto instance = FindInstanceLocked(conv->Instance);
        if (!instance)
            return 0;
        const std::string* item = AtomTextLocked(hszItem);
        bool needsItem = wType == XTYP_REQUEST || wType == XTYP_POKE;
        bool needsData = wType == XTYP_POKE || wType == XTYP_EXECUTE;
        bool valid = conv->Client && dwTimeout != TIMEOUT_ASYNC &&
                     (wType == XTYP_REQUEST || needsData) &&
                     (!needsItem || (item && item->size() <= MaxStringLength)) &&
                     (!needsData || (cbData <= MaxDataSize && (pData || cbData == 0)));
        if (!valid) {
            instance->LastError = DMLERR_INVALIDPARAMETER;
            return 0;
        }
        request.Kind = wType == XTYP_REQUEST ? Type::Request
                       : wType == XTYP_POKE  ? Type::Poke
                                             : Type::Execute;
        request.Numbers[0] = wFmt;
        if (needsItem)
            request.Names[0] = *item;
        if (needsData)
            request.Data.assign(static_cast<const char*>(pData), cbData);
    }
    UINT timeoutError = wType == XTYP_REQUEST ? DMLERR_DATAACKTIMEOUT
                        : wType == XTYP_POKE  ? DMLERR_POKEACKTIMEOUT
                                              : DMLERR_EXECACKTIMEOUT;
    {
        std::lock_guard<std::mutex> guard(conv->Lock);
        if (conv->Closed || conv->Busy) {
            SetError(conv->Instance, conv->Closed ? DMLERR_NO_CONV_ESTABLISHED : DMLERR_REENTRANCY);
            return 0;
        }
        conv->Busy = true;
        request.Tx = conv->NextTx++;
    }

    // The clock counts whole milliseconds: one more keeps the wait from ending early.
    long long deadline = sock::NowMs() + dwTimeout + 1;
    UINT error = DMLERR_NO_ERROR;
    HDDEDATA result = 0;
    Message answer;
    // A failed send counts as the partner gone. TimedOut is only the starting value that enters
    // the loop.
    ReadOutcome outcome = conv->Send(request, deadline) ? ReadOutcome::TimedOut : ReadOutcome::Gone;
    while (outcome != ReadOutcome::Gone) {
        outcome = ReadFrame(conv->Fd, conv->Inbox, deadline, answer);
        if (outcome != ReadOutcome::Message)
            break;
        if (answer.Kind != Type::Data && answer.Kind != Type::Ack) {
            outcome = ReadOutcome::Gone;  // a goodbye, or a partner out of step
            break;
        }
        // Answers with an earlier Tx belong to requests that timed out, and are skipped.
        if (answer.Tx == request.Tx)
            break;  // older ones answer requests that timed out
    }

    bool partnerLeft = false;
    // A Data answer to a request becomes a new data handle owned by the instance, which the caller
    // frees. An Ack with DDE_FACK to a poke or execute gives TRUE. Anything else is busy or not
    // processed, according to the Ack's DDE_FBUSY bit.
    if (outcome == ReadOutcome::Message) {
        if (answer.Kind == Type::Data && wType == XTYP_REQUEST) {
            std::lock_guard<std::mutex> guard(Lib().Lock);
            result =
                AddDataLocked(conv->Instance, std::move(answer.Data), answer.Numbers[0], false);
            if (pdwResult)
                *pdwResult = DDE_FACK;
        } else if (answer.Kind == Type::Ack && (answer.Numbers[0] & DDE_FACK) &&
                   wType != XTYP_REQUEST) {
            result = win32::TRUE;
            if (pdwResult)
                *pdwResult = DDE_FACK;
        } else {
            DWORD status = answer.Kind == Type::Ack ? answer.Numbers[0] & DDE_FBUSY : 0;
            error = status ? DMLERR_BUSY : DMLERR_NOTPROCESSED;
            if (pdwResult)
                *pdwResult = status;
        }
    } else if (outcome == ReadOutcome::TimedOut) {
        error = timeoutError;
    } else {
        // The call that found the partner gone reports the timeout error and the disconnect. If
        // the conversation had already been closed here, it reports DMLERR_NO_CONV_ESTABLISHED.
        partnerLeft = conv->MarkClosed();
        error = partnerLeft ? timeoutError : DMLERR_NO_CONV_ESTABLISHED;
        shutdown(conv->Fd, SHUT_RDWR);
    }

    bool parked;
    {
        std::lock_guard<std::mutex> guard(conv->Lock);
        conv->Busy = false;
        parked = conv->WatchParked;
        conv->WatchParked = false;
    }
    // A watch that parked during the transaction is enabled again on the hub's thread, so a
    // goodbye that arrived meanwhile is still seen.
    if (parked)
        RunOnHub(conv->Instance, [conv](Hub&) {
            if (conv->Watcher)
                conv->Watcher->setEnabled(true);
        });
    // Posted after Busy is cleared, so the disconnect callback can see the conversation as idle.
    if (partnerLeft)
        NotifyClientDisconnect(conv);
    if (error != DMLERR_NO_ERROR)
        SetError(conv->Instance, error);
    return result;
}

}  // namespace dde
