"""The byte-map page in a real browser: pages written by write-test-page
from messages given as hex, opened from their files in headless Chromium."""
from browser import browser, write_test_page  # noqa: F401

# A query for host.stu. A: header, the name's two labels and the root, QTYPE
# and QCLASS (RFC 1035 4.1.1, 4.1.2).
QUERY = "1234 0100 0001 0000 0000 0000 04686f7374 03737475 00 0001 0001"


def test_page_opens_offline_with_no_error(browser, tmp_path):
    page = write_test_page(tmp_path / "query.html", "--title", "a query", "dns:" + QUERY)
    errors, requests = browser.open(page)
    assert errors == []
    assert requests == [page.resolve().as_uri()]
    assert browser.driver.title == "a query"
