#pragma once

// A network namespace joined by a veth pair to a peer namespace, for tests and
// benchmarks that need the kernel's real interface counters. Needs root and
// iproute2's `ip`.
//
// Both namespaces run without IPv6, and the pair carries no addresses, so the
// only traffic on it is what pushBytes() sends, counted to the byte.
//
// Typical use from a test program's main():
//
//     int main(int argc, char** argv)
//     {
//         return NetNs::runInside(argc, argv, [](int c, char** v) { ...run the tests... });
//     }
//
// As root this builds a pair, runs the program again inside the namespace (the
// way `ip netns exec` does it, so /sys shows the namespace's interfaces) and
// removes both namespaces when it ends, however it ends. Inside, the tests get
// the pair from NetNs::fromEnvironment(); without root that returns nullptr and
// the tests skip.
//
// A test that starts another program inside the namespace passes
// execPrefix() + its command line to QProcess.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class NetNs
{
public:
    // Far: a third namespace beyond the peer (addFar), which then routes between the two.
    enum class Side { Inside, Peer, Far };
    // Out: from ifName() to the peer (ifName's tx); In: from the peer to ifName() (its rx).
    enum class Direction { Out, In };

    NetNs() = default;
    ~NetNs(); // removes both namespaces if this object created them
    NetNs(const NetNs&) = delete;
    NetNs& operator=(const NetNs&) = delete;

    // Why namespaces cannot be built here (not root, no `ip`); empty when they can.
    static QString unavailableReason();

    // Creates the namespace with `ifName` and its peer with `peerIfName`, the
    // pair and both loopbacks up and running. Removes namespaces left behind by
    // test processes that no longer run.
    bool create(const QString& ifName = QStringLiteral("veth0"),
                const QString& peerIfName = QStringLiteral("veth1"), QString* error = nullptr);

    // The pair handed to this process by runInside()/runSelfInside(); nullptr
    // outside one. The returned object does not remove the namespaces.
    static std::unique_ptr<NetNs> fromEnvironment();

    // main() for a program that runs inside a pair: see the top of this file.
    // `prepare` may add interfaces before the program is run again.
    static int runInside(int argc, char** argv, const std::function<int(int, char**)>& run,
                         const std::function<bool(NetNs&, QString*)>& prepare = {});
    // Runs this program again inside the namespace with the same arguments and
    // waits for it; returns its exit code. Call from main() before threads start.
    int runSelfInside(int argc, char** argv);

    const QString& name() const { return m_name; }
    const QString& peerName() const { return m_peerName; }
    const QString& ifName() const { return m_ifName; }
    const QString& peerIfName() const { return m_peerIfName; }
    QString namespaceOf(Side side) const
    {
        return side == Side::Inside ? m_name : side == Side::Peer ? m_peerName : m_name + QStringLiteral("-far");
    }

    // `ip netns exec <namespace>`: put it in front of a command line.
    QStringList execPrefix(Side side = Side::Inside) const;
    // Runs a command inside a namespace and waits for it; its exit code, or -1
    // when it could not be started or ended by a signal.
    int exec(const QStringList& argv, QByteArray* out = nullptr, QByteArray* err = nullptr,
             Side side = Side::Inside) const;
    // `ip -n <namespace> args...`; false with ip's message in `error` on failure.
    bool ip(const QStringList& args, Side side = Side::Inside, QString* error = nullptr) const;

    // A file below /sys/class/net as the namespace sees it ("veth0/mtu"),
    // trimmed; empty when it cannot be read.
    QByteArray sysfs(const QString& path, Side side = Side::Inside) const;
    // /sys/class/net/<ifName>/statistics/<counter>.
    quint64 counter(const QString& ifName, const QString& counter, Side side = Side::Inside) const;

    // Sends exactly `bytes` bytes (at least 14) as Ethernet frames of an unused
    // type through the pair. The receiver drops them; both ends count them.
    bool pushBytes(quint64 bytes, Direction direction, QString* error = nullptr) const;
    // Deletes the pair and creates it again, up and running: the interface comes
    // back with a new, higher index and zero counters (its alias is gone).
    bool recreateVeth(QString* error = nullptr);
    // Another veth pair with both ends inside the namespace, for more rows.
    bool addVethPair(const QString& a, const QString& b, bool up = true, QString* error = nullptr);
    // A file of the namespace's own /etc ("hosts", "resolv.conf"): written to
    // /etc/netns/<namespace>/<file>, which `ip netns exec` mounts over
    // /etc/<file> for the programs it starts. Removed with the namespaces.
    bool writeEtcFile(const QString& file, const QByteArray& content, QString* error = nullptr,
                      Side side = Side::Inside) const;
    // A routed network of three: the inside (a LAN, `insideAddr` on ifName()),
    // the peer as its router (`peerAddr` on peerIfName(), forwarding) and a far
    // namespace (the WAN) joined to the peer by the pair `peerWanIf` - `farIf`,
    // with `peerWanAddr` and `farAddr`. Addresses are given with their prefix
    // ("10.77.1.2/24"); the inside's default route and the far side's route
    // back lead through the peer. Removed with the other two.
    bool addFar(const QString& insideAddr, const QString& peerAddr, const QString& peerWanIf,
                const QString& peerWanAddr, const QString& farIf, const QString& farAddr, QString* error = nullptr);
    // Deletes the peer's WAN pair and creates it again as addFar() did: the
    // peer's WAN counters begin at zero, as after a router's reconnect.
    bool recreateFarPair(QString* error = nullptr);
    // Waits (up to 5 s) until the interface's operational state is "up".
    bool waitOperUp(const QString& ifName, Side side = Side::Inside, QString* error = nullptr) const;

private:
    bool createPair(QString* error);
    bool createFarPair(const QString& lan, QString* error);
    void destroy();

    QString m_name;
    QString m_peerName;
    QString m_ifName;
    QString m_peerIfName;
    // The far namespace's pair and addresses, to build it again.
    QStringList m_far;
    bool m_owner = false;
};
