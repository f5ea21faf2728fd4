#!/usr/bin/python3
"""The report of bench/run.sh: its tables on standard output, and the whole of
docs/benchmarks.md written from them.

    bench/report.py RESULTS_DIR DOC      (DOC "-": standard output only)

RESULTS_DIR holds what bench/run.sh measured:
  runs.txt     "SECTION SIZE ROUND LABEL SECONDS MAX_RSS_KIB", one line a run
  clients.txt  "responder CLIENTS ROUND BOUND SECONDS", one line a driver run
  sizes.txt    "SECTION SIZE KEY VALUE", "machine KEY VALUE..." and notes ("hot missing"
               when the in-process benchmarks could not be built)
  hot.json     Google Benchmark's output, when it ran
"""
import json
import os
import statistics
import sys
from collections import defaultdict

ZONE_TOOLS = ("mappings", "named-compilezone", "named-checkzone", "kzonecheck")
ZONE_COMMANDS = {
    "mappings": "mappings compile ZONE.txt OUT.bin",
    "named-compilezone": "named-compilezone -i local -f text -F raw -o OUT bench. ZONE.txt",
    "named-checkzone": "named-checkzone -i local bench. ZONE.txt",
    "kzonecheck": "kzonecheck -o bench. ZONE.txt",
}
PEER_CHECKS = {
    "named-compilezone": "the checks of named-checkzone below (it is the same program), then the zone written "
    "in BIND's raw format.",
    "named-checkzone": "a zone with no SOA, with an SOA off the apex or two of them, with no NS at the apex, "
    "or with a CNAME beside other data or twice at one name is refused; an MX or NS whose target is a CNAME, "
    "an MX target with no address record in the zone, an in-zone NS target below a delegation without its glue, "
    "and an owner name that is not a host name (check-names, as `a_b`) are each reported on a line; records "
    "outside the zone are dropped with a warning, duplicate records are dropped silently, and the TTLs of one "
    "RRset are made equal to the first's with a warning.",
    "kzonecheck": "a zone with no SOA or no NS at the apex, with a CNAME beside other data or twice at one "
    "name, or with a delegation whose in-zone NS target has no glue (an NS target that is a CNAME counts as "
    "that) is refused; with `-d on` it also checks the zone's DNSSEC records.",
}


def median(values):
    return statistics.median(values) if values else float("nan")


def spread(values, digits=2):
    """'median [min to max]' of a list of ratios."""
    return f"{median(values):.{digits}f} [{min(values):.{digits}f} to {max(values):.{digits}f}]"


def read_results(folder):
    runs = defaultdict(list)  # (section, size, label) -> [(round, seconds, kib)]
    for line in open(os.path.join(folder, "runs.txt")) if os.path.exists(os.path.join(folder, "runs.txt")) else []:
        section, size, rnd, label, seconds, kib = line.split()
        runs[(section, int(size), label)].append((int(rnd), float(seconds), int(kib)))
    facts = defaultdict(dict)
    notes = []
    for line in open(os.path.join(folder, "sizes.txt")):
        words = line.split(maxsplit=3)
        if words[0] == "machine":
            facts["machine"][words[1]] = line.split(maxsplit=2)[2].strip() if len(words) > 2 else ""
        elif words[0] == "settings":
            items = line.split()[1:]
            facts["settings"] = dict(zip(items[::2], items[1::2]))
        elif words[1].isdigit():
            facts[(words[0], int(words[1]))][words[2]] = int(words[3])
        else:
            notes.append(line.strip())
    clients = defaultdict(list)  # clients -> [(round, bound, seconds)]
    path = os.path.join(folder, "clients.txt")
    for line in open(path) if os.path.exists(path) else []:
        _, n, rnd, bound, seconds = line.split()
        clients[int(n)].append((int(rnd), int(bound), float(seconds)))
    hot = None
    path = os.path.join(folder, "hot.json")
    if os.path.exists(path):
        hot = [b for b in json.load(open(path))["benchmarks"] if b.get("aggregate_name", "median") == "median"]
    return runs, facts, notes, clients, hot


def per_round(runs, key):
    return {rnd: (seconds, kib) for rnd, seconds, kib in runs[key]}


def ratios(runs, top, bottom):
    """Per-round ratios of the times of two commands run in the same rounds."""
    a, b = per_round(runs, top), per_round(runs, bottom)
    return [a[r][0] / b[r][0] for r in sorted(a) if r in b and b[r][0] > 0]


def duration(seconds):
    """A time a client, in the unit that suits it."""
    return f"{seconds * 1e3:.2f} ms" if seconds >= 1e-3 else f"{seconds * 1e6:.1f} µs"


def mb(kib):
    return kib * 1024 / 1e6


def loader_section(runs, facts):
    sizes = sorted({size for section, size, _ in runs if section == "loader"})
    if not sizes:
        return [], [], []
    rows = [
        "| records | file MB | quorin s | baseline s | `cat` s | quorin / baseline, per round "
        "| quorin / `cat`, per round | quorin MB | baseline MB | `cat` MB | quorin MB / file | baseline MB / file |",
        "|---|---|---|---|---|---|---|---|---|---|---|---|",
    ]
    targets = []
    for n in sizes:
        file_bytes = facts[("loader", n)]["file_bytes"]
        q, b, c = (runs[("loader", n, label)] for label in ("quorin", "baseline", "cat"))
        qs, bs, cs = (median([s for _, s, _ in x]) for x in (q, b, c))
        qk, bk, ck = (median([k for _, _, k in x]) for x in (q, b, c))
        rs = ratios(runs, ("loader", n, "quorin"), ("loader", n, "baseline"))
        rc = ratios(runs, ("loader", n, "quorin"), ("loader", n, "cat"))
        rows.append(
            f"| {n:,} | {file_bytes / 1e6:.2f} | {qs:.4f} | {bs:.4f} | {cs:.4f} | {spread(rs)} | {spread(rc, 1)} "
            f"| {mb(qk):.1f} | {mb(bk):.1f} | {mb(ck):.1f} | {mb(qk) * 1e6 / file_bytes:.2f} "
            f"| {mb(bk) * 1e6 / file_bytes:.2f} |"
        )
    # The same rounds with another build's quorin in them: that build beside
    # this one, each over the baseline and over `cat` in its own round.
    before_rows = []
    if any(("loader", n, "before") in runs for n in sizes):
        before_rows = [
            "| records | before s | quorin s | quorin / before, per round | before / baseline | quorin / baseline "
            "| before / `cat` | quorin / `cat` | before MB / file | quorin MB / file |",
            "|---|---|---|---|---|---|---|---|---|---|",
        ]
    for n in sizes if before_rows else []:
        if ("loader", n, "before") not in runs:
            continue
        file_bytes = facts[("loader", n)]["file_bytes"]
        q, p = runs[("loader", n, "quorin")], runs[("loader", n, "before")]
        qs, ps = (median([s for _, s, _ in x]) for x in (q, p))
        qk, pk = (median([k for _, _, k in x]) for x in (q, p))
        over = {(label, base): spread(ratios(runs, ("loader", n, label), ("loader", n, base)), 1 if base == "cat" else 2)
                for label in ("quorin", "before") for base in ("baseline", "cat")}
        before_rows.append(
            f"| {n:,} | {ps:.4f} | {qs:.4f} | {spread(ratios(runs, ('loader', n, 'quorin'), ('loader', n, 'before')))} "
            f"| {over[('before', 'baseline')]} | {over[('quorin', 'baseline')]} | {over[('before', 'cat')]} "
            f"| {over[('quorin', 'cat')]} | {mb(pk) * 1e6 / file_bytes:.2f} | {mb(qk) * 1e6 / file_bytes:.2f} |"
        )
    # quorin beside the floor of its own design, in the same rounds.
    floor_rows = []
    if any(("loader", n, "floor") in runs for n in sizes):
        floor_rows = [
            "| records | quorin s | floor s | quorin / floor, per round | floor / baseline | quorin MB | floor MB "
            "| quorin MB / file | floor MB / file |",
            "|---|---|---|---|---|---|---|---|---|",
        ]
    for n in sizes if floor_rows else []:
        if ("loader", n, "floor") not in runs:
            continue
        file_bytes = facts[("loader", n)]["file_bytes"]
        q, f = runs[("loader", n, "quorin")], runs[("loader", n, "floor")]
        qs, fs = (median([s for _, s, _ in x]) for x in (q, f))
        qk, fk = (median([k for _, _, k in x]) for x in (q, f))
        floor_rows.append(
            f"| {n:,} | {qs:.4f} | {fs:.4f} | {spread(ratios(runs, ('loader', n, 'quorin'), ('loader', n, 'floor')))} "
            f"| {spread(ratios(runs, ('loader', n, 'floor'), ('loader', n, 'baseline')))} | {mb(qk):.1f} | {mb(fk):.1f} "
            f"| {mb(qk) * 1e6 / file_bytes:.2f} | {mb(fk) * 1e6 / file_bytes:.2f} |"
        )
    for n in (m for m in sizes if m >= 1000000 and ("loader", m, "floor") in runs):
        rf = ratios(runs, ("loader", n, "quorin"), ("loader", n, "floor"))
        targets.append(("no-server run within 1.5 times the floor of its design", f"{n:,} records", spread(rf),
                        median(rf) <= 1.5))
    # The targets are set at 1M records, or at the largest size below that.
    n = next((m for m in sizes if m >= 1000000), sizes[-1])
    rs = ratios(runs, ("loader", n, "quorin"), ("loader", n, "baseline"))
    qk = median([k for _, _, k in runs[("loader", n, "quorin")]])
    over = mb(qk) * 1e6 / facts[("loader", n)]["file_bytes"]
    targets.append(("no-server run within 1.5 times the baseline's time", f"{n:,} records", spread(rs),
                    median(rs) <= 1.5))
    targets.append(("peak memory at most 2 times the mappings file", f"{n:,} records", f"{over:.2f}", over <= 2))
    if ("loader", n, "before") in runs:
        rp = ratios(runs, ("loader", n, "quorin"), ("loader", n, "before"))
        pk = median([k for _, _, k in runs[("loader", n, "before")]])
        targets.append(("no-server run at most 0.75 times the time of the build before", f"{n:,} records",
                        spread(rp), median(rp) <= 0.75))
        targets.append(("peak memory not above the build before's", f"{n:,} records",
                        f"{mb(qk):.1f} MB against {mb(pk):.1f} MB", qk <= pk))
    for n in (m for m in sizes if m >= 1000000):
        qk = median([k for _, _, k in runs[("loader", n, "quorin")]])
        over = mb(qk) * 1e6 / facts[("loader", n)]["file_bytes"]
        targets.append(("peak memory at most 1.4 times the mappings file", f"{n:,} records", f"{over:.2f}",
                        over <= 1.4))
    return rows, before_rows, floor_rows, targets


START_COMMANDS = {
    "quorin": "`quorin stu. 6`, no server, on the sample records",
    "before": "the build before, the same command",
    "empty-cxx": "`bench_empty_cxx`: a C++ program that does nothing, the shared C++ runtime loaded",
    "empty": "`bench_empty`: a C program that does nothing",
}


def start_section(runs):
    labels = [label for label in START_COMMANDS if ("start", 27, label) in runs]
    if not labels:
        return []
    rows = ["| command | time ms (median) | over `bench_empty`, per round | over `bench_empty_cxx`, per round |",
            "|---|---|---|---|"]
    for label in labels:
        t = median([s for _, s, _ in runs[("start", 27, label)]])
        rows.append(f"| {START_COMMANDS[label]} | {t * 1e3:.3f} "
                    f"| {spread(ratios(runs, ('start', 27, label), ('start', 27, 'empty')))} "
                    f"| {spread(ratios(runs, ('start', 27, label), ('start', 27, 'empty-cxx')))} |")
    return rows


# Where a run's time goes: the samples of `perf report --sort dso,sym`, each
# put in the first group whose rule takes it.
PROFILE_GROUPS = (
    ("start: the dynamic loader (symbols, relocations of quorin and the shared libraries)",
     lambda dso, sym: dso.startswith("ld-")),
    ("zeroing the fresh pages of the image and the entries (kernel)",
     lambda dso, sym: dso == "[kernel.kallsyms]" and any(
         word in sym for word in ("clear_page", "init_pages", "clear_huge", "zero_user", "clear_subpage"))),
    ("the copy out of the page cache, `read()` (kernel)",
     lambda dso, sym: dso == "[kernel.kallsyms]" and any(
         word in sym for word in ("copy_to_iter", "copy_page_to_iter", "filemap_", "copy_user", "rep_movs"))),
    ("faults, mappings, start and end of the process, the rest (kernel)", lambda dso, sym: dso == "[kernel.kallsyms]"),
    ("the lookup (`lookup`, the name compare)",
     lambda dso, sym: "lookup" in sym and "lookup_table" not in sym or "memcmp" in sym or "equal_names" in sym),
    ("parsing, checking and indexing the records (the loader's pass)",
     lambda dso, sym: dso == "quorin" and any(word in sym for word in (
         "load_image", "read_stored_record", "read_common_record", "measure_name", "split_rdata", "rdata_layout",
         "accept_common", "holds_zero", "early_match", "match_record", "record_type", "remaining", "read_bytes",
         "read_u"))),
    ("the rest of quorin and the C and C++ libraries (conversion, the reply, its print)", lambda dso, sym: True),
)


def read_profile(path):
    """Samples by group of one `perf report -n --sort dso,sym` listing."""
    groups = defaultdict(int)
    for line in open(path) if os.path.exists(path) else []:
        words = line.split(maxsplit=4)
        if len(words) < 5 or not words[0].endswith("%") or not words[1].isdigit():
            continue
        dso, sym = words[2], words[4].strip()
        for name, rule in PROFILE_GROUPS:
            if rule(dso, sym):
                groups[name] += int(words[1])
                break
    return groups


def profile_section(folder, facts):
    keys = [key for key in facts if isinstance(key, tuple) and key[0] == "profile"]
    if not keys:
        return [], None
    size = keys[0][1]
    count = facts[keys[0]]["runs"]
    labels = [label for label in ("before", "quorin") if os.path.exists(os.path.join(folder, f"profile-{label}.txt"))]
    profiles = {label: read_profile(os.path.join(folder, f"profile-{label}.txt")) for label in labels}
    header = "| where |" + "".join(f" {label} ms a run | {label} share |" for label in labels)
    rows = [header, "|---|" + "---|---|" * len(labels)]
    # perf samples at 10,000 a second of CPU time: a sample is 0.1 ms.
    for name, _ in PROFILE_GROUPS:
        cells = ""
        for label in labels:
            total = sum(profiles[label].values()) or 1
            got = profiles[label].get(name, 0)
            cells += f" {got / 10 / count:.2f} | {100 * got / total:.0f}% |"
        rows.append(f"| {name} |{cells}")
    cells = "".join(f" {sum(profiles[label].values()) / 10 / count:.2f} | 100% |" for label in labels)
    rows.append(f"| CPU time of a run |{cells}")
    return rows, (size, count)


def hot_section(hot):
    if hot is None:
        return ["Google Benchmark is not installed (`libbenchmark-dev`): the in-process benchmarks did not run."], []
    rows = ["| benchmark (median) | time | ns a record |", "|---|---|---|"]
    per = {}
    for b in hot:
        run = b.get("run_name", b["name"])
        ns = b.get("ns_per_record")
        rows.append(f"| `{run}` | {b['real_time']:.3f} {b['time_unit']} | {'' if ns is None else f'{ns:.2f}'} |")
        if ns is not None:
            name, n = run.split("/")
            per[(name, int(n))] = ns
    targets = []
    for name in sorted({k[0] for k in per}):
        if (name, 10000) in per and (name, 1000000) in per:
            growth = per[(name, 1000000)] / per[(name, 10000)]
            targets.append((f"`{name}`: time a record at 1M within 1.5 times that at 10k", "in process",
                            f"{growth:.2f}", growth <= 1.5))
    return rows, targets


def zone_section(runs, facts):
    sizes = sorted({size for section, size, _ in runs if section == "zone"})
    if not sizes:
        return [], []
    tools = [t for t in ZONE_TOOLS if any(("zone", n, t) in runs for n in sizes)]
    rows = [
        "| records | text MB | tool | rounds | time s (median) | time over `mappings compile`'s, per round "
        "| peak MB (median) | peak over the text | peak over the image |",
        "|---|---|---|---|---|---|---|---|---|",
    ]
    targets = []
    for n in sizes:
        text = facts[("zone", n)]["text_bytes"]
        image = facts[("zone", n)]["image_bytes"]
        for tool in tools:
            key = ("zone", n, tool)
            if key not in runs:
                continue
            seconds = median([s for _, s, _ in runs[key]])
            kib = median([k for _, _, k in runs[key]])
            versus = "1" if tool == "mappings" else spread(ratios(runs, key, ("zone", n, "mappings")))
            per_image = f"{mb(kib) * 1e6 / image:.2f} (image {image / 1e6:.1f} MB)" if tool == "mappings" else ""
            name = "`mappings compile`" if tool == "mappings" else f"`{tool}`"
            rows.append(f"| {n:,} | {text / 1e6:.2f} | {name} | {len(runs[key])} | {seconds:.3f} | {versus} "
                        f"| {mb(kib):.1f} | {mb(kib) * 1e6 / text:.2f} | {per_image} |")
    n = sizes[-1]
    image = facts[("zone", n)]["image_bytes"]
    kib = median([k for _, _, k in runs[("zone", n, "mappings")]])
    targets.append(("`mappings compile`: peak memory at most 1.5 times the image it writes", f"{n:,} records",
                    f"{mb(kib) * 1e6 / image:.2f}", mb(kib) * 1e6 / image <= 1.5))
    for tool in tools[1:]:
        rs = ratios(runs, ("zone", n, tool), ("zone", n, "mappings"))
        if rs:
            targets.append((f"`mappings compile` ahead of `{tool}` in time (peer's time over ours)",
                            f"{n:,} records", spread(rs), min(rs) > 1))
    return rows, targets


MEMORY_COMMANDS = (
    ("compile", "`mappings compile ZONE.txt OUT.bin`"),
    ("decompile", "`mappings decompile OUT.bin`"),
    ("cat-text", "`cat ZONE.txt`"),
    ("cat-image", "`cat OUT.bin`"),
)
MEMORY_TARGET_MIB = 8


def mib(kib):
    return kib / 1024


def memory_section(runs, facts):
    sizes = sorted({size for section, size, _ in runs if section == "memory"})
    if not sizes:
        return [], []
    rows = [
        "| records | text MB | image MB | command | rounds | peak MiB (median) | peak MiB, least and most "
        "| time s (median) |",
        "|---|---|---|---|---|---|---|---|",
    ]
    for n in sizes:
        text = facts[("memory", n)]["text_bytes"]
        image = facts[("memory", n)]["image_bytes"]
        for label, name in MEMORY_COMMANDS:
            key = ("memory", n, label)
            if key not in runs:
                continue
            kibs = [k for _, _, k in runs[key]]
            seconds = median([s for _, s, _ in runs[key]])
            rows.append(f"| {n:,} | {text / 1e6:.2f} | {image / 1e6:.2f} | {name} | {len(kibs)} "
                        f"| {mib(median(kibs)):.1f} | {mib(min(kibs)):.1f} to {mib(max(kibs)):.1f} | {seconds:.3f} |")
    n = sizes[-1]
    targets = []
    for label, name in MEMORY_COMMANDS[:2]:
        peak = mib(max(k for _, _, k in runs[("memory", n, label)]))
        targets.append((f"`mappings {label}`: peak resident at most {MEMORY_TARGET_MIB} MiB, whatever the size",
                        f"{n:,} records", f"{peak:.1f} MiB (the most of the rounds)", peak <= MEMORY_TARGET_MIB))
    return rows, targets


def responder_section(clients, facts):
    if not clients:
        return [], []
    limit = facts["settings"].get("client_limit", "?")
    rows = ["| clients | runs | clients bound | time s (median) | time a client (median) |", "|---|---|---|---|---|"]
    per_client = {}
    for n in sorted(clients):
        whole = [(r, s / b) for r, b, s in clients[n] if b == n]
        short = [(b, s) for _, b, s in clients[n] if b < n]
        if whole:
            per_client[n] = dict(whole)
            rows.append(f"| {n:,} | {len(whole)} | all | {median([s for _, b, s in clients[n] if b == n]):.3f} "
                        f"| {duration(median([t for _, t in whole]))} |")
        for bound, seconds in short:
            rows.append(f"| {n:,} | 1 | {bound:,} when the limit of {limit} s ran out | {seconds:.3f} "
                        f"| more than {duration(seconds / bound)} |")
    targets = []
    sizes = sorted(clients)
    if len(sizes) >= 2:
        small, large = sizes[0], sizes[-1]
        what = f"time a client at {large:,} clients within 1.5 times that at {small:,}"
        if small in per_client and large in per_client:
            rs = [per_client[large][r] / per_client[small][r] for r in per_client[large] if r in per_client[small]]
            targets.append((what, "per round", spread(rs), median(rs) <= 1.5))
        elif small in per_client:
            bound, seconds = max((b, s) for _, b, s in clients[large] if b < large)
            least = (seconds / bound) / median(list(per_client[small].values()))
            targets.append((what, f"{large:,} did not finish", f"more than {least:.1f}", False))
    return rows, targets


def grader_section(runs, facts):
    sizes = sorted({size for section, size, _ in runs if section == "grader"})
    targets = []
    if not sizes:
        return [], []
    rows = ["| records | queries | dns-check s | time a query | quorin started as often s | time a start "
            "| dns-check / quorin starts, per round |", "|---|---|---|---|---|---|---|"]
    for n in sizes:
        queries = facts[("grader", n)]["queries"]
        grade = median([s for _, s, _ in runs[("grader", n, "dns-check")]])
        starts = median([s for _, s, _ in runs[("grader", n, "quorin-starts")]])
        rs = ratios(runs, ("grader", n, "dns-check"), ("grader", n, "quorin-starts"))
        rows.append(f"| {n:,} | {queries} | {grade:.3f} | {duration(grade / queries)} | {starts:.3f} "
                    f"| {duration(starts / queries)} | {spread(rs)} |")
        targets.append(("one-shot battery within 1.5 times quorin started as often", f"{n:,} records",
                        spread(rs), median(rs) <= 1.5))
    return rows, targets


def write_report(folder, doc):
    runs, facts, notes, clients, hot = read_results(folder)
    machine = facts["machine"]
    settings = facts["settings"]
    loader_rows, before_rows, floor_rows, loader_targets = loader_section(runs, facts)
    start_rows = start_section(runs)
    profile_rows, profile_facts = profile_section(folder, facts)
    profile_skipped = [note.split(maxsplit=2)[2] for note in notes if note.startswith("profile skipped")]
    hot_rows, hot_targets = hot_section(hot)
    zone_rows, zone_targets = zone_section(runs, facts)
    memory_rows, memory_targets = memory_section(runs, facts)
    client_rows, client_targets = responder_section(clients, facts)
    grader_rows, grader_targets = grader_section(runs, facts)
    hot_ran = hot is not None or "hot missing" in notes
    if not hot_ran:
        hot_rows, hot_targets = [], []
    targets = loader_targets + hot_targets + zone_targets + memory_targets + client_targets + grader_targets
    target_rows = ["| target | where | result | met |", "|---|---|---|---|"] + [
        f"| {what} | {where} | {result} | {'met' if met else '**not met**'} |" for what, where, result, met in targets
    ]
    missing = [note.split()[2] for note in notes if note.startswith("zone missing")]
    skipped = [note.split(maxsplit=2)[2] for note in notes if note.startswith("responder skipped")]
    grader_skipped = [note.split(maxsplit=2)[2] for note in notes if note.startswith("grader skipped")]

    out = []
    out += [
        "# Benchmarks",
        "",
        "Speed and memory of the project's programs beside the least work the same",
        "answer takes and beside real tools. `bench/run.sh BUILD_DIR` measures every",
        "figure below and writes this file (through `bench/report.py`); edit those,",
        "not this file. Nothing here is asserted by a test, and nothing in `bench/`",
        "runs under `ctest`.",
        "",
        "    bench/run.sh build             # an existing build tree (BUILD_TESTING=ON for the responder part)",
        "    bench/run.sh                   # configures and builds build-bench first",
        "    SIZES=10000 ZONE_SIZES=10000 CLIENTS=1000 ROUNDS=3 DOC=- bench/run.sh build   # a quick look",
        "    PARTS=memory DOC=- bench/run.sh build   # one part alone (loader hot zone memory responder grader)",
        "",
        "The zone part needs `named-compilezone` and `named-checkzone` (Debian",
        "`bind9-utils`, installed by `tools/test.sh`) and `kzonecheck`, which no test",
        "needs: `apt-get install knot-dnssecutils`. A peer that is not installed is",
        "left out of the tables. The responder part runs in a network namespace of",
        "its own (`unshare -n`) and needs the getlogin stand-in of the test tree.",
        "",
        "## How it is measured",
        "",
        "Each command runs under `bench_measure` (`bench/measure.cpp`): wall time, and",
        "peak resident set as `wait4` reports it (`ru_maxrss`); the command's output",
        "goes to /dev/null. Commands that are compared run in rounds: a round runs",
        "each command once, and round r starts at command r (A B C, then B C A, then",
        "C A B, ...), so that none always runs first or always after the same one,",
        "whose traces in the caches and the page cache it would inherit. A ratio is",
        "taken within each round, and the tables give the median of the rounds'",
        "ratios with their minimum and maximum in brackets; times and peaks are the",
        "medians of the rounds. Before anything is timed the script checks that",
        "the programs do their work on the input: quorin and the baseline find the",
        "last record, `mappings compile` keeps every record of the zone text; and",
        "any run that ends with a status other than 0 (a peer that refuses the",
        "zone, for one) stops the benchmark with the end of what it printed.",
        "",
        "## Machine of this run",
        "",
        f"{machine.get('cores', '?')} cores (`nproc`), `{machine.get('cpu', '?')}`, "
        f"{int(machine.get('memory_kib', '0')) / 1024 / 1024:.1f} GiB of memory, Linux {machine.get('kernel', '?')}, "
        f"{machine.get('compiler', '?')}, build type {machine.get('build_type', '?')}; "
        f"load average {machine.get('load', '?')} at the end of the run. Measured {machine.get('date', '?')} "
        f"at commit {machine.get('commit', '?')}; peers: {machine.get('peers', '?')}.",
        "",
        f"Rounds: {settings.get('rounds', '?')} (zone compilers at 1M records and more: "
        f"{settings.get('zone_rounds_large', '?')}, each round there takes tens of seconds); responder runs: "
        f"{settings.get('client_rounds', '?')} a size, each stopped after {settings.get('client_limit', '?')} s. "
        "Other work on a shared machine moves single figures by some tens of per cent; the",
        "ratios within a round move less.",
        "",
        "## The targets",
        "",
    ] + target_rows + [""]

    if loader_rows:
        out += [
            "## 1. quorin's loader",
            "",
            "Record text of N A records (`host0000000.bench. 300 A 10.0.0.0` and on, 31",
            "bytes a record in the file) compiled by `mappings compile`; then, in rounds:",
            "",
            "- `quorin host<N-1>.bench. 1`: a no-server run asking for the last record,",
            "  in the folder of the file;",
            "- `bench_baseline FILE host<N-1>.bench.` (`bench/baseline.cpp`): reads the",
            "  file whole with one request, indexes every record's offsets with bounds",
            "  checks (an 8-byte entry a record in a `std::vector`), and scans the index",
            "  once for the name;",
            "- `bench_floor FILE host<N-1>.bench.` (`bench/floor.cpp`), the floor of",
            "  quorin's design: copies the file into the same kind of memory as quorin's",
            "  table (an anonymous mapping that faults in huge pages), then makes one",
            "  pass that checks every record's layout by the loader's rules and compares",
            "  each owner name with the queried one, and nothing else;",
            "- `cat FILE`: the least a program that reads the file does, taking it",
            "  out of the page cache.",
            "",
        ] + loader_rows + [
            "",
            "At 1k and 10k records a process run is start-up: every program there is a",
            "few milliseconds and a few megabytes whatever it does.",
            "",
        ]
    if before_rows:
        out += [
            "### Beside the build before",
            "",
            f"`BEFORE` named the quorin of another build, of commit {facts['machine'].get('before', '?')}, run",
            "in the same rounds as the commands above, so that each ratio is taken",
            "within one round; `before` is that build, `quorin` this one.",
            "",
        ] + before_rows + [""]
    if floor_rows:
        out += [
            "### Beside the floor of its design",
            "",
            "The same rounds: quorin against `bench_floor`. quorin keeps more than the",
            "floor does (an 8-byte entry a record, for the lookups that come after",
            "the load, and the reply it builds and prints), and its no-server run",
            "compares every record with the question in the loader's own pass, as the",
            "floor does.",
            "",
        ] + floor_rows + [""]
    if start_rows:
        out += [
            "### Start",
            "",
            "Each one-shot query of `dns-check` starts quorin once. In rounds of their",
            f"own ({int(settings.get('rounds', '11')) * 5} of them), in a folder with the sample records:",
            "",
        ] + start_rows + [
            "",
            "Nearly all of quorin's start beyond a C program's is the shared C++",
            "runtime's own: its loading and the relocations of its symbols (some",
            "1,600 of the 1,830 that the dynamic loader counts, `LD_DEBUG=statistics`).",
            "quorin has no static constructors of its own (its one `.init_array` entry",
            "is the compiler's) and sets no locale; its standard error is buffered by",
            "the line, so that `quorin stu. 6` on the sample records writes its 34",
            "lines in 34 system calls where it made 257 (`strace -e trace=write`).",
            "The C++ runtime stays shared, as Debian's packaging wants.",
            "",
        ]
    if profile_skipped:
        out += ["### Where the time goes", "", f"Not measured: {profile_skipped[0]}.", ""]
    if profile_rows:
        size, count = profile_facts
        out += [
            "### Where the time goes",
            "",
            f"`perf record -F 10000` over {count} no-server runs at {size:,} records (the loader's",
            "table above), each build alone, the samples of `perf report --sort",
            "dso,sym` put in groups by program and function; a sample is 0.1 ms of",
            "CPU time. Functions inlined into the loader's pass count as that pass.",
            "",
        ] + profile_rows + [""]
    if hot_ran:
        out += [
            "## 2. Hot paths in process",
            "",
            "Google Benchmark (`bench/hot_paths_bench.cpp`), for N = 1k, 10k, 100k and 1M:",
            "`load_file` (`build_lookup_table` on the mappings file, as quorin loads it),",
            "`load_records` (`parse_mappings` on an image already in memory),",
            "`lookup_last` (one top-level A lookup of the last name) and",
            "`compress_full_message` (a name whose suffixes are searched through a full",
            f"512-byte message). Medians of {settings.get('repetitions', '?')} repetitions; `ns a record` is the "
            "time over N.",
            "",
        ] + hot_rows + [""]

    if zone_rows:
        out += [
            "## 3. The zone compiler beside real ones",
            "",
            "One zone text, written by `bench/make_zone.py N`: `$ORIGIN bench.`, `$TTL`,",
            "at the apex an SOA over several lines, two NS and their glue, then groups",
            "of ten records under relative names: A, AAAA under a blank owner field,",
            "CNAME, MX, a delegation (NS) with its glue, PTR, A and AAAA with TTL and",
            "class of their own, MX; that is 3 A, 2 AAAA, 2 MX and one each of CNAME, NS",
            "and PTR in ten. The commands, in rounds (`-i local` keeps the BIND tools",
            "from looking up names outside the zone through the machine's resolver):",
            "",
        ] + [f"- `{ZONE_COMMANDS[t]}`" + (" (writes the mappings image)" if t == "mappings" else
                                         " (writes the zone in raw format)" if t == "named-compilezone" else
                                         " (checks, writes nothing)") + ";"
             for t in ZONE_TOOLS if t not in missing] + [""]
        if missing:
            out += [f"Not installed, so not measured: {', '.join(missing)}.", ""]
        out += zone_rows + [
            "",
            "The image is the mappings file that `mappings compile` writes.",
            "",
            "### What each peer checks that `mappings compile` does not",
            "",
            "`mappings compile` compiles records, not a zone: it checks each record's",
            "syntax and fields (names, labels, numbers, addresses, types, classes,",
            "parentheses, bytes) and writes the records in their order, duplicates and",
            "names outside the origin included, and nothing about how they fit together.",
            "Tried on one small zone for each fault:",
            "",
        ] + [f"- `{peer}`: {PEER_CHECKS[peer]}" for peer in ZONE_TOOLS[1:] if peer not in missing] + [""]

    if memory_rows:
        out += [
            "## 4. The mappings tool's memory",
            "",
            "The zone text of `bench/make_zone.py N` (as in part 3) and the image that",
            "`mappings compile` writes from it, in rounds: compile, decompile (its",
            "text to /dev/null) and, as the least a program that reads the file",
            "holds, `cat` of each. The peak is the resident set that `wait4` reports, in",
            "MiB (1,048,576 bytes); the target is the most of the rounds, at the",
            "largest size.",
            "",
        ] + memory_rows + [""]

    if skipped or client_rows:
        out += ["## 5. dhcp-responder per client", ""]
    if skipped:
        out += [f"Not measured: {skipped[0]}.", ""]
    if client_rows:
        out += [
            "`bench_responder_clients` (`bench/responder_clients.cpp`) starts",
            f"`dhcp-responder -p {settings.get('pool', '?')}` (262,142 addresses) on the port of its",
            "login name and binds N clients one after the other, each from a hardware",
            "address of its own: DHCPDISCOVER, DHCPOFFER, DHCPREQUEST naming the server",
            "and the offered address, DHCPACK, then the next client. It checks every",
            "reply (type, xid, hardware address, the same address in OFFER and ACK, no",
            "address given twice). The clock runs from the first client's DISCOVER to",
            "the last client's ACK; the time a client is that over N. A run that has",
            "not finished when the limit runs out stops there and shows how many",
            "clients it bound; as each client costs at least what the one before did,",
            "the time a client of the whole run is then more than the figure shown.",
            "Rounds alternate the order of the sizes; `CLIENT_LIMIT=600` lets a slow",
            "responder finish.",
            "",
        ] + client_rows + [""]

    if grader_skipped or grader_rows:
        out += ["## 6. dns-check per query", ""]
    if grader_skipped:
        out += [f"Not measured: {grader_skipped[0]}.", ""]
    if grader_rows:
        out += [
            "One battery of `dns-check -q -- quorin -s 5` (at most 60 queries, every",
            "one passing), quorin started afresh for each query, on the sample records",
            "and on the zone text of `bench/make_zone.py` under `stu.`, in a network",
            "namespace of its own; beside it, quorin's no-server run (`quorin stu. 6`)",
            "started once for each query of the battery, the least that as many",
            "one-shot answers cost. The time a query is the battery's over its queries:",
            "a start of quorin, the wait until its port is bound (read from the",
            "kernel's UDP tables), the query, the reply, the wait for quorin to end,",
            "and the reference reply computed in process.",
            "",
        ] + grader_rows + [""]

    # Measured by hand in paired runs, before and after the one-shot waits
    # were made short; kept as they were measured.
    out += [
        "## 7. dns-check's one-shot battery, before and after",
        '',
        'One battery of `dns-check -q -- quorin -s 5` on the sample records (59',
        "queries, every one passing) beside 59 starts of quorin's no-server run",
        '(`quorin stu. 6`) in a shell loop, both in one network namespace, in',
        'paired whole-process runs taken in turn (A B A B ..., one warm-up run',
        'each); times are medians, the ratio is the median of the per-pair ratios',
        'with the least and most in brackets. Before: commit `0c60d65`, which',
        "looked for the bound port every 5 ms and for quorin's end every 5 ms, and",
        'forked a copy of itself for each start. After: the port looked for every',
        '50 microseconds in both UDP tables, the command started with',
        '`posix_spawnp` (no copy of the page tables), its end awaited on a pidfd',
        '(commit `0473ed4`). The target: a one-shot battery costs at most 1.5 times',
        'the starts of the command alone.',
        '',
        '| code | pairs | battery s | 59 starts s | battery / starts, per pair | met |',
        '|---|---|---|---|---|---|',
        '| before (`0c60d65`) | 11 | 0.639 | 0.070 | 9.04 [7.45 to 9.59] | **not met** |',
        '| after (`0473ed4`) | 21 | 0.087 | 0.068 | 1.28 [1.23 to 1.33] | met |',
        '',
        "This script's own rounds on the code of `93b146b` (`PARTS=grader ROUNDS=5`,",
        'each battery in a network namespace of its own, its start counted) gave',
        '1.39 [1.37 to 1.45] at 27 records and 1.43 [1.35 to 1.46] at 10,000',
        'records (57 queries); section 6 above keeps the figures of its own run.',
        '',
        "The two commands, in a folder that holds the sample's `mappings.bin`",
        "(`B` the absolute path of the build tree, whose getlogin stand-in the",
        "battery uses), inside one `unshare -n` with `lo` up:",
        '',
        '    LD_PRELOAD=$B/tests/libfake_getlogin.so FAKE_LOGIN=alice $B/dns_checker/dns-check -q -- $B/server/quorin -s 5',
        '    i=0; while [ $i -lt 59 ]; do $B/server/quorin stu. 6 >/dev/null 2>&1; i=$((i + 1)); done',
        '',
    ]

    # Measured once, outside this script, and kept as it was measured.
    out += [
        "## 8. dhcp-check's default run against dhcp-responder",
        "",
        "One `dhcp-check` run with its default waits (`-w 4 -s 1`, the course's",
        "rules, all 153 passing) against a `dhcp-responder -s 60` started afresh",
        "for it on the same port, in a network namespace of its own; the time is",
        "the whole script's, the responder's start and the wait until its port is",
        "bound (read from /proc/net/udp) included. Before: commit `0c60d65`, whose",
        "four messages where silence is due each waited the silence time, and one",
        "more wait of it came at the end (145 rules then). After: commit `f324367`,",
        "where those messages are watched together and the run ends once the last",
        "of them has been watched for the silence time. Paired whole-process runs,",
        "the two builds in turn, 7 pairs after one warm-up each, not pinned;",
        "measured outside `bench/run.sh`, which does not run it again. One run,",
        "for `/usr/bin/time -v` to time (LOGNAME the first login, port 4000):",
        "",
        "    unshare -n sh -c 'ip link set lo up && build/responder/dhcp-responder -s 60 & \\",
        "        until grep -q \":0FA0 \" /proc/net/udp; do sleep 0.002; done; build/dhcp_checker/dhcp-check'",
        "",
        "| build | wall s (median) | least | most | after / before, per pair |",
        "|---|---|---|---|---|",
        "| before (`0c60d65`) | 5.018 | 5.017 | 5.019 | |",
        "| after (`f324367`) | 1.013 | 1.009 | 1.015 | 0.202 [0.201 to 0.202] |",
        "",
        "The run's cpu time stayed at about 13 ms either way: what went is waiting.",
        "",
    ]

    # Measured by bench/wire_map.sh, which this script does not run; kept
    # as it was measured.
    out += [
        "## 9. wire-map: a capture's page, and its load in a browser",
        "",
        "`bench/wire_map.sh BUILD_DIR` (on its own; `bench/run.sh` does not run it)",
        "makes captures of N DNS datagrams with `bench_dns_capture`",
        "(`bench/dns_capture.cpp`, libpcap's `pcap_dump`): for each record of",
        "`data/sample.zone` in turn, the query for its owner and type and the",
        "response the DNS core builds for it, UDP over IPv4 on loopback in",
        "Ethernet frames, as `tshark -i lo` writes them. In rounds, as above (5",
        "of them): `wire-map -p 5300 -o FILE CAPTURE`, the page of every datagram;",
        "`tshark -r CAPTURE -d udp.port==5300,dns -V -x`, Wireshark's dissection of",
        "every frame with its bytes, as text; and `cat CAPTURE`. Before the rounds,",
        "wire-map must say it drew every datagram and tshark must count as many",
        "frames. The page MB is the page wire-map wrote; peaks are in MiB.",
        "",
        "| datagrams | capture MB | page MB | wire-map s | wire-map peak MiB | tshark -V -x s | tshark peak MiB | `cat` s | wire-map / tshark, per round |",
        "|---|---|---|---|---|---|---|---|---|",
        "| 1,000 | 0.1 | 0.7 | 0.012 | 5.3 | 0.209 | 157.5 | 0.001 | 0.06 [0.05 to 0.08] |",
        "| 10,000 | 1.1 | 6.7 | 0.086 | 6.3 | 0.350 | 159.9 | 0.001 | 0.25 [0.20 to 0.31] |",
        "| 100,000 | 11.0 | 67.6 | 0.849 | 20.5 | 2.087 | 178.4 | 0.004 | 0.40 [0.40 to 0.41] |",
        "",
        "wire-map's time a datagram at 100,000 over that at 1,000: 0.70. Its peak",
        "is the capture it reads (held whole, since it is read twice: once for its",
        "faults and counts, once to draw) and little more: each message is mapped,",
        "written and dropped, and the page's body waits in unnamed temporary files",
        "until its tables are known. (Before that, at commit 7cfdbcd, every map and",
        "the whole page were held at once: 1.465 s and 656.1 MiB at 100,000.)",
        "",
        "The page of the capture of 1,000 datagrams opened 11 times in headless",
        "Chromium (`bench/page_load.py`, through chromium-driver and",
        "python3-selenium, `--headless=new --no-sandbox --disable-dev-shm-usage`),",
        "each load after `about:blank`: the load event, DOMContentLoaded and the",
        "first contentful paint from the navigation's start, as the page's",
        "Navigation and Paint Timing give them, and the wall time of the driver's",
        "`get`, which returns after the load event. The page draws the messages",
        "of its first 65,536 bytes at once and the rest as they scroll near.",
        "Medians, least and most in brackets:",
        "",
        "| messages | page MB | bytes drawn at once | load event ms | DOMContentLoaded ms | first paint ms | driver's get ms |",
        "|---|---|---|---|---|---|---|",
        "| 1,000 | 0.7 | 52,169 | 276.6 [234.2 to 355.9] | 276.3 [233.9 to 355.4] | 284.0 [128.0 to 340.0] | 287.9 [254.7 to 377.4] |",
        "",
        "Measured 2027-01-03 02:25 UTC at commit 9b1248b: 15 cores, AMD EPYC,",
        "23.5 GiB, Linux 7.3.0-fc-v793, build type RelWithDebInfo, Chromium",
        "156.0.8078.159, TShark 4.0.17; load average 1.36 3.20 3.32 at the end.",
        "Nothing here is asserted. Again, with",
        "the sizes and rounds as settings (`SIZES`, `ROUNDS`, `PAGE_MESSAGES`,",
        "`LOAD_ROUNDS`):",
        "",
        "    bench/wire_map.sh build",
        "    SIZES=\"1000 10000\" ROUNDS=3 LOAD_ROUNDS=3 bench/wire_map.sh build   # a quick look",
        "",
    ]

    out += [
        "## Earlier figures",
        "",
        "Figures of earlier code, kept for comparison; the script does not measure",
        "them again.",
        "",
        "- The loader, at 1,000,000 records, before and after the table kept its",
        "  file image (commit `c175a7f` and the one after), runs of each command",
        "  one after the other (all quorin runs, then all baseline runs, then `cat`),",
        "  medians of 11: quorin 0.444 s then 0.081 s, the baseline 0.076 s, so 5.79",
        "  then 1.07 times the baseline; peak memory 161.7 MB then 44.3 MB (5.22 then",
        "  1.43 times the file), the baseline 42.0 MB. That order favoured quorin at",
        "  1M (1.07, where interleaved runs gave 1.16 to 1.18) and the baseline at",
        "  100k (1.62 to 1.65, where interleaved runs gave 1.18 to 1.22).",
        "- The loader at 1,000,000 records before and after its image moved to",
        "  anonymous memory that faults in huge pages and its entries were reserved",
        "  once from the file's size (commit `15a2cbe` and the commits after it),",
        "  each variant against the code of `15a2cbe` in paired whole-process runs (21",
        "  pairs, the median of the per-pair ratios, least and most in brackets):",
        "  the image in an anonymous mapping, 4 KiB faults and no zero fill in the",
        "  program, 0.83 [0.79 to 1.02]; that mapping populated at once",
        "  (`MADV_POPULATE_WRITE`) 0.80 [0.79 to 1.06]; huge pages, faulting as",
        "  `read()` reaches them, 0.66 [0.65 to 0.77], and populated besides 0.67",
        "  [0.64 to 0.74], so populating was left out; the entries reserved once",
        "  beside the 4 KiB mapping 0.74 [0.73 to 0.76]; huge pages and the reserve",
        "  0.56 [0.43 to 0.72]; the entries in huge pages too 0.49 [0.46 to 0.66],",
        "  with a peak of 40.9 MiB where the code before took 42.4 MiB. At 4M records",
        "  the code kept ran in 0.47 [0.45 to 0.75] of the time before, with a peak",
        "  of 153.4 MiB against 161.1 MiB. In the rounds of this script with the",
        "  build before beside it (`BEFORE`), the code before took 0.1017 s at 1M",
        "  (1.47 times the baseline, 15.1 times `cat`, 1.43 times the file in peak",
        "  memory) and 0.3736 s at 4M (1.40, 25.8 and 1.36).",
        "- dhcp-responder at commit `c698d13`, whose pool walks every binding for",
        "  each address it tries and each message it finds a client for (this",
        "  driver, one run each without a time limit): 1,000",
        "  clients 0.276 s (276 µs a client, the median of three runs of 0.265 to",
        "  0.340 s), 4,000 clients 5.5 s (1.38 ms a client), 16,000 clients 265.4 s",
        "  (16.6 ms a client, 60 times the figure at 1,000).",
        "- `mappings decompile` at commit `0d41ed6`, which read the image whole and",
        "  built the whole text before it wrote any: at 1,000,000 records of",
        "  `bench/make_zone.py` (a 34.5 MB image), a peak of 168.9 MiB and 0.50 s, three",
        "  runs under `bench_measure`.",
        "",
    ]
    text = "\n".join(out) + "\n"
    summary = "\n".join(target_rows + [""] + loader_rows + [""] + before_rows + [""] + floor_rows + [""] + start_rows +
                        [""] + profile_rows + [""] + hot_rows + [""] + zone_rows + [""] + memory_rows +
                        [""] + client_rows + [""] + grader_rows)
    print(summary)
    if doc != "-":
        with open(doc, "w") as f:
            f.write(text)
        print(f"\nwrote {doc}")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print("usage: report.py RESULTS_DIR DOC", file=sys.stderr)
        sys.exit(2)
    write_report(sys.argv[1], sys.argv[2])
