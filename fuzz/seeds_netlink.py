#!/usr/bin/env python3
"""Writes the kernel's reply to one link dump (request number 1), chunk by
chunk, into corpus/netlink/: real seeds for fuzz_netlink. Run as root in a
namespace with a few links (veth with an alias, a tun) for variety."""
import os, socket, struct, sys

NETLINK_ROUTE, RTM_GETLINK, NLM_F_REQUEST, NLM_F_DUMP = 0, 18, 1, 0x300
out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "netlink")
s = socket.socket(socket.AF_NETLINK, socket.SOCK_RAW, NETLINK_ROUTE)
ifinfo = struct.pack("=BxHiII", socket.AF_UNSPEC, 0, 0, 0, 0)
s.send(struct.pack("=IHHII", 16 + len(ifinfo), RTM_GETLINK, NLM_F_REQUEST | NLM_F_DUMP, 1, 0) + ifinfo)
n = 0
done = False
while not done:
    chunk = s.recv(65536)
    with open(os.path.join(out, "dump-%d.bin" % n), "wb") as f:
        f.write(chunk)
    n += 1
    off = 0
    while off + 16 <= len(chunk):  # NLMSG_DONE (type 3) ends the dump
        length, kind = struct.unpack_from("=IH", chunk, off)
        done = done or kind == 3 or length < 16
        if length < 16:
            break
        off += (length + 3) & ~3
with open(os.path.join(out, "error.bin"), "wb") as f:  # NLMSG_ERROR, EPERM
    f.write(struct.pack("=IHHIIi", 36, 2, 0, 1, 0, -1) + struct.pack("=IHHII", 16, RTM_GETLINK, 0, 1, 0))
print("wrote %d chunks" % n, file=sys.stderr)
