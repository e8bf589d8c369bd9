#!/usr/bin/env python3
"""A scripted Internet gateway for the router tests.

Answers SSDP searches (unicast, on the UDP port it prints) and the
description and SOAP calls over HTTP, each time as the JSON state file says
at that moment (IgdResponder in igdresponder.h writes it):

  name           friendly name (default: --name, else "Testbox"); written
                 into the description as text, so markup in it reaches the
                 client as the characters it is made of
  name_xml       present: written into the description as it is, unescaped
  udn            the device's UDN       (default uuid:75802409-...-00000000a001)
  rx, tx         GetTotalBytesReceived / GetTotalBytesSent
  down_bps, up_bps  present: GetCommonLinkProperties answers with them as the
                 link's speed; absent: fault 401
  rx64, tx64     present: GetAddonInfos answers with them; absent: fault 401
  soap           "ok" | "down" (connection closed unanswered) | "slow"
                 (answered after `delay` seconds) | "malformed" | "huge" | "fault"
  description    "ok" | "elsewhere" (controlURL on the other host) | "dtd" | "huge"
  ssdp           "ok" | "elsewhere" (LOCATION on the other host) | "silent"
  pipeline       how SOAP requests that come together (pipelined) are met:
                 absent: one after another, as a plain HTTP/1.1 server does;
                 "merged" (all answers in one write), "split" (answers in
                 pieces of a few bytes), "close" (the first answered, then
                 the connection closed), "ignore" (the first answered, the
                 rest dropped unanswered, the connection kept)

  impostor       present (an object with keys as above: name, udn, rx, tx,
                 ...): another device on 127.0.0.3 answers every search
                 first, and its HTTP requests go into <state>.impostor, one
                 line each ("GET /desc.xml", "POST GetTotalBytesReceived")

With `pipeline` set, the description is answered with "Connection: close"
(the SOAP requests come on a connection of their own), and every read that
brings SOAP requests appends how many it brought to <state>.batches: 2 where
the client sent its requests together.

The other host is a second HTTP server on 127.0.0.2 that answers everything
as the real one would and counts its requests into <state>.elsewhere: a
client that follows an address it should not is seen there.
Prints "ready <ssdp port> <http port>" once listening; runs until killed.
"""
import argparse
import html
import json
import os
import socket
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

WCIC = "urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1"
ENV = ('<?xml version="1.0"?>\r\n<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
       's:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body>{}</s:Body></s:Envelope>\r\n')

args = None
lock = threading.Lock()


def state():
    try:
        with open(args.state) as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


DEFAULT_UDN = "uuid:75802409-bccb-40e7-8e6c-00000000a001"


def impostor_view(st):
    """The state as the impostor answers it: its own keys, the real one's name unless it has one."""
    view = {"name": st.get("name", args.name)}
    view.update(st.get("impostor") or {})
    return view


def description(st, http_port, other_port):
    control = "/ctl/CmnIfCfg"
    if st.get("description") == "elsewhere":
        control = "http://127.0.0.2:%d/ctl/CmnIfCfg" % other_port
    doc = ('<?xml version="1.0"?>\r\n{dtd}<root xmlns="urn:schemas-upnp-org:device-1-0">'
           '<specVersion><major>1</major><minor>0</minor></specVersion><device>'
           '<deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType>'
           '<friendlyName>{name}</friendlyName><manufacturer>Testwerk</manufacturer>'
           '<modelName>Testbox 7000</modelName><modelNumber>7.57</modelNumber>'
           '<UDN>{udn}</UDN><serviceList>'
           '<service><serviceType>urn:schemas-upnp-org:service:Layer3Forwarding:1</serviceType>'
           '<serviceId>urn:upnp-org:serviceId:L3Forwarding1</serviceId><controlURL>/ctl/L3F</controlURL>'
           '<eventSubURL>/evt/L3F</eventSubURL><SCPDURL>/l3f.xml</SCPDURL></service></serviceList>'
           '<deviceList><device><deviceType>urn:schemas-upnp-org:device:WANDevice:1</deviceType>'
           '<friendlyName>WANDevice - Testbox</friendlyName><serviceList><service>'
           '<serviceType>{wcic}</serviceType><serviceId>urn:upnp-org:serviceId:WANCommonIFC1</serviceId>'
           '<controlURL>{control}</controlURL><eventSubURL>/evt/CmnIfCfg</eventSubURL>'
           '<SCPDURL>/wancic.xml</SCPDURL></service></serviceList></device></deviceList>'
           '</device></root>\r\n')
    dtd = ''
    if st.get("description") == "dtd":
        dtd = '<!DOCTYPE root [<!ENTITY a "aaaaaaaaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;">]>\r\n'
    name = st["name_xml"] if "name_xml" in st else html.escape(st.get("name", args.name), quote=False)
    text = doc.format(dtd=dtd, name=name, udn=html.escape(st.get("udn", DEFAULT_UDN)), wcic=WCIC,
                      control=control)
    if st.get("description") == "huge":
        text += "<!--" + "x" * (1 << 20) + "-->"
    return text.encode()


def soap(st, action):
    if action == "GetTotalBytesReceived":
        body = '<u:{0}Response xmlns:u="{1}"><NewTotalBytesReceived>{2}</NewTotalBytesReceived></u:{0}Response>'
        return 200, ENV.format(body.format(action, WCIC, st.get("rx", 0)))
    if action == "GetTotalBytesSent":
        body = '<u:{0}Response xmlns:u="{1}"><NewTotalBytesSent>{2}</NewTotalBytesSent></u:{0}Response>'
        return 200, ENV.format(body.format(action, WCIC, st.get("tx", 0)))
    if action == "GetCommonLinkProperties" and "down_bps" in st:
        body = ('<u:{0}Response xmlns:u="{1}"><NewWANAccessType>DSL</NewWANAccessType>'
                '<NewLayer1UpstreamMaxBitRate>{3}</NewLayer1UpstreamMaxBitRate>'
                '<NewLayer1DownstreamMaxBitRate>{2}</NewLayer1DownstreamMaxBitRate>'
                '<NewPhysicalLinkStatus>Up</NewPhysicalLinkStatus></u:{0}Response>')
        return 200, ENV.format(body.format(action, WCIC, st["down_bps"], st.get("up_bps", 0)))
    if action == "GetAddonInfos" and "rx64" in st:
        body = ('<u:{0}Response xmlns:u="{1}"><NewByteSendRate>0</NewByteSendRate>'
                '<NewByteReceiveRate>0</NewByteReceiveRate><NewTotalBytesSent>{3}</NewTotalBytesSent>'
                '<NewTotalBytesReceived>{2}</NewTotalBytesReceived>'
                '<NewX_AVM_DE_TotalBytesSent64>{5}</NewX_AVM_DE_TotalBytesSent64>'
                '<NewX_AVM_DE_TotalBytesReceived64>{4}</NewX_AVM_DE_TotalBytesReceived64>'
                '</u:{0}Response>')
        rx64, tx64 = int(st["rx64"]), int(st["tx64"])
        return 200, ENV.format(body.format(action, WCIC, rx64 % (1 << 32), tx64 % (1 << 32), rx64, tx64))
    fault = ('<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>'
             '<UPnPError xmlns="urn:schemas-upnp-org:control-1-0"><errorCode>401</errorCode>'
             '<errorDescription>Invalid Action</errorDescription></UPnPError></detail></s:Fault>')
    return 500, ENV.format(fault)


def split_requests(buf):
    """Whole requests at the front of buf: (SOAPAction's action, rest)."""
    found = []
    while True:
        end = buf.find(b"\r\n\r\n")
        if end < 0:
            return found, buf
        head = buf[:end].decode("latin-1").split("\r\n")
        fields = {}
        for line in head[1:]:
            name, _, value = line.partition(":")
            fields[name.strip().lower()] = value.strip()
        length = int(fields.get("content-length", "0"))
        if len(buf) < end + 4 + length:
            return found, buf
        found.append(fields.get("soapaction", "").strip('"').split("#")[-1])
        buf = buf[end + 4 + length:]


def answer_bytes(status, body):
    return (b"HTTP/1.1 %d %s\r\nContent-Type: text/xml; charset=\"utf-8\"\r\nContent-Length: %d\r\n\r\n"
            % (status, b"OK" if status == 200 else b"Internal Server Error", len(body)) + body)


def note_batch(count):
    with lock:
        with open(args.state + ".batches", "a") as f:
            f.write("%d\n" % count)


def serve_pipelined(sock, mode):
    """The SOAP requests of one connection, met as `mode` says."""
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    buf = b""
    while True:
        data = sock.recv(65536)
        if not data:
            return
        buf += data
        actions, buf = split_requests(buf)
        if not actions:
            continue
        note_batch(len(actions))
        st = state()
        answers = [answer_bytes(*(lambda r: (r[0], r[1].encode()))(soap(st, a))) for a in actions]
        if mode == "merged":
            sock.sendall(b"".join(answers))
        elif mode == "split":
            for a in answers:
                for i in range(0, len(a), 7):
                    sock.sendall(a[i:i + 7])
                    time.sleep(0.001)
        elif mode == "close":
            sock.sendall(answers[0])
            sock.shutdown(socket.SHUT_RDWR)
            return
        else:  # ignore
            sock.sendall(answers[0])
            buf = b""


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    elsewhere = False
    impostor = False

    def view(self):
        st = state()
        return impostor_view(st) if self.impostor else st

    def handle(self):
        mode = state().get("pipeline")
        if mode and not self.elsewhere:
            # Only the SOAP requests: the description comes before, on a connection of its own.
            data = self.request.recv(65536, socket.MSG_PEEK)
            if data.startswith(b"POST"):
                serve_pipelined(self.request, mode)
                return
        super().handle()

    def log_message(self, *a):
        pass

    def count(self):
        if self.elsewhere:
            with lock:
                with open(args.state + ".elsewhere", "a") as f:
                    f.write(self.path + "\n")
        if self.impostor:
            what = self.path if self.command == "GET" else self.headers.get("SOAPAction", "").strip('"').split("#")[-1]
            with lock:
                with open(args.state + ".impostor", "a") as f:
                    f.write("%s %s\n" % (self.command, what))

    def reply(self, status, body, ctype="text/xml; charset=\"utf-8\""):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        if state().get("pipeline") and self.command == "GET":
            self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        self.count()
        st = self.view()
        if self.path == "/desc.xml":
            self.reply(200, description(st, self.server.server_port, other.server_port))
        else:
            self.reply(404, b"")

    def do_POST(self):
        self.count()
        st = self.view()
        length = min(int(self.headers.get("Content-Length", "0")), 65536)
        self.rfile.read(length)
        action = self.headers.get("SOAPAction", "").strip('"').split("#")[-1]
        mode = st.get("soap", "ok")
        if mode == "down":
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        if mode == "slow":
            time.sleep(float(st.get("delay", 5)))
        status, text = soap(st, action)
        body = text.encode()
        if mode == "malformed":
            body = body[: len(body) // 2]
        elif mode == "huge":
            body = body.replace(b"<s:Body>", b"<s:Body><!--" + b"y" * (1 << 20) + b"-->")
        elif mode == "fault":
            status, text = 500, ENV.format('<s:Fault><faultcode>s:Client</faultcode></s:Fault>')
            body = text.encode()
        self.reply(status, body)


class Elsewhere(Handler):
    elsewhere = True


class Impostor(Handler):
    impostor = True


def ssdp_reply(host, udn, target):
    return (b"HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nEXT:\r\nLOCATION: http://" + host.encode() +
            b"/desc.xml\r\nSERVER: Testbox UPnP/1.0 Testwerk Testbox 7000 7.57\r\nST: " + target +
            b"\r\nUSN: " + udn.encode() + b"::" + target + b"\r\n\r\n")


def ssdp_loop(sock, http_port, other_port, impostor_sock, impostor_port):
    while True:
        data, peer = sock.recvfrom(4096)
        if not data.startswith(b"M-SEARCH"):
            continue
        st = state()
        target = b"urn:schemas-upnp-org:device:InternetGatewayDevice:1"
        for line in data.split(b"\r\n"):
            if line.upper().startswith(b"ST:"):
                target = line[3:].strip()
        if not target.startswith(b"urn:schemas-upnp-org:device:InternetGatewayDevice:"):
            continue
        if st.get("impostor"):
            # The other device answers first, from its own address.
            imp = impostor_view(st)
            impostor_sock.sendto(ssdp_reply("127.0.0.3:%d" % impostor_port, imp.get("udn", DEFAULT_UDN), target),
                                 peer)
            time.sleep(0.05)
        if st.get("ssdp", "ok") == "silent" or st.get("soap") == "down":
            continue
        host = "127.0.0.2:%d" % other_port if st.get("ssdp") == "elsewhere" else "127.0.0.1:%d" % http_port
        sock.sendto(ssdp_reply(host, st.get("udn", DEFAULT_UDN), target), peer)


def main():
    global args, other
    p = argparse.ArgumentParser()
    p.add_argument("--state", required=True)
    p.add_argument("--name", default="Testbox", help="friendly name where the state names none")
    args = p.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    other = ThreadingHTTPServer(("127.0.0.2", 0), Elsewhere)
    impostor = ThreadingHTTPServer(("127.0.0.3", 0), Impostor)
    for s in (server, other, impostor):
        s.daemon_threads = True
        threading.Thread(target=s.serve_forever, daemon=True).start()
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.bind(("127.0.0.1", 0))
    impostor_udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    impostor_udp.bind(("127.0.0.3", 0))
    print("ready %d %d" % (udp.getsockname()[1], server.server_port), flush=True)
    ssdp_loop(udp, server.server_port, other.server_port, impostor_udp, impostor.server_port)


if __name__ == "__main__":
    main()
