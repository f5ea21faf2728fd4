#!/usr/bin/python3
"""A DNS server that answers as the README's "Writing your own DNS server"
says, written from that section alone, with plain sockets: it loads a
mappings file, binds 127.0.0.1 at the port it is given and answers every
datagram that comes (or one, with --once).

    reference_dns_server.py --port N [--mappings FILE] [--fault NAME] [--once]

--fault NAME makes it a copy with one fault, for calibrating a grader:
  no-aa              AA is never set
  nxdomain           a name that is not in the table gets RCODE 3, not 2
  no-compression     every name is written whole
  ttl-little-endian  TTLs go on the wire little-endian
  id-not-echoed      the reply's ID is the query's plus one
  refused-answered   a query that must get the error reply is answered
  short-answered     a datagram of 2 to 11 bytes gets the error reply
  no-tc              TC is never set when records are left out
and copies that each break one lookup or response rule of the contract:
  reverse-order          the records of each section in reverse table order
  no-cname-following     an A query without A records gets the CNAME records alone
  follow-chain           aliases are followed from target to target until A records
  stu-cname-like-others  CNAME for stu. puts the target's A records in additional
  cname-no-additional    CNAME for other names gets no additional records
  soa-first-only         an SOA query gets the first covering SOA record alone
  soa-suffix             an SOA record covers only a name that ends in its owner's labels
  no-authority           no SOA record as authority
  last-covering-soa      the authority record is the last covering SOA, not the first
  ptr-no-additional      PTR gets no additional records
  aaaa-follows-cname     AAAA without AAAA records also gets the target's AAAA records
  glue                   NS and MX get their targets' A records as additional records
  case-insensitive       names are compared without regard to letter case
  nxdomain-for-held      RCODE 2 and AA for every reply with no record, held name or not
  no-rcode-3             a PTR query without answers gets the flags of any other type
  aa-for-ipv6-loopback   an AAAA answer of ::1 sets AA
  fill-after-cut         records that fit after the first left out are written
  xid-1-from-table       ID 1 is answered from the table like any other ID
  xid-2-compressed       the answers of ID 2 are compressed
  whole-names-only       a name is a pointer only where it stands whole
  highest-pointer        a pointer goes to the highest offset where the bytes stand
  names-only-search      a name is looked for only where a name's label begins
  rdata-search-to-name   names in RDATA are looked for up to where they stand
  root-pointer           the root name is looked for like any other suffix

Nothing is written on standard output; errors go to standard error, with
status 2 for a bad command line or mappings file, 1 where the port cannot
be bound."""
import argparse
import random
import socket
import struct
import sys

FAULTS = ("no-aa", "nxdomain", "no-compression", "ttl-little-endian", "id-not-echoed", "refused-answered",
          "short-answered", "no-tc",
          "reverse-order", "no-cname-following", "follow-chain", "stu-cname-like-others", "cname-no-additional",
          "soa-first-only", "soa-suffix", "no-authority", "last-covering-soa", "ptr-no-additional",
          "aaaa-follows-cname", "glue", "case-insensitive", "nxdomain-for-held", "no-rcode-3",
          "aa-for-ipv6-loopback", "fill-after-cut", "xid-1-from-table", "xid-2-compressed", "whole-names-only",
          "highest-pointer", "names-only-search", "rdata-search-to-name", "root-pointer")
# How far follow-chain follows aliases at most.
MOST_ALIAS_STEPS = 8

A, NS, CNAME, SOA, PTR, MX, AAAA = 1, 2, 5, 6, 12, 15, 28
QUERY_TYPES = (A, NS, CNAME, SOA, PTR, MX, AAAA)
CLASS_IN = 1

MESSAGE_LIMIT = 512
HEADER_LENGTH = 12
MAX_NAME = 255

QR, AA, TC, RD, RA = 0x8000, 0x0400, 0x0200, 0x0100, 0x0080
ERROR_FLAGS = 0x8181

STU = b"\x03stu\x00"
LOOPBACK_REVERSE = b"\x011\x011\x010\x03127\x07in-addr\x04arpa\x00"
ROOT_SERVERS = (  # the answers of ID 1: owner name, address, TTL
    (b"\x01a\x0croot-servers\x03net\x00", bytes([198, 41, 0, 4]), 10),
    (b"\x01k\x0croot-servers\x03net\x00", bytes([193, 0, 14, 129]), 36000),
)


class BadMappings(Exception):
    pass


# ------------------------------------------------------------ the table ---

def read_name(data, at):
    """The binary-format name at `at` of `data` and the offset after it."""
    start = at
    while True:
        if at >= len(data):
            raise BadMappings(f"name at byte {start} runs past the end of the file")
        length = data[at]
        if length == 0:
            return data[start:at + 1], at + 1
        if length > 63:
            raise BadMappings(f"label length {length} at byte {at}")
        at += 1 + length


class Record:
    def __init__(self, name, rtype, ttl, rdata):
        self.name, self.type, self.ttl, self.rdata = name, rtype, ttl, rdata
        # The rdata as fields: ("name", bytes) or ("u16"/"u32", number) or
        # ("bytes", bytes), read from the little-endian file layout.
        self.fields = split_rdata(rtype, rdata)


def split_rdata(rtype, rdata):
    if rtype in (NS, CNAME, PTR):
        name, end = read_name(rdata, 0)
        parts = [("name", name)]
    elif rtype == MX:
        if len(rdata) < 3:
            raise BadMappings("MX rdata too short")
        name, end = read_name(rdata, 2)
        parts = [("u16", struct.unpack_from("<H", rdata, 0)[0]), ("name", name)]
    elif rtype == SOA:
        primary, at = read_name(rdata, 0)
        mailbox, at = read_name(rdata, at)
        if len(rdata) - at != 20:
            raise BadMappings("SOA rdata is not two names and five numbers")
        parts = [("name", primary), ("name", mailbox)] + [("u32", n) for n in struct.unpack_from("<5I", rdata, at)]
        end = len(rdata)
    else:
        return [("bytes", rdata)]
    if end != len(rdata):
        raise BadMappings(f"type {rtype} rdata has bytes after its name")
    return parts


def load_table(path):
    with open(path, "rb") as f:
        data = f.read()
    records, at = [], 0
    while at < len(data):
        name, at = read_name(data, at)
        if at + 8 > len(data):
            raise BadMappings(f"record at byte {at} runs past the end of the file")
        rtype, ttl, rdlength = struct.unpack_from("<HIH", data, at)
        at += 8
        if at + rdlength > len(data):
            raise BadMappings(f"rdata at byte {at} runs past the end of the file")
        records.append(Record(name, rtype, ttl, data[at:at + rdlength]))
        at += rdlength
    return records


# ------------------------------------------------------------ lookup ------

def covers(soa_owner, name, fault=None):
    """Whether the SOA owner's bytes, without the terminating zero, stand
    anywhere in the name's bytes without its terminating zero (with the
    soa-suffix fault: whether the name ends in the owner's labels)."""
    if fault == "soa-suffix":
        at = 0
        while True:
            if name[at:] == soa_owner:
                return True
            if name[at] == 0:
                return False
            at += 1 + name[at]
    return soa_owner[:-1] in name[:-1]


def same_name(a, b, fault=None):
    return a.lower() == b.lower() if fault == "case-insensitive" else a == b


def records_of(table, name, rtype, fault=None):
    return [r for r in table if same_name(r.name, name, fault) and r.type == rtype]


def select(table, name, qtype, fault=None):
    """(answers, authority, additional, name in the table), as the table of
    the README's "Which records" gives them (or as the fault has it)."""
    in_table = any(same_name(r.name, name, fault) for r in table)
    authority, additional = [], []
    covering = [r for r in table if r.type == SOA and covers(r.name, name, fault)]
    if qtype == SOA:
        answers = covering[:1] if fault == "soa-first-only" else covering
    else:
        answers = records_of(table, name, qtype, fault)
    first_soa = covering[-1:] if fault == "last-covering-soa" else covering[:1]
    if fault == "no-authority":
        first_soa = []
    if qtype == A and not answers:
        aliases = records_of(table, name, CNAME, fault)
        answers = list(aliases)
        if aliases and fault == "follow-chain":
            target = aliases[0].fields[0][1]
            for _ in range(MOST_ALIAS_STEPS):
                addresses = records_of(table, target, A, fault)
                if addresses:
                    answers += addresses
                    break
                more = records_of(table, target, CNAME, fault)
                if not more:
                    break
                answers += more
                target = more[0].fields[0][1]
        elif aliases and fault != "no-cname-following":
            answers += records_of(table, aliases[0].fields[0][1], A, fault)
    elif qtype == CNAME and answers:
        targets = records_of(table, answers[0].fields[0][1], A, fault)
        if name == STU and fault != "stu-cname-like-others":
            answers = answers + targets
        elif fault != "cname-no-additional":
            additional = targets
    elif qtype == PTR:
        authority = first_soa
        if fault != "ptr-no-additional":
            additional = records_of(table, name, CNAME, fault)
        in_table = True
    elif qtype == AAAA and not answers:
        answers = records_of(table, name, CNAME, fault)
        if answers and fault == "aaaa-follows-cname":
            answers = answers + records_of(table, answers[0].fields[0][1], AAAA, fault)
        authority = first_soa
    elif qtype in (NS, MX) and fault == "glue":
        for record in answers:
            additional += records_of(table, record.fields[-1][1], A, fault)
    if fault == "reverse-order":
        answers, authority, additional = answers[::-1], authority[::-1], additional[::-1]
    return answers, authority, additional, in_table


# ------------------------------------------------------------ writing -----

class Writer:
    """The names of one message as the contract writes them, or as the
    fault has it; it keeps where the labels of every name written begin,
    for the names-only-search fault."""

    def __init__(self, fault, label_starts):
        self.fault = fault
        self.label_starts = label_starts

    def wrote(self, at, written):
        """Notes the labels of a name written at `at`, up to its pointer."""
        offset = 0
        while offset < len(written) and written[offset] != 0 and written[offset] < 0xC0:
            self.label_starts.add(at + offset)
            offset += 1 + written[offset]

    def find(self, message, search_end, suffix):
        """The offset where `suffix` stands in message[12:search_end] that
        a pointer goes to, or -1."""
        if self.fault == "names-only-search":
            places = [p for p in sorted(self.label_starts) if message[p:p + len(suffix)] == suffix
                      and p + len(suffix) <= search_end]
            return places[0] if places else -1
        if self.fault == "highest-pointer":
            return message.rfind(suffix, HEADER_LENGTH, search_end)
        return message.find(suffix, HEADER_LENGTH, search_end)

    def compress(self, message, search_end, name):
        """The name as written against message[12:search_end]: the labels in
        front of its longest suffix that stands there, then a pointer to the
        lowest offset of that suffix; the whole name if none stands there."""
        at = 0
        while name[at] != 0 or (self.fault == "root-pointer" and at == len(name) - 1):
            found = self.find(message, search_end, name[at:])
            if found >= 0:
                return name[:at] + bytes([0xC0 | found >> 8, found & 0xFF])
            if self.fault == "whole-names-only" or name[at] == 0:
                break
            at += 1 + name[at]
        return name

    def encode_record(self, message, record, compression, ttl_order):
        """The wire form of the record, to stand at the end of `message`."""
        def name_bytes(searched, name, at):
            written = self.compress(searched, len(searched), name) if compression else name
            self.wrote(at, written)
            return written

        owner = name_bytes(message, record.name, len(message))
        head = owner + struct.pack(">HH", record.type, CLASS_IN) + struct.pack(ttl_order + "I", record.ttl)
        # Names in RDATA are searched for up to this record's TTL: never in its
        # RDLENGTH nor in its own RDATA.
        searched = bytes(message) + head
        rdata_at = len(searched) + 2
        rdata = b""
        for kind, value in record.fields:
            if kind == "name":
                if self.fault == "rdata-search-to-name":
                    searched = bytes(message) + head + b"\xff\xff" + rdata
                rdata += name_bytes(searched, value, rdata_at + len(rdata))
            elif kind == "u16":
                rdata += struct.pack(">H", value)
            elif kind == "u32":
                rdata += struct.pack(">I", value)
            else:
                rdata += value
        return head + struct.pack(">H", len(rdata)) + rdata


class Server:
    def __init__(self, table, fault=None):
        self.table = table
        self.fault = fault
        self.ttl_order = "<" if fault == "ttl-little-endian" else ">"

    def error_reply(self, id_bytes):
        return self.reply_id(id_bytes) + struct.pack(">H", ERROR_FLAGS) + bytes(8)

    def reply_id(self, id_bytes):
        if self.fault == "id-not-echoed":
            return struct.pack(">H", (struct.unpack(">H", id_bytes)[0] + 1) & 0xFFFF)
        return id_bytes

    def answer(self, datagram):
        """The reply to one datagram, or None for none."""
        datagram = datagram[:MESSAGE_LIMIT]
        if len(datagram) < HEADER_LENGTH:
            if self.fault == "short-answered" and len(datagram) >= 2:
                return self.error_reply(datagram[:2])
            return None
        buffer = datagram + bytes(MESSAGE_LIMIT - len(datagram))
        xid, flags, qdcount, ancount, nscount, arcount = struct.unpack_from(">6H", buffer, 0)
        question_end = self.question_end(buffer)
        valid = (flags == RD and (ancount, nscount, arcount) == (0, 0, 0) and qdcount == 1
                 and question_end is not None)
        if valid:
            qtype, qclass = struct.unpack_from(">HH", buffer, question_end - 4)
            valid = qtype in QUERY_TYPES and qclass == CLASS_IN
        if not valid:
            if self.fault != "refused-answered":
                return self.error_reply(datagram[:2])
            if question_end is None:
                # No question to answer: a header alone, as a plain reply.
                return self.reply_id(datagram[:2]) + struct.pack(">H", flags | QR | RA) + bytes(8)
        return self.respond(buffer, question_end)

    @staticmethod
    def question_end(buffer):
        """The offset after QCLASS, or None where the question name is
        refused: a length byte of 0x40 or more, a label that with the byte
        after it passes the buffer, a name over 255 bytes."""
        at = HEADER_LENGTH
        while True:
            length = buffer[at]
            if length == 0:
                break
            if length >= 0x40 or at + length + 1 >= MESSAGE_LIMIT:
                return None
            at += length + 1
        if at + 1 - HEADER_LENGTH > MAX_NAME:
            return None
        return at + 1 + 4

    def respond(self, buffer, question_end):
        message = bytearray(buffer[:question_end])
        xid, flags = struct.unpack_from(">HH", message, 0)
        qtype = struct.unpack_from(">H", message, question_end - 4)[0]
        question_name = bytes(message[HEADER_LENGTH:message.index(0, HEADER_LENGTH) + 1])
        flags |= QR | RA
        counts = [0, 0, 0]
        compression = self.fault != "no-compression"
        writer = Writer(self.fault, set())
        writer.wrote(HEADER_LENGTH, question_name)

        if xid == 1 and self.fault != "xid-1-from-table":
            owner, address, ttl = random.choice(ROOT_SERVERS)
            message += owner + struct.pack(">HH", A, CLASS_IN) + struct.pack(self.ttl_order + "I", ttl) \
                + struct.pack(">H", 4) + address
            return self.finish(message, QR | RD | RA, [1, 0, 0])

        answers, authority, additional, in_table = select(self.table, question_name, qtype, self.fault)
        whole_answers = xid == 2 and bool(answers) and self.fault != "xid-2-compressed"
        if not (xid == 2 and answers):
            if not (answers or authority or additional) and (not in_table or self.fault == "nxdomain-for-held"):
                flags |= AA | (3 if self.fault == "nxdomain" else 2)
            if qtype == PTR and not answers and self.fault != "no-rcode-3":
                flags |= 3

        truncated = False
        for section, (records, compressed) in enumerate(
                ((answers, compression and not whole_answers), (authority, compression),
                 (additional, compression))):
            for record in records:
                if truncated and self.fault != "fill-after-cut":
                    break
                starts = set(writer.label_starts)
                wire = writer.encode_record(message, record, compressed, self.ttl_order)
                if len(message) + len(wire) > MESSAGE_LIMIT:
                    writer.label_starts = starts  # a record left out has no part in compression
                    truncated = True
                    if self.fault == "fill-after-cut":
                        continue
                    break
                message += wire
                counts[section] += 1
                if section == 0 and not (xid == 2 and answers) and (
                        (record.type == A and record.rdata[:1] == b"\x7f") or record.name == LOOPBACK_REVERSE
                        or (self.fault == "aa-for-ipv6-loopback" and record.type == AAAA
                            and record.rdata == bytes(15) + b"\x01")):
                    flags |= AA
        if truncated and self.fault != "no-tc":
            flags |= TC
        return self.finish(message, flags, counts)

    def finish(self, message, flags, counts):
        if self.fault == "no-aa":
            flags &= ~AA
        message[0:2] = self.reply_id(bytes(message[0:2]))
        struct.pack_into(">5H", message, 2, flags, 1, *counts)
        return bytes(message)


# ------------------------------------------------------------ main --------

def parse_args(argv):
    parser = argparse.ArgumentParser(prog="reference_dns_server.py",
                                     description="A DNS server that answers as quorin does.")
    parser.add_argument("--port", type=int, required=True, help="UDP port on 127.0.0.1")
    parser.add_argument("--mappings", default="mappings.bin", help="the mappings file (default: mappings.bin)")
    parser.add_argument("--fault", choices=FAULTS, help="answer with this one fault")
    parser.add_argument("--once", action="store_true", help="answer one datagram and end")
    args = parser.parse_args(argv)
    if not 0 < args.port < 65536:
        parser.error(f"port {args.port} is not a UDP port")
    return args


def main(argv):
    args = parse_args(argv)
    try:
        table = load_table(args.mappings)
    except (OSError, BadMappings) as error:
        print(f"reference_dns_server.py: {args.mappings}: {error}", file=sys.stderr)
        return 2
    server = Server(table, args.fault)
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        sock.bind(("127.0.0.1", args.port))
    except OSError as error:
        print(f"reference_dns_server.py: cannot bind 127.0.0.1 port {args.port}: {error}", file=sys.stderr)
        return 1
    while True:
        datagram, peer = sock.recvfrom(MESSAGE_LIMIT)
        reply = server.answer(datagram)
        if reply is not None:
            sock.sendto(reply, peer)
        if args.once:
            return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except KeyboardInterrupt:
        sys.exit(130)
