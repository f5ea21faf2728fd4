#!/usr/bin/python3
"""Zone text for the zone compiler benchmark, written to standard output.

    bench/make_zone.py RECORDS [ORIGIN]     (ORIGIN default: bench.)

Exactly RECORDS records: at the apex an SOA over several lines, two NS and
their glue; then groups of ten records under relative names, repeated owners
and explicit TTLs and classes mixed in, which every peer loads without an
error:

    h7           A     10.0.0.7          a host
                 AAAA  2001:db8::0:7     the same owner, blank owner field
    w7           CNAME h7
    m7           MX    10 h7
    ns1.d7       A     10.64.0.7         the glue (first, so that a cut
    d7           NS    ns1.d7            group never lacks it) of a delegation
    7.p          PTR   h7.bench.         an absolute target
    a7    3600 IN A    10.128.0.7        TTL and class of its own
    a7    IN 1h  AAAA  2001:db8:1::0:7   class before TTL, a TTL with a unit
    t7           MX    20 a7
"""
import sys


def octets(i: int) -> str:
    return f"{i >> 16 & 255}.{i >> 8 & 255}.{i & 255}"


def main() -> int:
    if len(sys.argv) not in (2, 3) or not sys.argv[1].isdigit() or int(sys.argv[1]) < 5:
        print("usage: make_zone.py RECORDS [ORIGIN]   (RECORDS at least 5)", file=sys.stderr)
        return 2
    total = int(sys.argv[1])
    origin = sys.argv[2] if len(sys.argv) == 3 else "bench."
    out = [
        f"; {total} records for the zone compiler benchmark",
        f"$ORIGIN {origin}",
        "$TTL 300",
        "@        3600 IN SOA ns1 hostmaster (",
        "                     2026123001 ; serial",
        "                     7200       ; refresh",
        "                     900        ; retry",
        "                     1209600    ; expire",
        "                     300 )      ; minimum",
        "         3600 IN NS  ns1",
        "         3600 IN NS  ns2",
        "ns1           A      192.0.2.1",
        "ns2           A      192.0.2.2",
    ]
    body = total - 5
    group = (
        "h{k} A 10.{o}",
        "     AAAA 2001:db8::{hi:x}:{lo:x}",
        "w{k} CNAME h{k}",
        "m{k} MX 10 h{k}",
        "ns1.d{k} A 10.64.{o2}",
        "d{k} NS ns1.d{k}",
        "{k}.p PTR h{k}." + origin,
        "a{k} 3600 IN A 10.128.{o2}",
        "a{k} IN 1h AAAA 2001:db8:1::{hi:x}:{lo:x}",
        "t{k} MX 20 a{k}",
    )
    for i in range(body):
        k, position = divmod(i, len(group))
        fields = {"k": k, "hi": k >> 16, "lo": k & 0xFFFF, "o": octets(k), "o2": f"{k >> 8 & 63}.{k & 255}"}
        out.append(group[position].format(**fields))
        if len(out) >= 65536:
            sys.stdout.write("\n".join(out) + "\n")
            out.clear()
    sys.stdout.write("\n".join(out) + "\n" if out else "")
    return 0


if __name__ == "__main__":
    sys.exit(main())
