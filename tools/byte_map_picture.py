#!/usr/bin/python3
"""Makes the README's picture of a byte-map page from the sample run:

    /usr/bin/python3 tools/byte_map_picture.py [BUILD_DIR] [PNG]

(defaults: build, docs/byte-map.png). It compiles data/sample.zone with
`mappings compile`, runs `quorin host.stu. 1` (no server) beside it, gives
its output to `wire-map`, opens the page in headless Chromium (Debian's
chromium and chromium-driver, through python3-selenium), hovers the first
byte of the answer's first TTL, and saves the whole page as PNG: the title,
the legend, the query and the response, each with its bytes, its decoded
fields and its box of the field hovered. It checks what it hovered: the
box must say "answer 1 ttl" and mark the TTL's four bytes."""
import pathlib
import shutil
import subprocess
import sys
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By

ROOT = pathlib.Path(__file__).resolve().parent.parent
FIELD = "answer 1 ttl"

# The message whose decoded list names FIELD, that field's number, and the
# offsets of its bytes.
FIND_FIELD = """
for (const entry of document.querySelectorAll("a.field")) {
    const words = entry.querySelector(".name") ? entry.querySelector(".name").textContent : entry.textContent;
    if (!words.includes(arguments[0])) continue;
    const [, m, f] = entry.id.match(/^m(\\d+)-f(\\d+)$/);
    const offsets = [...document.querySelectorAll(`.b[data-m="${m}"][data-f="${f}"]`)].map(b => +b.dataset.o);
    return [+m, +f, offsets];
}
return null;
"""


def fail(words):
    print(f"byte_map_picture: {words}", file=sys.stderr)
    sys.exit(1)


def make_page(build, folder):
    """The page of the sample run, in `folder`; gives its path."""
    zone = ROOT / "data" / "sample.zone"
    subprocess.run([str(build / "mappings" / "mappings"), "compile", str(zone), str(folder / "mappings.bin")],
                   check=True)
    run = subprocess.run([str(build / "server" / "quorin"), "host.stu.", "1"], cwd=folder, check=True,
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    page = folder / "host.html"
    subprocess.run([str(build / "wire_map" / "wire-map"), "-o", str(page)], input=run.stdout, check=True,
                   stdout=subprocess.DEVNULL)
    return page


def start_browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for argument in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu",
                     f"--user-data-dir={profile}", "--window-size=1400,1600", "--hide-scrollbars",
                     "--force-device-scale-factor=1", "--no-first-run", "--disable-background-networking",
                     "--disable-extensions"):
        options.add_argument(argument)
    service = Service(executable_path=shutil.which("chromedriver") or "/usr/bin/chromedriver")
    return webdriver.Chrome(service=service, options=options)


def main():
    build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build").resolve()
    png = pathlib.Path(sys.argv[2] if len(sys.argv) > 2 else ROOT / "docs" / "byte-map.png").resolve()
    with tempfile.TemporaryDirectory(prefix="byte-map-picture-") as scratch:
        folder = pathlib.Path(scratch)
        page = make_page(build, folder)
        driver = start_browser(folder / "profile")
        try:
            driver.get(page.as_uri())
            found = driver.execute_script(FIND_FIELD, FIELD)
            if not found:
                fail(f"no field named {FIELD!r} on the page of the sample run")
            message, field, offsets = found
            first = driver.find_element(By.CSS_SELECTOR,
                                        f'.b[data-m="{message}"][data-f="{field}"][data-o="{min(offsets)}"]')
            ActionChains(driver).move_to_element(first).perform()
            name = driver.find_element(By.CSS_SELECTOR, f"#info-{message} .info-name").text
            marked = driver.execute_script(
                "return [...document.querySelectorAll(`.b.hl[data-m='${arguments[0]}']`)].map(b => +b.dataset.o)",
                message)
            if name != FIELD or len(marked) != 4 or sorted(marked) != sorted(offsets):
                fail(f"hovering the first TTL byte shows {name!r} and marks bytes {marked}")
            png.write_bytes(driver.find_element(By.TAG_NAME, "body").screenshot_as_png)
        finally:
            driver.quit()
    print(f"byte_map_picture: {png}")


if __name__ == "__main__":
    main()
