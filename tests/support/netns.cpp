/*
 * Builds throwaway network namespaces for tests with iproute2's ip: an inside and a peer namespace
 * joined by a veth pair, and on request a far namespace reached through the peer acting as a
 * router. runInside creates them as root, then re-executes the test program in the inside
 * namespace through `ip netns exec`, passing the names in PW_NETNS variables so the child rebuilds
 * the layout with fromEnvironment. The parent's object removes the namespaces in destroy, and
 * StopSignals passes stop signals to the child so that this removal still runs. Commands go
 * through runProcess, socket work runs on a thread that has joined a namespace, and pushBytes
 * sends raw Ethernet frames across the pair and checks the sender's byte counter.
 */
#include "support/netns.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// The process environment, handed to posix_spawnp so spawned commands inherit the current
// variables.
extern char** environ;

namespace {

// These five variables carry the layout from the parent to the re-executed child: runSelfInside
// sets them, fromEnvironment reads them.
const char* const EnvName = "PW_NETNS";
const char* const EnvPeerName = "PW_NETNS_PEER";
const char* const EnvIfName = "PW_NETNS_IF";
const char* const EnvPeerIfName = "PW_NETNS_PEER_IF";
const char* const EnvFar = "PW_NETNS_FAR";
// Every namespace name starts with this prefix; create matches it to find leftovers of killed
// runs.
const QString Prefix = QStringLiteral("pwtest-");
// `ip netns exec` lays files from /etc/netns/<name>/ over /etc for the programs it runs;
// writeEtcFile writes there, and deletion removes the folder.
const QString EtcNetns = QStringLiteral("/etc/netns/");
// IEEE 802 local experimental type: no protocol of the kernel takes it.
constexpr unsigned short PushEtherType = 0x88B5;

// The pid of the child runSelfInside is waiting for, 0 otherwise; the signal handler reads it to
// pass signals on.
std::atomic<int> forwardTo{0};
// The number of the last stop signal received, 0 while none has arrived; written from the signal
// handler, hence volatile sig_atomic_t.
volatile sig_atomic_t stopRequested = 0;

// Tries PATH's folders first, then the usual sbin and bin folders, and returns the first
// executable `ip`: with PATH "/usr/local/bin:/usr/bin" it checks /usr/local/bin/ip, /usr/bin/ip,
// then /usr/sbin/ip and the rest; empty when none is found.
QString findIp()
{
    QStringList dirs = QString::fromLocal8Bit(qgetenv("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    dirs << QStringLiteral("/usr/sbin") << QStringLiteral("/sbin") << QStringLiteral("/usr/bin")
         << QStringLiteral("/bin");
    for (const QString& dir : dirs) {
        const QString path = dir + QStringLiteral("/ip");
        if (::access(QFile::encodeName(path).constData(), X_OK) == 0)
            return path;
    }
    return {};
}

const QString& ipPath()
{
    // Looked up once, on the first call, and kept for the process's life.
    static const QString path = findIp();
    return path;
}

// Runs a program (searched in PATH) and collects its output; -1 when it could
// not run or ended by a signal.
int runProcess(const QStringList& argv, QByteArray* out, QByteArray* err)
{
    // The encoded bytes live in `args` so that the char pointers in cargv stay valid until the
    // spawn; cargv is built only after args is complete.
    std::vector<QByteArray> args;
    for (const QString& a : argv)
        args.push_back(QFile::encodeName(a));
    std::vector<char*> cargv;
    for (QByteArray& a : args)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);

    int outPipe[2];
    int errPipe[2];
    // Close-on-exec keeps the pipe ends out of the child; the copies dup2 makes on descriptors 1
    // and 2 do not carry the flag, so only those reach the program.
    if (::pipe2(outPipe, O_CLOEXEC) != 0)
        return -1;
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input comes from /dev/null, so a command that reads input sees end of file instead
    // of waiting.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
    // The parent closes its write ends right after the spawn, so each pipe reports end of file
    // once the child's copies close.
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);

    if (spawned == 0) {
        // Both pipes are drained in one loop, so a child that fills one pipe while the other is
        // being read cannot stall.
        pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
        int open = 2;
        while (open > 0) {
            // No timeout: the loop ends only when both pipes are closed or poll fails with
            // something other than an interruption.
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            for (pollfd& p : fds) {
                // A pipe marked -1 is finished; poll ignores negative descriptors, and this check
                // skips it when reading.
                if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                char chunk[4096];
                const ssize_t n = ::read(p.fd, chunk, sizeof chunk);
                if (n > 0) {
                    // A null `out` or `err` means that stream's bytes are read and dropped, which
                    // still keeps the pipe from filling.
                    QByteArray* into = p.fd == outPipe[0] ? out : err;
                    if (into)
                        into->append(chunk, n);
                } else if (n == 0 || errno != EINTR) {
                    p.fd = -1;
                    --open;
                }
            }
        }
    }
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    if (spawned != 0)
        return -1;
    int status = 0;
    // The child is always reaped, retrying when a signal interrupts the wait.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    // A normal exit gives its code; ending by a signal gives -1, like a failed spawn.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs `work` on a thread that has joined the named namespace: sockets it
// opens stay in that namespace for their whole life, whichever thread uses them.
bool inNamespace(const QString& ns, const std::function<bool(QString*)>& work, QString* error)
{
    // setns moves only the calling thread, so a throwaway thread joins the namespace and the
    // caller stays where it was. The thread is joined before returning, which keeps the captures
    // by reference valid.
    bool ok = false;
    QString message;
    std::thread worker([&] {
        const QByteArray path = QFile::encodeName(QStringLiteral("/run/netns/") + ns);
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) {
            message =
                QStringLiteral("cannot join %1: %2").arg(ns, QString::fromLocal8Bit(std::strerror(errno)));
            if (fd >= 0)
                ::close(fd);
            return;
        }
        ::close(fd);
        ok = work(&message);
    });
    worker.join();
    if (!ok && error)
        *error = message;
    return ok;
}

// Fetches only what has a non-null pointer, in the order index, hardware address, MTU; the first
// failing ioctl writes `error` and stops. The name must be shorter than IFNAMSIZ so that the
// zeroed request keeps a terminating NUL.
bool interfaceInfo(int sock, const QByteArray& ifName, int* index, unsigned char mac[6], int* mtu,
                   QString* error)
{
    ifreq req{};
    if (ifName.size() >= IFNAMSIZ) {
        *error = QStringLiteral("interface name too long");
        return false;
    }
    std::memcpy(req.ifr_name, ifName.constData(), size_t(ifName.size()));
    auto ask = [&](unsigned long request) {
        if (::ioctl(sock, request, &req) == 0)
            return true;
        *error = QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(ifName),
                                              QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    };
    if (index) {
        if (!ask(SIOCGIFINDEX))
            return false;
        *index = req.ifr_ifindex;
    }
    if (mac) {
        if (!ask(SIOCGIFHWADDR))
            return false;
        // A veth's hardware address is an Ethernet address, so its first six bytes are the whole
        // MAC.
        std::memcpy(mac, req.ifr_hwaddr.sa_data, 6);
    }
    if (mtu) {
        if (!ask(SIOCGIFMTU))
            return false;
        *mtu = req.ifr_mtu;
    }
    return true;
}

// Records the signal so the setup code can see it, and passes it on when a child is being waited
// for.
void forwardSignal(int sig)
{
    stopRequested = sig;
    const int child = forwardTo.load();
    if (child > 0)
        ::kill(child, sig);
}

// While installed, being told to stop is passed on to the program running
// inside, and the namespaces are still removed afterwards.
class StopSignals
{
public:
    // Replacing the default action keeps this process alive on a stop signal, so it can still
    // remove the namespaces; SA_RESTART resumes most interrupted system calls.
    StopSignals()
    {
        struct sigaction action
        {
        };
        action.sa_handler = forwardSignal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        // Saves each old action so the destructor can put it back; a nested StopSignals therefore
        // restores the outer one's handler.
        for (int i = 0; i < 3; ++i)
            ::sigaction(Signals[i], &action, &m_old[i]);
    }
    ~StopSignals()
    {
        for (int i = 0; i < 3; ++i)
            ::sigaction(Signals[i], &m_old[i], nullptr);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    static constexpr int Signals[3] = {SIGTERM, SIGINT, SIGHUP};
    struct sigaction m_old[3];
};

} // namespace

// Removes the namespaces only when this object created them; see destroy.
NetNs::~NetNs()
{
    destroy();
}

// An empty string means namespaces can be built: the effective user is root and ip was found.
QString NetNs::unavailableReason()
{
    if (::geteuid() != 0)
        return QStringLiteral("needs root to build network namespaces");
    if (ipPath().isEmpty())
        return QStringLiteral("needs iproute2's ip");
    return {};
}

// Used in the re-executed child: returns null when PW_NETNS is unset, and otherwise copies the
// five names from the environment. m_owner is not set here; only create sets it.
std::unique_ptr<NetNs> NetNs::fromEnvironment()
{
    const QString name = QString::fromLocal8Bit(qgetenv(EnvName));
    if (name.isEmpty())
        return nullptr;
    auto ns = std::make_unique<NetNs>();
    ns->m_name = name;
    ns->m_peerName = QString::fromLocal8Bit(qgetenv(EnvPeerName));
    ns->m_ifName = QString::fromLocal8Bit(qgetenv(EnvIfName));
    ns->m_peerIfName = QString::fromLocal8Bit(qgetenv(EnvPeerIfName));
    // PW_NETNS_FAR holds addFar's six values joined by spaces; empty when no far namespace was
    // made.
    ns->m_far = QString::fromLocal8Bit(qgetenv(EnvFar)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return ns;
}

bool NetNs::create(const QString& ifName, const QString& peerIfName, QString* error)
{
    const QString why = unavailableReason();
    if (!why.isEmpty()) {
        if (error)
            *error = why;
        return false;
    }
    // Namespaces made earlier by this same object are removed before new ones are made.
    destroy();

    // Names carry the pid, so a leftover of a killed run is recognised and removed.
    const QRegularExpression ours(QStringLiteral("^pwtest-(\\d+)-\\d+(-peer|-far)?$"));
    // A leftover is removed when its pid no longer exists: for "pwtest-4242-1-peer", kill(4242, 0)
    // failing with ESRCH lets it go, while any live process with that pid keeps it.
    for (const QString& entry : QDir(QStringLiteral("/run/netns")).entryList(QDir::Files | QDir::System)) {
        const auto m = ours.match(entry);
        if (m.hasMatch() && ::kill(pid_t(m.captured(1).toLongLong()), 0) != 0 && errno == ESRCH) {
            runProcess({ipPath(), QStringLiteral("netns"), QStringLiteral("del"), entry}, nullptr, nullptr);
            QDir(EtcNetns + entry).removeRecursively();
        }
    }

    static std::atomic<int> serial{0};
    // With pid 4242 and the first serial, the names are "pwtest-4242-1" and "pwtest-4242-1-peer";
    // the serial keeps several objects in one process apart.
    m_name = Prefix + QString::number(::getpid()) + QLatin1Char('-') + QString::number(++serial);
    m_peerName = m_name + QStringLiteral("-peer");
    m_ifName = ifName;
    m_peerIfName = peerIfName;

    QByteArray err;
    for (const QString& ns : {m_name, m_peerName}) {
        if (runProcess({ipPath(), QStringLiteral("netns"), QStringLiteral("add"), ns}, nullptr, &err) != 0) {
            if (error)
                *error = QString::fromLocal8Bit(err).trimmed();
            destroy();
            return false;
        }
        // Set once a namespace exists, so that a failure on the peer still lets destroy delete the
        // first one.
        m_owner = true;
        // IPv6 would send its own packets (address checks, router queries) over the pair.
        exec({QStringLiteral("sh"), QStringLiteral("-c"),
              QStringLiteral("for f in /proc/sys/net/ipv6/conf/all/disable_ipv6 "
                             "/proc/sys/net/ipv6/conf/default/disable_ipv6; do "
                             "[ -e $f ] && echo 1 > $f; done; true")},
             nullptr, nullptr, ns == m_name ? Side::Inside : Side::Peer);
    }
    // Loopback is brought up in both namespaces before the pair is made; any failure removes
    // everything made so far.
    if (!ip({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")},
            Side::Inside, error) ||
        !ip({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")},
            Side::Peer, error) ||
        !createPair(error)) {
        destroy();
        return false;
    }
    return true;
}

// Creates the veth inside and moves its other end into the peer namespace, brings both ends up,
// then waits until each reports operstate "up", so traffic sent right after this call is not
// dropped.
bool NetNs::createPair(QString* error)
{
    return ip({QStringLiteral("link"), QStringLiteral("add"), m_ifName, QStringLiteral("type"),
               QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"), m_peerIfName,
               QStringLiteral("netns"), m_peerName},
              Side::Inside, error) &&
           ip({QStringLiteral("link"), QStringLiteral("set"), m_ifName, QStringLiteral("up")}, Side::Inside,
              error) &&
           ip({QStringLiteral("link"), QStringLiteral("set"), m_peerIfName, QStringLiteral("up")}, Side::Peer,
              error) &&
           waitOperUp(m_ifName, Side::Inside, error) && waitOperUp(m_peerIfName, Side::Peer, error);
}

void NetNs::destroy()
{
    // Only the owner deletes: the child rebuilt from the environment leaves the parent's
    // namespaces alone.
    if (m_owner) {
        for (const QString& ns : {m_name, m_peerName, namespaceOf(Side::Far)}) {
            // The far namespace exists only after addFar(); deleting a missing one does no harm.
            runProcess({ipPath(), QStringLiteral("netns"), QStringLiteral("del"), ns}, nullptr, nullptr);
            QDir(EtcNetns + ns).removeRecursively();
        }
    }
    m_owner = false;
}

// Runs `run` directly when this already is the re-executed child (PW_NETNS set) or when namespaces
// cannot be built. Otherwise it builds veth0 and veth1, lets `prepare` add to the layout, and runs
// the program again inside; `ns` is removed when this returns. StopSignals is installed first, so
// a signal during setup is recorded rather than ending the process before cleanup.
int NetNs::runInside(int argc, char** argv, const std::function<int(int, char**)>& run,
                     const std::function<bool(NetNs&, QString*)>& prepare)
{
    if (!qEnvironmentVariableIsEmpty(EnvName) || !unavailableReason().isEmpty())
        return run(argc, argv);
    StopSignals stopSignals;
    NetNs ns;
    QString error;
    if (!ns.create(QStringLiteral("veth0"), QStringLiteral("veth1"), &error) ||
        (prepare && !prepare(ns, &error))) {
        std::fprintf(stderr, "cannot build the network namespaces: %s\n", qPrintable(error));
        return 1;
    }
    // Follows the shell's convention: SIGTERM (15) during setup gives 143, and the program is
    // never started.
    if (stopRequested)
        return 128 + stopRequested;
    return ns.runSelfInside(argc, argv);
}

// Starts this same executable as `ip netns exec <name> <self> <args...>`, with argv[0] dropped
// because `self` takes its place.
int NetNs::runSelfInside(int argc, char** argv)
{
    char self[4096];
    // readlink adds no terminating NUL, so one byte is kept free for it; a failed or empty read
    // gives exit code 1.
    const ssize_t len = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (len <= 0)
        return 1;
    self[len] = '\0';

    const QByteArray ip = QFile::encodeName(ipPath());
    const QByteArray ns = QFile::encodeName(m_name);
    std::vector<char*> args{const_cast<char*>(ip.constData()), const_cast<char*>("netns"),
                            const_cast<char*>("exec"), const_cast<char*>(ns.constData()), self};
    for (int i = 1; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);

    // The variables are set before the fork so the child inherits them, and are unset again in the
    // parent straight after.
    qputenv(EnvName, QFile::encodeName(m_name));
    qputenv(EnvPeerName, QFile::encodeName(m_peerName));
    qputenv(EnvIfName, QFile::encodeName(m_ifName));
    qputenv(EnvPeerIfName, QFile::encodeName(m_peerIfName));
    qputenv(EnvFar, QFile::encodeName(m_far.join(QLatin1Char(' '))));
    // Flushing before the fork puts the parent's buffered output ahead of anything the child
    // prints.
    std::fflush(stdout);
    std::fflush(stderr);

    StopSignals stopSignals;
    // Taken before the fork, so the child can tell whether its parent is still the same process.
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        // `ip netns exec` replaces itself with the program, which keeps this:
        // should the parent die, the child goes too.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Should the parent have died before prctl took effect, the child has been reparented and
        // exits instead of running unwatched.
        if (::getppid() != parent)
            ::_exit(1);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    // Removed from the parent's environment so later code in this process does not mistake itself
    // for the child.
    for (const char* var : {EnvName, EnvPeerName, EnvIfName, EnvPeerIfName, EnvFar})
        qunsetenv(var);
    if (child < 0)
        return 1;

    // A signal that arrived before forwardTo was set is caught here by stopRequested and sent on
    // as SIGTERM.
    forwardTo = child;
    if (stopRequested)
        ::kill(child, SIGTERM);
    int status = 0;
    pid_t waited;
    // Retried on EINTR, since a forwarded signal can interrupt the wait.
    do {
        waited = ::waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    forwardTo = 0;

    if (waited < 0)
        return 1;
    // A child ended by a signal is reported and mapped to 128 + signal: SIGKILL (9) gives 137.
    if (WIFSIGNALED(status)) {
        std::fprintf(stderr, "test program inside %s ended by signal %d\n", ns.constData(), WTERMSIG(status));
        return 128 + WTERMSIG(status);
    }
    return WEXITSTATUS(status);
}

// The prefix "ip netns exec <namespace>" that runs a command inside the namespace of `side`.
QStringList NetNs::execPrefix(Side side) const
{
    return {ipPath(), QStringLiteral("netns"), QStringLiteral("exec"), namespaceOf(side)};
}

int NetNs::exec(const QStringList& argv, QByteArray* out, QByteArray* err, Side side) const
{
    return runProcess(execPrefix(side) + argv, out, err);
}

// `ip -n <namespace>` runs ip against that namespace without exec; on failure `error` names the
// arguments and ip's trimmed stderr, such as "ip link set lo up: ...".
bool NetNs::ip(const QStringList& args, Side side, QString* error) const
{
    QByteArray err;
    const QStringList argv = QStringList{ipPath(), QStringLiteral("-n"), namespaceOf(side)} + args;
    if (runProcess(argv, nullptr, &err) == 0)
        return true;
    if (error)
        *error = QStringLiteral("ip %1: %2")
                     .arg(args.join(QLatin1Char(' ')), QString::fromLocal8Bit(err).trimmed());
    return false;
}

// Read with cat through `ip netns exec`, which mounts a sysfs for that namespace, so
// /sys/class/net lists its interfaces; empty when the read fails.
QByteArray NetNs::sysfs(const QString& path, Side side) const
{
    QByteArray out;
    if (exec({QStringLiteral("cat"), QStringLiteral("/sys/class/net/") + path}, &out, nullptr, side) != 0)
        return {};
    return out.trimmed();
}

// An unreadable counter reads as empty and so converts to 0.
quint64 NetNs::counter(const QString& ifName, const QString& counter, Side side) const
{
    return sysfs(ifName + QStringLiteral("/statistics/") + counter, side).toULongLong();
}

// Creates /etc/netns/<namespace>/ as needed and writes `file` there whole, truncating any earlier
// content; `error` names the file and the reason.
bool NetNs::writeEtcFile(const QString& file, const QByteArray& content, QString* error, Side side) const
{
    const QString dir = EtcNetns + namespaceOf(side);
    QFile f(dir + QLatin1Char('/') + file);
    if (QDir().mkpath(dir) && f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size())
        return true;
    if (error)
        *error = QStringLiteral("%1: %2").arg(f.fileName(), f.errorString());
    return false;
}

// Polls every 10 ms for up to five seconds until operstate reads "up".
bool NetNs::waitOperUp(const QString& ifName, Side side, QString* error) const
{
    // Link state changes reach operstate through the kernel's link watch, a little later.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        if (sysfs(ifName + QStringLiteral("/operstate"), side) == "up")
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (error)
        *error = QStringLiteral("%1 in %2 does not come up").arg(ifName, namespaceOf(side));
    return false;
}

// Sends exactly `bytes` bytes of raw Ethernet frames from one end of the pair to the other (Out
// goes from inside to peer) and succeeds only when the sender's tx_bytes rose by exactly that
// amount.
bool NetNs::pushBytes(quint64 bytes, Direction direction, QString* error) const
{
    const bool out = direction == Direction::Out;
    const Side from = out ? Side::Inside : Side::Peer;
    const Side to = out ? Side::Peer : Side::Inside;
    const QByteArray fromIf = QFile::encodeName(out ? m_ifName : m_peerIfName);
    const QByteArray toIf = QFile::encodeName(out ? m_peerIfName : m_ifName);
    // ETH_HLEN is 14: fewer bytes cannot even hold the header.
    if (bytes < ETH_HLEN) {
        if (error)
            *error = QStringLiteral("a frame has at least %1 bytes").arg(ETH_HLEN);
        return false;
    }

    unsigned char dst[6];
    // The destination MAC is read in the receiving namespace, so the frames are addressed to the
    // other end of the pair.
    bool ok = inNamespace(
        namespaceOf(to),
        [&](QString* e) {
            // Any socket serves for the interface ioctls; it is closed at once.
            const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            const bool got = s >= 0 && interfaceInfo(s, toIf, nullptr, dst, nullptr, e);
            if (s >= 0)
                ::close(s);
            return got;
        },
        error);
    if (!ok)
        return false;

    int sock = -1;
    int index = 0;
    int mtu = 0;
    unsigned char src[6];
    // The packet socket is opened in the sending namespace and stays bound to it while this thread
    // sends on it.
    ok = inNamespace(
        namespaceOf(from),
        [&](QString* e) {
            // Protocol 0: this socket sends only and never queues what arrives.
            sock = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
            if (sock < 0) {
                *e = QString::fromLocal8Bit(std::strerror(errno));
                return false;
            }
            return interfaceInfo(sock, fromIf, &index, src, &mtu, e);
        },
        error);
    if (!ok) {
        if (sock >= 0)
            ::close(sock);
        return false;
    }

    const quint64 before = counter(QString::fromLocal8Bit(fromIf), QStringLiteral("tx_bytes"), from);
    // With an MTU of 1500, a frame holds at most 14 + 1500 = 1514 bytes.
    const quint64 maxFrame = ETH_HLEN + quint64(mtu);
    std::vector<unsigned char> frame(maxFrame, 0);
    std::memcpy(frame.data(), dst, 6);
    std::memcpy(frame.data() + 6, src, 6);
    // The EtherType goes into bytes 12 and 13, high byte first; the payload stays zero.
    frame[12] = PushEtherType >> 8;
    frame[13] = PushEtherType & 0xFF;
    sockaddr_ll to_addr{};
    to_addr.sll_family = AF_PACKET;
    to_addr.sll_ifindex = index;
    to_addr.sll_protocol = htons(PushEtherType);

    quint64 left = bytes;
    while (left > 0) {
        // Never leave a remainder too short to be a frame.
        quint64 size = left;
        // For 3000 bytes and a 1514 maximum, 1514 leaves 1486, which is sent next. For 1520, a
        // full frame would leave 6 bytes, fewer than 14, so 760 is sent twice instead.
        if (left > maxFrame)
            size = left - maxFrame >= ETH_HLEN ? maxFrame : left / 2;
        ssize_t sent;
        do {
            sent =
                ::sendto(sock, frame.data(), size, 0, reinterpret_cast<sockaddr*>(&to_addr), sizeof to_addr);
        } while (sent < 0 && errno == EINTR);
        // A short send counts as failure as well, since the byte check afterwards would not add
        // up.
        if (sent != ssize_t(size)) {
            if (error)
                *error = QStringLiteral("send: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            ::close(sock);
            return false;
        }
        left -= size;
    }
    ::close(sock);

    const quint64 after = counter(QString::fromLocal8Bit(fromIf), QStringLiteral("tx_bytes"), from);
    // tx_bytes counts whole frames, headers included, so pushing 1520 must raise it by exactly
    // 1520; create turned IPv6 off so that nothing else goes out in between.
    if (after - before != bytes) {
        if (error)
            *error = QStringLiteral("%1 counted %2 bytes sent instead of %3")
                         .arg(QString::fromLocal8Bit(fromIf))
                         .arg(after - before)
                         .arg(bytes);
        return false;
    }
    return true;
}

// Deleting one end of a veth removes both, so the pair is built again under the same names and
// waited for until it is up.
bool NetNs::recreateVeth(QString* error)
{
    return ip({QStringLiteral("link"), QStringLiteral("del"), m_ifName}, Side::Inside, error) &&
           createPair(error);
}

// Creates the far namespace and keeps the six arguments in m_far, in the order recreateFarPair and
// createFarPair index them. It then addresses both ends of the first pair, routes the inside
// namespace through the peer, turns on forwarding in the peer and builds the far pair.
bool NetNs::addFar(const QString& insideAddr, const QString& peerAddr, const QString& peerWanIf,
                   const QString& peerWanAddr, const QString& farIf, const QString& farAddr, QString* error)
{
    const QString far = namespaceOf(Side::Far);
    QByteArray err;
    if (runProcess({ipPath(), QStringLiteral("netns"), QStringLiteral("add"), far}, nullptr, &err) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(err).trimmed();
        return false;
    }
    m_far = {insideAddr, peerAddr, peerWanIf, peerWanAddr, farIf, farAddr};
    const QString router = peerAddr.section(QLatin1Char('/'), 0, 0);
    const QString lan = QStringLiteral("%1/%2")
                            .arg(insideAddr.section(QLatin1Char('/'), 0, 0).section(QLatin1Char('.'), 0, 2) +
                                     QStringLiteral(".0"),
                                 insideAddr.section(QLatin1Char('/'), 1, 1));
    const QString ipv6Off = QStringLiteral("for f in /proc/sys/net/ipv6/conf/all/disable_ipv6 "
                                           "/proc/sys/net/ipv6/conf/default/disable_ipv6; do "
                                           "[ -e $f ] && echo 1 > $f; done; true");
    // Whether IPv6 was turned off in the far namespace is checked through the shell's exit code,
    // which the snippet forces to be 0 at its end.
    return exec({QStringLiteral("sh"), QStringLiteral("-c"), ipv6Off}, nullptr, nullptr, Side::Far) == 0 &&
           ip({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")}, Side::Far,
              error) &&
           ip({QStringLiteral("addr"), QStringLiteral("add"), insideAddr, QStringLiteral("dev"), m_ifName},
              Side::Inside, error) &&
           ip({QStringLiteral("addr"), QStringLiteral("add"), peerAddr, QStringLiteral("dev"), m_peerIfName},
              Side::Peer, error) &&
           ip({QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("default"), QStringLiteral("via"),
               router},
              Side::Inside, error) &&
           exec({QStringLiteral("sysctl"), QStringLiteral("-q"), QStringLiteral("-w"),
                 QStringLiteral("net.ipv4.ip_forward=1")},
                nullptr, nullptr, Side::Peer) == 0 &&
           createFarPair(lan, error);
}

// Needs the six values addFar stored; deleting the peer's WAN end removes both ends, and
// createFarPair then builds the pair again.
bool NetNs::recreateFarPair(QString* error)
{
    if (m_far.size() != 6) {
        if (error)
            *error = QStringLiteral("no far namespace");
        return false;
    }
    const QString& insideAddr = m_far[0];
    const QString lan = QStringLiteral("%1/%2")
                            .arg(insideAddr.section(QLatin1Char('/'), 0, 0).section(QLatin1Char('.'), 0, 2) +
                                     QStringLiteral(".0"),
                                 insideAddr.section(QLatin1Char('/'), 1, 1));
    return ip({QStringLiteral("link"), QStringLiteral("del"), m_far[2]}, Side::Peer, error) &&
           createFarPair(lan, error);
}

// Adds a veth from the peer into the far namespace, addresses and raises both ends, and routes the
// inside network back through the peer's WAN address. `replace` succeeds whether or not such a
// route already exists, and the final waits make the pair usable when this returns.
bool NetNs::createFarPair(const QString& lan, QString* error)
{
    const QString& peerWanIf = m_far[2];
    const QString& peerWanAddr = m_far[3];
    const QString& farIf = m_far[4];
    const QString& farAddr = m_far[5];
    return ip({QStringLiteral("link"), QStringLiteral("add"), peerWanIf, QStringLiteral("type"),
               QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"), farIf,
               QStringLiteral("netns"), namespaceOf(Side::Far)},
              Side::Peer, error) &&
           ip({QStringLiteral("addr"), QStringLiteral("add"), peerWanAddr, QStringLiteral("dev"), peerWanIf},
              Side::Peer, error) &&
           ip({QStringLiteral("addr"), QStringLiteral("add"), farAddr, QStringLiteral("dev"), farIf}, Side::Far,
              error) &&
           ip({QStringLiteral("link"), QStringLiteral("set"), peerWanIf, QStringLiteral("up")}, Side::Peer, error) &&
           ip({QStringLiteral("link"), QStringLiteral("set"), farIf, QStringLiteral("up")}, Side::Far, error) &&
           ip({QStringLiteral("route"), QStringLiteral("replace"), lan, QStringLiteral("via"),
               peerWanAddr.section(QLatin1Char('/'), 0, 0)},
              Side::Far, error) &&
           waitOperUp(peerWanIf, Side::Peer, error) && waitOperUp(farIf, Side::Far, error);
}

// Both ends stay in the inside namespace; with `up` false they are only created, so a test can
// raise them itself.
bool NetNs::addVethPair(const QString& a, const QString& b, bool up, QString* error)
{
    if (!ip({QStringLiteral("link"), QStringLiteral("add"), a, QStringLiteral("type"), QStringLiteral("veth"),
             QStringLiteral("peer"), QStringLiteral("name"), b},
            Side::Inside, error))
        return false;
    if (!up)
        return true;
    return ip({QStringLiteral("link"), QStringLiteral("set"), a, QStringLiteral("up")}, Side::Inside,
              error) &&
           ip({QStringLiteral("link"), QStringLiteral("set"), b, QStringLiteral("up")}, Side::Inside,
              error) &&
           waitOperUp(a, Side::Inside, error) && waitOperUp(b, Side::Inside, error);
}
