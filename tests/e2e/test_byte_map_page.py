"""The byte-map page in a real browser: pages written by write-test-page
from the bytes of quorin's replies and of messages laid out here, opened
from their files in headless Chromium. The hooks the tests drive are the
page's own: each byte an element of class b with data-m, data-o and data-f;
hovering or focusing one marks its field's bytes hl and a pointer's target
target, and fills info-M; each field's entry is <a class="field" id="mM-fF">."""
import pytest
from selenium.webdriver.common.keys import Keys

from browser import browser, write_test_page  # noqa: F401
from conftest import SAMPLE_RECORDS, compile_mappings, response_wire, run_quorin, wire_name

# A query for host.stu. A: header, the name's two labels and the root, QTYPE
# and QCLASS (RFC 1035 4.1.1, 4.1.2).
QUERY = "1234 0100 0001 0000 0000 0000 04686f7374 03737475 00 0001 0001"
# The first answer of a reply to one question for host.stu.: the question
# ends 4 bytes after its name; the answer's name is a pointer (2 bytes),
# then TYPE and CLASS (2 each), then the TTL (RFC 1035 4.1.3).
ANSWER_1 = 12 + len(wire_name("host.stu.")) + 4
ANSWER_1_TTL = ANSWER_1 + 2 + 2 + 2
# Labels of markup that would set a global variable, were they ever parsed
# as HTML: the walk writes the first one's spaces \032, as names are written
# in text (RFC 1035 5.1); the second, with none, it shows as it is.
MARKUP_LABEL = "<img src=x onerror=pwned=1>"
BARE_MARKUP_LABEL = "<img/src/onerror=pwned=2>"


def quorin_reply(directory, name):
    done = run_quorin([name, "1"], directory)
    assert done.returncode == 0, done.stderr
    return response_wire(done.stderr)


@pytest.fixture(scope="module")
def replies(tmp_path_factory):
    """quorin's replies to host.stu. A over the sample records, and to the
    markup label's name A over a record of its own."""
    sample = tmp_path_factory.mktemp("sample")
    compile_mappings(SAMPLE_RECORDS, sample)
    markup = tmp_path_factory.mktemp("markup")
    zone = markup / "markup.zone"
    zone.write_text(MARKUP_LABEL.replace(" ", "\\032") + ".stu. 300 A 10.0.0.9\n")
    compile_mappings(zone, markup)
    return {"host": quorin_reply(sample, "host.stu."), "markup": quorin_reply(markup, MARKUP_LABEL + ".stu.")}


def dhcp_offer():
    """A DHCP offer laid out by hand (RFC 2131 2): the fixed part, the
    cookie, options 53 (offer), 51 (lease time 3600 s), 54, End."""
    fixed = bytes([2, 1, 6, 0]) + bytes.fromhex("0000002a") + bytes(8) + bytes.fromhex("0a000064") + bytes(8)
    fixed += bytes.fromhex("0a1b2c3d4e5f") + bytes(10 + 64 + 128)
    assert len(fixed) == 236
    return fixed + bytes.fromhex("63825363 350102 3304 00000e10 3604 0a000001 ff".replace(" ", ""))


def bytes_marked(browser, cls, message=0):
    """The offsets of message `message`'s bytes that have class `cls`."""
    return browser.script(
        "return Array.from(document.querySelectorAll('.b.' + arguments[0] + '[data-m=\"' + arguments[1] + '\"]'))"
        ".map(e => +e.dataset.o)", cls, message)


def info(browser, message=0):
    box = browser.find(f"#info-{message}")
    return [box.find_element("css selector", "." + part).text for part in ("info-name", "info-value", "info-rfc")]


def byte(message, offset):
    return f'.b[data-m="{message}"][data-o="{offset}"]'


def open_clean(browser, page, shot=None):
    """Opens the page; it loads with no console error and asks for nothing
    but its own file."""
    errors, requests = browser.open(page, shot)
    assert errors == []
    assert requests == [page.resolve().as_uri()]


def test_pages_open_offline_with_no_error(browser, tmp_path, replies):
    host = replies["host"].hex()
    pages = {
        "query": ["--title", "a query", "dns:" + QUERY],
        "reply": ["--title", "reply to host.stu. A", "dns:" + host],
        "offer": ["--title", "a DHCP offer", "dhcp:" + dhcp_offer().hex()],
        "cut": ["--title", "a reply cut short", "dns:" + host[:36], "dhcp:" + dhcp_offer().hex()[:300]],
        "pair": ["--title", "a pair", "--section", "query 1", "--line", "fail", "FAIL answer 1 ttl",
                 "--link", "1", "answer 1 ttl", "dns:" + host, "dns:" + host[:-2] + "03", "--ref", host],
    }
    for name, arguments in pages.items():
        page = write_test_page(tmp_path / f"{name}.html", *arguments)
        open_clean(browser, page)
        assert browser.driver.title == arguments[1]
        # Every byte is drawn: the messages' bytes are the page's b elements.
        assert browser.script("return document.querySelectorAll('.b[data-m]').length") > 0, name


def test_hovering_the_first_ttl_byte_shows_and_marks_the_ttl(browser, tmp_path, replies):
    page = write_test_page(tmp_path / "reply.html", "--title", "reply to host.stu. A",
                           "--heading", "Response as byte block (58 bytes):", "dns:" + replies["host"].hex())
    open_clean(browser, page)
    browser.hover(byte(0, ANSWER_1_TTL))
    assert info(browser) == ["answer 1 ttl", "300 seconds", "RFC 1035 4.1.3"]
    assert bytes_marked(browser, "hl") == list(range(ANSWER_1_TTL, ANSWER_1_TTL + 4))
    assert bytes_marked(browser, "target") == []
    # Its entry in the list is the one marked current.
    assert browser.find("a.field.current").text == "ttl answer 1 ttl 300 seconds RFC 1035 4.1.3"
    browser.screenshot("ttl-hovered")


def test_hovering_a_pointer_marks_what_it_points_at(browser, tmp_path, replies):
    page = write_test_page(tmp_path / "reply.html", "dns:" + replies["host"].hex())
    open_clean(browser, page)
    browser.hover(byte(0, ANSWER_1 + 1))
    assert info(browser)[:2] == ["answer 1 name pointer", "c0 0c: pointer to offset 12, host.stu."]
    assert bytes_marked(browser, "hl") == [ANSWER_1, ANSWER_1 + 1]
    assert bytes_marked(browser, "target") == list(range(12, 12 + len(wire_name("host.stu."))))
    # Where pointers land is marked even when none is hovered; the list
    # gives the name the pointer stands for.
    assert bytes_marked(browser, "landing") == [12]
    entries = [e.text for e in browser.find_all("#m0 a.field") if "pointer" in e.text]
    assert len(entries) == 2 and all("host.stu." in text for text in entries)
    browser.screenshot("pointer-hovered")
    # Moving on to a byte of no pointer unmarks the target.
    browser.hover(byte(0, 0))
    assert bytes_marked(browser, "target") == []
    assert bytes_marked(browser, "hl") == [0, 1]


def test_tab_reaches_every_field_and_arrows_move(browser, tmp_path, replies):
    page = write_test_page(tmp_path / "reply.html", "dns:" + replies["host"].hex())
    open_clean(browser, page)
    count = len(browser.find_all("#m0 a.field"))
    assert count == 23
    browser.focus("#m0-f0")
    reached = [browser.active().get_attribute("id")]
    for _ in range(count - 1):
        browser.press(Keys.TAB)
        reached.append(browser.active().get_attribute("id"))
    assert reached == [f"m0-f{f}" for f in range(count)]
    # Focus shows the field as hovering does.
    assert info(browser)[0] == "answer 2 rdata address"
    assert bytes_marked(browser, "hl") == list(range(len(replies["host"]) - 4, len(replies["host"])))
    # Arrows on the entries move a field; Enter goes to the field's bytes,
    # where the arrows move a byte or a row of 16.
    browser.focus("#m0-f0")
    browser.press(Keys.ARROW_DOWN, Keys.ARROW_DOWN)
    assert browser.active().get_attribute("id") == "m0-f2"
    browser.press(Keys.ENTER)
    assert browser.active().get_attribute("data-o") == "4"
    browser.press(Keys.ARROW_RIGHT, Keys.ARROW_DOWN)
    assert browser.active().get_attribute("data-o") == "21"
    assert info(browser)[0] == "question name label 3"
    browser.press(Keys.ARROW_LEFT)
    assert info(browser)[0] == "question name label 2"
    assert bytes_marked(browser, "hl") == [17, 18, 19, 20]
    browser.press(Keys.ESCAPE)
    assert browser.active().get_attribute("id") == "m0-f7"


def test_every_byte_lies_in_exactly_one_field(browser, tmp_path, replies):
    page = write_test_page(tmp_path / "both.html", "dns:" + replies["host"].hex(), "dhcp:" + dhcp_offer().hex())
    open_clean(browser, page)
    for message, length in ((0, len(replies["host"])), (1, len(dhcp_offer()))):
        owners = browser.script(
            "return Array.from(document.querySelectorAll('.b[data-m=\"' + arguments[0] + '\"]'))"
            ".map(e => [+e.dataset.o, e.dataset.f])", message)
        assert [o for o, _ in owners] == list(range(length))
        entries = len(browser.find_all(f"#m{message} a.field"))
        assert sorted({int(f) for _, f in owners}) == list(range(entries))
        # Each entry, focused, marks exactly the bytes that name it.
        for field in range(entries):
            browser.focus(f"#m{message}-f{field}")
            assert bytes_marked(browser, "hl", message) == [o for o, f in owners if f == str(field)]
    browser.hover(byte(1, 236 + 4 + 3 + 2))
    assert info(browser, 1) == ["option 51 (IP address lease time) value", "3600 seconds", "RFC 2132 9.2"]


def test_markup_in_a_label_shows_as_text_and_runs_nothing(browser, tmp_path, replies):
    bare = wire_name(BARE_MARKUP_LABEL + ".")
    query = bytes.fromhex("1234 0100 0001 0000 0000 0000") + bare + bytes.fromhex("0001 0001")
    page = write_test_page(tmp_path / "markup.html", "--title", MARKUP_LABEL, "--section", MARKUP_LABEL,
                           "--line", "fail", "FAIL " + MARKUP_LABEL, "--heading", MARKUP_LABEL,
                           "dns:" + replies["markup"].hex(), "--heading", BARE_MARKUP_LABEL, "dns:" + query.hex())
    open_clean(browser, page)
    assert browser.driver.title == MARKUP_LABEL
    assert browser.find("h1").text == MARKUP_LABEL
    assert browser.find("h2").text == MARKUP_LABEL
    assert [h.text for h in browser.find_all("h3")] == [MARKUP_LABEL, BARE_MARKUP_LABEL]
    assert browser.find(".lines li").text == "FAIL " + MARKUP_LABEL
    # The label's bytes, hovered, show it in the info box, as the list does.
    browser.hover(byte(0, 13))
    assert info(browser)[1] == f"length {len(MARKUP_LABEL)}: " + MARKUP_LABEL.replace(" ", "\\032")
    browser.hover(byte(1, 13))
    assert info(browser, 1)[1] == f"length {len(BARE_MARKUP_LABEL)}: " + BARE_MARKUP_LABEL
    assert any(BARE_MARKUP_LABEL in e.text for e in browser.find_all("#m1 a.field"))
    assert browser.script("return document.querySelectorAll('img').length") == 0
    assert browser.script("return typeof window.pwned") == "undefined"
    assert browser.console_errors() == []


def test_a_message_cut_short_shows_not_read(browser, tmp_path, replies):
    cut = replies["host"][:18]
    page = write_test_page(tmp_path / "cut.html", "--heading", "cut short", "dns:" + cut.hex())
    open_clean(browser, page)
    note = browser.find("#m0 .unread-note").text
    assert note.startswith("not read: ") and "inside a label" in note
    # The message ends on the length byte of "stu", which is not read.
    assert bytes_marked(browser, "unread") == [17]
    assert browser.script("return Array.from(document.querySelectorAll('.b.unread')).map(e => e.dataset.f)") == ["u"]
    browser.hover(byte(0, 17))
    assert info(browser) == ["not read", note[len("not read: "):], ""]
    assert bytes_marked(browser, "hl") == [17]
    browser.screenshot("unread-hovered")


def test_a_pair_side_by_side_marks_the_differing_bytes(browser, tmp_path, replies):
    reference = replies["host"]
    received = bytearray(reference)
    received[ANSWER_1_TTL + 2:ANSWER_1_TTL + 4] = bytes.fromhex("0e10")  # TTL 3600
    received += b"\x00"  # and one byte that the reference lacks
    page = write_test_page(tmp_path / "pair.html", "--title", "dns-check host.stu. A", "--section", "query 1",
                           "--line", "fail", "FAIL answer 1 ttl: 3600 where 300", "--link", "1", "answer 1 ttl",
                           "--heading", "reference", "dns:" + reference.hex(),
                           "--heading", "received", "dns:" + received.hex(), "--ref", reference.hex())
    open_clean(browser, page)
    side = browser.find(".messages.side")
    assert [h.text for h in side.find_elements("css selector", "h3")] == ["reference", "received"]
    assert bytes_marked(browser, "diff", 0) == []
    assert bytes_marked(browser, "diff", 1) == [ANSWER_1_TTL + 2, ANSWER_1_TTL + 3, len(reference)]
    assert browser.find("#m1 .diff-note").text == "3 bytes differ from the reference."
    # The FAIL line leads to the field it names, which it shows.
    browser.find("a.line-link").click()
    assert browser.active().get_attribute("id") == "m1-f14"
    assert info(browser, 1) == ["answer 1 ttl", "3600 seconds", "RFC 1035 4.1.3"]
    assert bytes_marked(browser, "hl", 1) == list(range(ANSWER_1_TTL, ANSWER_1_TTL + 4))
    browser.screenshot("pair-linked")
