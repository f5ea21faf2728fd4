"""The load of one byte-map page in headless Chromium, measured:

    /usr/bin/python3 bench/page_load.py PAGE ROUNDS

Opens PAGE (a file) ROUNDS times in one headless Chromium (through
chromium-driver and Debian's python3-selenium), each time after about:blank,
so that every load parses the page and runs its script afresh; the file is
in the page cache after the first. Prints one line a round,

    ROUND LOAD_MS CONTENT_LOADED_MS FIRST_PAINT_MS GET_MS BYTES_DRAWN

from the page's own Navigation Timing (loadEventEnd and
domContentLoadedEventEnd since the navigation started, the first
contentful paint, -1 where the browser gives none) and the wall time of the driver's get, which returns once
the load event is over; BYTES_DRAWN counts the byte elements the page's
script drew at once (the rest it draws as they scroll into view). Measures
and judges nothing."""
import pathlib
import shutil
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

# The first contentful paint may come after the load event: waited for,
# up to two seconds, and -1 where the browser gives none.
TIMING = """
const done = arguments[arguments.length - 1];
const finish = paint => {
    const nav = performance.getEntriesByType("navigation")[0];
    done([nav.loadEventEnd, nav.domContentLoadedEventEnd, paint ? paint.startTime : -1,
          document.documentElement.getAttribute("data-drawn"), document.querySelectorAll(".b").length]);
};
const seen = performance.getEntriesByName("first-contentful-paint")[0];
if (seen) {
    finish(seen);
} else {
    const timer = setTimeout(() => finish(null), 2000);
    new PerformanceObserver(list => {
        const paint = list.getEntriesByName("first-contentful-paint")[0];
        if (paint) { clearTimeout(timer); finish(paint); }
    }).observe({type: "paint", buffered: true});
}
"""


def main():
    if len(sys.argv) != 3:
        print("usage: page_load.py PAGE ROUNDS", file=sys.stderr)
        return 2
    url = pathlib.Path(sys.argv[1]).resolve().as_uri()
    rounds = int(sys.argv[2])
    profile = tempfile.mkdtemp(prefix="page-load-")
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for argument in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu",
                     f"--user-data-dir={profile}", "--window-size=1600,1200", "--no-first-run",
                     "--disable-background-networking", "--disable-extensions"):
        options.add_argument(argument)
    service = Service(executable_path=shutil.which("chromedriver") or "/usr/bin/chromedriver")
    driver = webdriver.Chrome(service=service, options=options)
    driver.set_script_timeout(10)
    try:
        for r in range(rounds):
            driver.get("about:blank")
            start = time.monotonic()
            driver.get(url)
            get_ms = (time.monotonic() - start) * 1000
            load, loaded, paint, drawn, bytes_drawn = driver.execute_async_script(TIMING)
            if drawn != "yes":
                print(f"page_load: the page's script did not finish drawing (data-drawn {drawn!r})",
                      file=sys.stderr)
                return 1
            print(f"{r} {load:.1f} {loaded:.1f} {paint:.1f} {get_ms:.1f} {bytes_drawn}")
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
