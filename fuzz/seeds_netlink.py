#!/usr/bin/env python3
"""Writes the kernel's replies to one link dump and one counters dump (request
number 1 each), chunk by chunk, into corpus/netlink/: real seeds for fuzz_netlink. Run as root in a
namespace with a few links (veth with an alias, a tun) for variety."""
import os, socket, struct, sys

NETLINK_ROUTE, RTM_GETLINK, RTM_GETSTATS, NLM_F_REQUEST, NLM_F_DUMP = 0, 18, 94, 1, 0x300
IFLA_STATS_LINK_64 = 1
out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "netlink")


def dump(kind, body, prefix):
    s = socket.socket(socket.AF_NETLINK, socket.SOCK_RAW, NETLINK_ROUTE)
    s.send(struct.pack("=IHHII", 16 + len(body), kind, NLM_F_REQUEST | NLM_F_DUMP, 1, 0) + body)
    n = 0
    done = False
    while not done:
        chunk = s.recv(65536)
        with open(os.path.join(out, "%s-%d.bin" % (prefix, n)), "wb") as f:
            f.write(chunk)
        n += 1
        off = 0
        while off + 16 <= len(chunk):  # NLMSG_DONE (type 3) ends the dump
            length, kind_ = struct.unpack_from("=IH", chunk, off)
            done = done or kind_ == 3 or length < 16
            if length < 16:
                break
            off += (length + 3) & ~3
    return n


n = dump(RTM_GETLINK, struct.pack("=BxHiII", socket.AF_UNSPEC, 0, 0, 0, 0), "dump")
n += dump(RTM_GETSTATS, struct.pack("=BBHII", socket.AF_UNSPEC, 0, 0, 0, 1 << (IFLA_STATS_LINK_64 - 1)), "stats")
with open(os.path.join(out, "error.bin"), "wb") as f:  # NLMSG_ERROR, EPERM
    f.write(struct.pack("=IHHIIi", 36, 2, 0, 1, 0, -1) + struct.pack("=IHHII", 16, RTM_GETLINK, 0, 1, 0))
print("wrote %d chunks" % n, file=sys.stderr)
