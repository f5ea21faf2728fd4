"""The browser harness of the page tests: one headless Chromium a test file,
driven through chromium-driver with Debian's python3-selenium. It opens a
page from its file, gives the console errors and the URLs the page asked
for, hovers, focuses and presses keys on elements, and saves a screenshot of
every page it opens into the build tree's browser-screenshots/ (an artifact
of the run, never compared).

A test file takes the fixture with `from browser import browser  # noqa: F401`
and asks for `browser` as an argument. Where the browser cannot start (no
chromium, no driver, no selenium) its tests are skipped, with the reason."""
import json
import os
import pathlib
import re
import shutil
import tempfile

import pytest

CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"
CHROMEDRIVER = shutil.which("chromedriver") or "/usr/bin/chromedriver"
SCREENSHOT_DIR = pathlib.Path(os.environ.get("SCREENSHOT_DIR",
                                             pathlib.Path(tempfile.gettempdir()) / "browser-screenshots"))
WINDOW = (1600, 1200)
# The schemes of the browser's own pages.
BROWSER_OWN_PAGES = ("chrome://", "chrome-untrusted://", "devtools://")


class PageBrowser:
    """One driver and what it saw of the page opened last."""

    def __init__(self, driver, module_name):
        self.driver = driver
        self.module_name = module_name
        self.shots = 0

    # ------------------------------------------------------------ pages --

    def open(self, path, shot=None):
        """Opens the page file `path`, waits until it has loaded, saves its
        screenshot (named `shot`, or after the file) and gives
        (console errors, requested URLs) of the load."""
        self._drain()
        url = pathlib.Path(path).resolve().as_uri()
        self.driver.get(url)
        self.driver.execute_script("return document.readyState")  # the load is over once get returns
        self.screenshot(shot or pathlib.Path(path).stem)
        return self.console_errors(), self.requests()

    def console_errors(self):
        """The console's errors since the last call (messages of level
        SEVERE: script errors, failed loads, refused content)."""
        return [entry["message"] for entry in self.driver.get_log("browser") if entry["level"] == "SEVERE"]

    def requests(self):
        """The URLs requested since the last call, from the driver's
        performance log (Network.requestWillBeSent), but for those of the
        browser's own pages (its new-tab page loads chrome:// resources
        while it starts): every request of a page opened here, whatever its
        URL, is in the list."""
        urls = []
        for entry in self.driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message.get("method") != "Network.requestWillBeSent":
                continue
            document = message["params"].get("documentURL", "")
            if document.startswith(BROWSER_OWN_PAGES):
                continue
            urls.append(message["params"]["request"]["url"])
        return urls

    def _drain(self):
        self.driver.get_log("browser")
        self.driver.get_log("performance")

    def screenshot(self, name):
        """Saves the window as SCREENSHOT_DIR/MODULE-NAME.png."""
        SCREENSHOT_DIR.mkdir(parents=True, exist_ok=True)
        self.shots += 1
        safe = re.sub(r"[^A-Za-z0-9_.-]", "_", name)
        path = SCREENSHOT_DIR / f"{self.module_name}-{safe}.png"
        self.driver.save_screenshot(str(path))
        return path

    # --------------------------------------------------------- elements --

    def find(self, css):
        from selenium.webdriver.common.by import By
        return self.driver.find_element(By.CSS_SELECTOR, css)

    def find_all(self, css):
        from selenium.webdriver.common.by import By
        return self.driver.find_elements(By.CSS_SELECTOR, css)

    def hover(self, element):
        """Moves the pointer onto `element` (an element or a CSS selector)."""
        from selenium.webdriver.common.action_chains import ActionChains
        element = self.find(element) if isinstance(element, str) else element
        self.driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", element)
        ActionChains(self.driver).move_to_element(element).perform()
        return element

    def focus(self, element):
        """Gives `element` (an element or a CSS selector) the focus."""
        element = self.find(element) if isinstance(element, str) else element
        self.driver.execute_script("arguments[0].focus()", element)
        return element

    def press(self, *keys):
        """Presses keys (selenium's Keys.TAB, Keys.ARROW_RIGHT, ...) on the
        focused element."""
        from selenium.webdriver.common.action_chains import ActionChains
        ActionChains(self.driver).send_keys(*keys).perform()

    def active(self):
        """The element that has the focus."""
        return self.driver.switch_to.active_element

    def script(self, text, *arguments):
        return self.driver.execute_script(text, *arguments)


def start_driver():
    """A headless Chromium with its own profile, logging the console and
    the network; pytest.skip with the reason where it cannot start."""
    try:
        from selenium import webdriver
        from selenium.common.exceptions import WebDriverException
        from selenium.webdriver.chrome.service import Service
    except ImportError as missing:
        pytest.skip(f"no browser: python3-selenium is not installed ({missing})")
    for program in (CHROMIUM, CHROMEDRIVER):
        if not os.access(program, os.X_OK):
            pytest.skip(f"no browser: {program} is not installed (Debian's chromium and chromium-driver)")
    profile = tempfile.mkdtemp(prefix="page-browser-")
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu",
                     f"--user-data-dir={profile}", f"--window-size={WINDOW[0]},{WINDOW[1]}",
                     "--no-first-run", "--disable-background-networking", "--disable-extensions"):
        options.add_argument(argument)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
    try:
        driver = webdriver.Chrome(service=Service(executable_path=CHROMEDRIVER), options=options)
    except WebDriverException as failure:
        shutil.rmtree(profile, ignore_errors=True)
        first_line = (failure.msg or str(failure)).strip().splitlines()[0]
        pytest.skip(f"the browser cannot start: {first_line}")
    driver.get("about:blank")
    return driver, profile


@pytest.fixture(scope="module")
def browser(request):
    """One browser for the test file, closed when its tests are done."""
    driver, profile = start_driver()
    try:
        yield PageBrowser(driver, request.module.__name__)
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)


def write_test_page(path, *arguments):
    """Writes a page with write-test-page (its arguments as the program
    takes them) into `path`; gives the path."""
    import subprocess
    program = os.environ.get("WRITE_TEST_PAGE", "")
    if not program:
        pytest.fail("WRITE_TEST_PAGE is not set: run the tests through ctest", pytrace=False)
    subprocess.run([program, "-o", str(path), *arguments], check=True)
    return path
