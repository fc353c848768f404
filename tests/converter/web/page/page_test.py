#!/usr/bin/python3
"""The page of ovconv-web in headless Chromium, against the real service.

Starts ovconv-web on a free port with its temporary folder in the test's own
folder, makes the bundled samples with the sample makers, and drives the page
as a user would: chooses files, a folder and a zip, drops a file, reads the
month view and the to-do list, moves by month and year with the keyboard,
downloads the .ics and .OVW files and compares the .ics with what
`ovconv export` writes for the same file and options, and reads the errors.

Exit 77 (skipped) when Chromium, its driver or Selenium is missing.
"""

import argparse
import base64
import http.client
import json
import os
import re
import shutil
import subprocess
import sys
import threading
import time
import unittest
import urllib.parse
import zipfile

SKIPPED = 77

try:
    from selenium import webdriver
    from selenium.common.exceptions import TimeoutException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import Select, WebDriverWait
except ImportError:
    webdriver = None

# How long a step of the page may take: an upload, a scan and an answer.
STEP_SECONDS = 30

ARGS = None


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument('--server', required=True, help='the ovconv-web program')
    parser.add_argument('--ovconv', required=True)
    parser.add_argument('--make-classic', required=True)
    parser.add_argument('--make-plus', required=True)
    parser.add_argument('--make-v2', required=True)
    parser.add_argument('--samples', required=True, help='the samples/ folder of the source tree')
    parser.add_argument('--work', required=True, help='a folder of the test\'s own; emptied first')
    parser.add_argument('--chromium', default='/usr/bin/chromium')
    parser.add_argument('--chromedriver', default='/usr/bin/chromedriver')
    # The rest goes to unittest: -k PATTERN, test names.
    return parser.parse_known_args()


def missing_browser():
    """Why the test cannot run here, or None."""
    if webdriver is None:
        return 'python3-selenium is not installed'
    for program in (ARGS.chromium, ARGS.chromedriver):
        if not os.access(program, os.X_OK):
            return f'{program} is not installed'
    return None


# ---- Fixtures -------------------------------------------------------------------------------------------------------

class Samples:
    """The bundled sample calendars, made from their descriptions, and the
    uploads built from them: a folder holding all three and its zip."""

    def __init__(self, work):
        self.dir = os.path.join(work, 'samples')
        self.folder = os.path.join(work, 'upload', 'old')
        os.makedirs(self.dir)
        os.makedirs(self.folder)
        self.classic = self._make(ARGS.make_classic, 'classic/workdays.txt', 'workdays.APP')
        self.plus = self._make(ARGS.make_plus, 'plus/family.txt', 'family.APP')
        # The 2.0 maker writes the table's note files beside it.
        self.v2 = self._make(ARGS.make_v2, 'v2/officeplan.txt', 'officeplan.DB')
        self.v2_notes = sorted(os.path.join(self.dir, name) for name in os.listdir(self.dir)
                               if name.endswith('.TPN'))
        for path in [self.classic, self.plus, self.v2, *self.v2_notes]:
            shutil.copy(path, self.folder)
        self.zip = os.path.join(work, 'old.zip')
        with zipfile.ZipFile(self.zip, 'w') as archive:
            for name in sorted(os.listdir(self.folder)):
                archive.write(os.path.join(self.folder, name), f'old/{name}')
        self.text = os.path.join(work, 'notes.txt')
        with open(self.text, 'w') as f:
            f.write('Shopping: milk, bread, stamps.\n')
        # A 2.0 table cut inside its first data block.
        self.cut = os.path.join(work, 'cut', 'CUT.DB')
        os.makedirs(os.path.dirname(self.cut))
        with open(self.v2, 'rb') as source, open(self.cut, 'wb') as target:
            target.write(source.read(3000))

    def _make(self, maker, description, name):
        target = os.path.join(self.dir, name)
        subprocess.run([maker, os.path.join(ARGS.samples, description), target], check=True)
        return target


class WebService:
    """One ovconv-web, on a free port of the loopback, its temporary files in
    a folder of its own; its log is kept for a failure's report."""

    def __init__(self, work, name, *options):
        self.tmp = os.path.join(work, f'{name}-tmp')
        os.makedirs(self.tmp)
        self.log_path = os.path.join(work, f'{name}.log')
        env = dict(os.environ, TMPDIR=self.tmp)
        self.process = subprocess.Popen([ARGS.server, '--listen', '127.0.0.1:0', *options], env=env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        first = self.process.stderr.readline().decode(errors='replace')
        match = re.search(r'listening on (http://127\.0\.0\.1:\d+/)', first)
        if not match:
            self.stop()
            raise RuntimeError(f'ovconv-web did not start: {first!r}')
        self.url = match.group(1)
        self._log = open(self.log_path, 'wb')
        self._log.write(first.encode())
        self._drain = threading.Thread(target=self._keep_log, daemon=True)
        self._drain.start()

    def _keep_log(self):
        for line in self.process.stderr:
            self._log.write(line)
            self._log.flush()

    def left_files(self):
        """The files left in the service's temporary folder."""
        return [os.path.join(top, name) for top, _, names in os.walk(self.tmp) for name in names]

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def start_browser(downloads):
    options = webdriver.ChromeOptions()
    options.binary_location = ARGS.chromium
    for argument in ('--headless=new', '--no-sandbox', '--disable-dev-shm-usage', '--window-size=1280,1100',
                     '--lang=en-GB', '--disable-gpu'):
        options.add_argument(argument)
    options.add_experimental_option('prefs', {
        'download.default_directory': downloads,
        'download.prompt_for_download': False,
        'safebrowsing.enabled': False,
    })
    options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
    driver = webdriver.Chrome(service=Service(ARGS.chromedriver), options=options)
    driver.execute_cdp_cmd('Browser.setDownloadBehavior', {'behavior': 'allow', 'downloadPath': downloads})
    return driver


def without_dtstamp(ics):
    """An iCalendar text without its DTSTAMP lines, the one part that differs
    between two exports at different times."""
    return [line for line in ics.replace(b'\r\n', b'\n').split(b'\n') if not line.startswith(b'DTSTAMP:')]


def ovconv_export(path, options):
    """What `ovconv export` writes for the file with the page's options."""
    command = [ARGS.ovconv, 'export']
    for field, flag in (('from', '--from'), ('to', '--to'), ('codepage', '--codepage'), ('timezone', '--timezone')):
        if options.get(field):
            command += [flag, options[field]]
    result = subprocess.run([*command, path, '-'], stdin=subprocess.DEVNULL, capture_output=True)
    if result.returncode not in (0, 4):
        raise AssertionError(f'ovconv export failed: {result.stderr.decode()}')
    return result.stdout


def api_answer(service, call, path, fields=None):
    """The status and the JSON of an API call with one file, sent as the page
    sends it, for what the page must show of it."""
    boundary = 'ovconv-page-test-boundary'
    parts = [f'--{boundary}\r\nContent-Disposition: form-data; name="{name}"\r\n\r\n{value}\r\n'.encode()
             for name, value in (fields or {}).items()]
    with open(path, 'rb') as f:
        parts.append(f'--{boundary}\r\nContent-Disposition: form-data; name="file"; '
                     f'filename="{os.path.basename(path)}"\r\n'
                     f'Content-Type: application/octet-stream\r\n\r\n'.encode() + f.read() + b'\r\n')
    body = b''.join(parts) + f'--{boundary}--\r\n'.encode()
    address = urllib.parse.urlsplit(service.url)
    connection = http.client.HTTPConnection(address.hostname, address.port, timeout=STEP_SECONDS)
    try:
        try:
            connection.request('POST', call, body=body,
                               headers={'Content-Type': f'multipart/form-data; boundary={boundary}'})
        except (BrokenPipeError, ConnectionResetError):
            # The service may answer an upload over its limit before it has
            # all of it, and close; its answer is there to read all the same.
            pass
        answer = connection.getresponse()
        return answer.status, json.loads(answer.read())
    finally:
        connection.close()


def ovconv_scan(path):
    result = subprocess.run([ARGS.ovconv, 'scan', '--json', path], capture_output=True, check=True)
    return json.loads(result.stdout)['calendars']


# ---- The tests ------------------------------------------------------------------------------------------------------

class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = ARGS.work
        cls.samples = Samples(cls.work)
        cls.downloads = os.path.join(cls.work, 'downloads')
        os.makedirs(cls.downloads)
        cls.service = WebService(cls.work, 'service')
        cls.addClassCleanup(cls.service.stop)
        # A second service that takes no more than 1 MiB an upload.
        cls.small_service = WebService(cls.work, 'small-service', '--max-upload', '1')
        cls.addClassCleanup(cls.small_service.stop)
        cls.driver = start_browser(cls.downloads)
        cls.addClassCleanup(cls.driver.quit)

    def tearDown(self):
        # Any error the page's script raised, or the security policy refused.
        problems = [entry['message'] for entry in self.driver.get_log('browser') if entry['level'] == 'SEVERE'
                    and not self._expected_console_error(entry['message'])]
        self.assertEqual(problems, [], 'the browser reported errors')

    @staticmethod
    def _expected_console_error(message):
        # Chromium logs every 4xx answer of fetch(); the error tests ask for them.
        return re.search(r'/api/\w+ - Failed to load resource: the server responded with a status of 4\d\d',
                         message) is not None

    # ---- Helpers --------------------------------------------------------------------------------------------------

    def open_page(self, service=None):
        self.driver.get((service or self.service).url)
        self.wait_for(lambda d: d.find_element(By.ID, 'privacy').is_displayed())

    def wait_for(self, condition, message='', seconds=STEP_SECONDS):
        try:
            return WebDriverWait(self.driver, seconds, poll_frequency=0.05).until(condition)
        except TimeoutException:
            status = self.driver.find_element(By.ID, 'status').text
            error = self.driver.find_element(By.ID, 'error-text').text
            self.fail(f'timed out: {message} (status {status!r}, error {error!r})')

    def by_id(self, element_id):
        return self.driver.find_element(By.ID, element_id)

    def choose_files(self, *paths, input_id='pick-files'):
        self.by_id(input_id).send_keys('\n'.join(paths))

    def calendar_rows(self):
        self.wait_for(lambda d: d.find_element(By.ID, 'calendars').is_displayed(), 'the list of calendars')
        return self.driver.find_elements(By.CSS_SELECTOR, '#calendar-rows tr')

    def listed_paths(self):
        return [row.find_element(By.TAG_NAME, 'th').text for row in self.calendar_rows()]

    def wait_for_month(self, title):
        self.wait_for(lambda d: d.find_element(By.ID, 'month-title').text == title and
                      d.find_element(By.ID, 'status').text.endswith('.') and
                      d.find_element(By.TAG_NAME, 'body').get_attribute('aria-busy') is None,
                      f'the month {title}')

    def day_cell(self, day):
        """The grid's cell of a day of the month shown."""
        cells = self.driver.find_elements(By.CSS_SELECTOR, '#month-days td.day')
        return cells[day - 1]

    @staticmethod
    def shown_text(button):
        """An appointment as it reads on the screen: its time and summary."""
        return ' '.join(button.find_element(By.CLASS_NAME, part).text for part in ('when', 'what'))

    def appointments_of_day(self, day):
        return [self.shown_text(b) for b in self.day_cell(day).find_elements(By.CSS_SELECTOR, 'button.appointment')]

    def appointment_button(self, day, text):
        for button in self.day_cell(day).find_elements(By.CSS_SELECTOR, 'button.appointment'):
            if text in self.shown_text(button):
                return button
        self.fail(f'no appointment {text!r} on day {day}: {self.appointments_of_day(day)}')

    def press(self, *keys):
        """Keys as the keyboard gives them to whatever has the focus."""
        chain = ActionChains(self.driver)
        for key in keys[:-1]:
            chain.key_down(key)
        chain.send_keys(keys[-1])
        for key in reversed(keys[:-1]):
            chain.key_up(key)
        chain.perform()

    def error_text(self):
        self.wait_for(lambda d: d.find_element(By.ID, 'error').is_displayed(), 'an error')
        return self.by_id('error-text').text

    def set_options(self, options):
        # A date input takes the digits of its day, month and year as typed.
        for field in ('from', 'to'):
            element = self.by_id(f'opt-{field}')
            self.driver.execute_script('arguments[0].value = arguments[1]', element, options.get(field, ''))
        Select(self.by_id('opt-codepage')).select_by_value(options.get('codepage', '437'))
        timezone = self.by_id('opt-timezone')
        timezone.clear()
        timezone.send_keys(options.get('timezone', ''))

    def download(self, button_id):
        """Clicks a download button; the bytes of the file saved and its name."""
        for name in os.listdir(self.downloads):
            os.remove(os.path.join(self.downloads, name))
        self.by_id(button_id).click()

        sizes = {}

        def saved(_):
            # Done when no partial file is left and the file stopped growing.
            names = os.listdir(self.downloads)
            if len(names) != 1 or names[0].endswith('.crdownload') or names[0].startswith('.'):
                return None
            size = os.path.getsize(os.path.join(self.downloads, names[0]))
            done = size > 0 and sizes.get(names[0]) == size
            sizes[names[0]] = size
            return names[0] if done else None

        name = self.wait_for(saved, f'the download of {button_id}')
        with open(os.path.join(self.downloads, name), 'rb') as f:
            return name, f.read()

    # ---- Each sample alone ------------------------------------------------------------------------------------------

    def test_each_sample_opens_on_its_first_month_with_a_known_appointment(self):
        s = self.samples
        cases = [
            # files, edition shown, first month, day, appointment, repeats, its note
            ([s.classic], 'OV Classic', 'January 1995', 2, '10:00 Meeting', False, None),
            ([s.plus], 'OV+', 'March 1990', 15, "08:00 Anna's birthday", True, 'She collects blue glass.'),
            ([s.v2, *s.v2_notes], 'OV 2.0', 'February 1992', 29, 'All day Leap day birthday', False, None),
        ]
        for files, edition, month, day, text, repeats, note in cases:
            with self.subTest(edition=edition):
                self.open_page()
                self.choose_files(*files)
                rows = self.calendar_rows()
                self.assertEqual(len(rows), 1)
                self.assertEqual(rows[0].find_element(By.TAG_NAME, 'th').text, os.path.basename(files[0]))
                self.assertIn(edition, rows[0].text)
                self.assertIn('Read whole', rows[0].text)
                # The one calendar found is shown at once.
                self.wait_for_month(month)
                button = self.appointment_button(day, text)
                self.assertEqual(button.find_elements(By.CLASS_NAME, 'repeat-mark') != [], repeats)
                if repeats:
                    self.assertIn('(repeats every year)', button.get_attribute('textContent'))
                button.click()
                details = self.by_id('details-body').text
                self.assertIn(text.split(' ', 1)[1] if text[0].isdigit() else text.replace('All day ', ''), details)
                if note:
                    self.assertIn(note, details)
                else:
                    self.assertIn('No note.', details)

    def test_the_to_do_list_stands_beside_the_month(self):
        self.open_page()
        self.choose_files(self.samples.v2, *self.samples.v2_notes)
        self.wait_for_month('February 1992')
        todos = self.by_id('todo-body').text
        for text in ('Call the printer about letterheads', 'Renew the office lease', 'Sort the archive boxes'):
            self.assertIn(text, todos)
        done = self.driver.find_elements(By.CSS_SELECTOR, '#todo-body .todo.done')
        self.assertEqual([item.find_element(By.CLASS_NAME, 'what').text for item in done], ['Already done'])
        self.assertIn('Done:', done[0].text, 'a done item is told in words, not only by its look')
        self.assertIn('The lease runs out on 31 March 1996.', todos)

    # ---- The keyboard alone -----------------------------------------------------------------------------------------

    def test_months_and_years_move_with_the_keyboard_and_enter_shows_the_note(self):
        self.open_page()
        self.choose_files(self.samples.plus)
        self.wait_for_month('March 1990')
        self.appointment_button(15, "Anna's birthday").send_keys(Keys.ENTER)
        for _ in range(4):
            self.press(Keys.SHIFT, Keys.PAGE_DOWN)
        self.wait_for_month('March 1994')
        for _ in range(9):
            self.press(Keys.PAGE_DOWN)
        self.wait_for_month('December 1994')
        self.assertTrue(self.driver.execute_script("return document.activeElement.closest('#viewer') !== null"),
                        'the focus stays in the calendar when its appointments are replaced')
        self.assertIn('All day Christmas Eve', self.appointments_of_day(24)[0])
        self.assertIn("19:00 Dinner at Grandma's", self.appointments_of_day(24))
        # Tab from the first appointment of the day to the next, Enter to show it.
        self.appointment_button(24, 'Christmas Eve').send_keys(Keys.TAB)
        self.press(Keys.TAB)
        self.assertIn("Dinner at Grandma's", self.driver.switch_to.active_element.text)
        self.press(Keys.ENTER)
        self.wait_for(lambda d: 'Bring the cranberry sauce.' in d.find_element(By.ID, 'details-body').text,
                      'the note of the appointment selected with Enter')
        self.assertEqual(self.driver.switch_to.active_element.get_attribute('aria-pressed'), 'true')
        # The buttons go the other way.
        self.by_id('prev-year').click()
        self.wait_for_month('December 1993')
        self.by_id('next-month').click()
        self.wait_for_month('January 1994')
        self.by_id('first-month').click()
        self.wait_for_month('March 1990')

    def test_every_control_is_labelled_and_focus_is_visible(self):
        self.open_page()
        self.choose_files(self.samples.plus)
        self.wait_for_month('March 1990')
        unlabelled = self.driver.execute_script('''
            const nameOf = (element) => (element.labels && element.labels.length ? element.labels[0].textContent : '')
                || element.getAttribute('aria-label') || element.textContent;
            return [...document.querySelectorAll('button, input, select, textarea, a[href]')]
                .filter((element) => !nameOf(element).trim())
                .map((element) => element.outerHTML);''')
        self.assertEqual(unlabelled, [])
        # Tab moves the focus through the controls, each drawn with an outline.
        self.by_id('privacy').click()
        for _ in range(6):
            self.press(Keys.TAB)
            outline = self.driver.execute_script(
                'const s = getComputedStyle(document.activeElement); return [s.outlineStyle, s.outlineWidth];')
            self.assertNotEqual(outline[0], 'none', self.driver.switch_to.active_element.get_attribute('outerHTML'))

    def test_the_list_view_shows_the_same_month(self):
        self.open_page()
        self.choose_files(self.samples.classic)
        self.wait_for_month('January 1995')
        grid = [text for day in range(1, 32) for text in self.appointments_of_day(day)]
        self.by_id('view-list').click()
        self.assertFalse(self.by_id('month-grid').is_displayed())
        listed = self.by_id('month-list')
        self.assertIn('Monday, 2 January 1995', listed.text)
        self.assertEqual([self.shown_text(b) for b in listed.find_elements(By.CSS_SELECTOR, 'button.appointment')],
                         grid)
        self.assertEqual(grid, ['All day New Year holiday', '10:00 Meeting', '08:00 Dentist', '08:30 Call the bank',
                                '14:30 Budget review'])

    # ---- Folders, zips and drops --------------------------------------------------------------------------------------

    def test_a_zip_of_a_folder_lists_every_calendar_with_its_path(self):
        self.open_page()
        self.choose_files(self.samples.zip)
        self.assertEqual(self.listed_paths(), ['old/family.APP', 'old/officeplan.DB', 'old/workdays.APP'])
        self.assertTrue(self.by_id('viewer').get_attribute('hidden'), 'nothing is shown before a choice')
        self.calendar_rows()[2].find_element(By.TAG_NAME, 'button').click()
        self.wait_for_month('January 1995')
        self.assertEqual(self.by_id('viewer-title').text, 'old/workdays.APP')
        self.assertEqual(self.calendar_rows()[2].find_element(By.TAG_NAME, 'button').get_attribute('aria-pressed'),
                         'true')

    def test_a_folder_chosen_sends_its_files_with_their_paths(self):
        self.open_page()
        self.choose_files(self.samples.folder, input_id='pick-folder')
        self.assertEqual(self.listed_paths(), ['old/family.APP', 'old/officeplan.DB', 'old/workdays.APP'])
        officeplan = self.calendar_rows()[1]
        # The notes came along from the folder.
        self.assertRegex(officeplan.text, r'\b4\b.*Read whole')

    def test_a_dropped_file_is_scanned(self):
        self.open_page()
        with open(self.samples.classic, 'rb') as f:
            content = base64.b64encode(f.read()).decode()
        # A drop cannot be made with the mouse here; the page's drop handler
        # gets a DataTransfer built in the page, as a dragged file gives it.
        self.driver.execute_script('''
            const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
            const transfer = new DataTransfer();
            transfer.items.add(new File([bytes], 'DROPPED.APP'));
            const zone = document.getElementById('drop-zone');
            zone.dispatchEvent(new DragEvent('dragover', {dataTransfer: transfer, bubbles: true, cancelable: true}));
            zone.dispatchEvent(new DragEvent('drop', {dataTransfer: transfer, bubbles: true, cancelable: true}));''',
                                   content)
        self.assertEqual(self.listed_paths(), ['DROPPED.APP'])
        self.wait_for_month('January 1995')

    # ---- Downloads ----------------------------------------------------------------------------------------------------

    def test_the_ics_download_is_what_ovconv_export_writes(self):
        cases = [
            {},
            {'from': '1995-01-01', 'to': '1995-06-30', 'codepage': '850', 'timezone': 'Europe/Berlin'},
            {'timezone': 'UTC'},
        ]
        for options in cases:
            with self.subTest(options=options):
                self.open_page()
                self.choose_files(self.samples.plus)
                self.wait_for_month('March 1990')
                self.set_options(options)
                name, ics = self.download('download-ics')
                self.assertEqual(name, 'family.ics')
                self.assertEqual(without_dtstamp(ics), without_dtstamp(ovconv_export(self.samples.plus, options)))

    def test_all_calendars_download_as_one_zip_of_ics_files(self):
        self.open_page()
        self.choose_files(self.samples.zip)
        self.calendar_rows()
        name, data = self.download('download-all')
        self.assertTrue(name.endswith('.zip'), name)
        zip_path = os.path.join(self.work, 'all.zip')
        with open(zip_path, 'wb') as f:
            f.write(data)
        with zipfile.ZipFile(zip_path) as archive:
            members = {os.path.basename(member): archive.read(member) for member in archive.namelist()}
        self.assertEqual(sorted(members), ['family.ics', 'officeplan.ics', 'workdays.ics'])
        for source in (self.samples.classic, self.samples.plus, self.samples.v2):
            ics_name = os.path.splitext(os.path.basename(source))[0] + '.ics'
            self.assertEqual(without_dtstamp(members[ics_name]), without_dtstamp(ovconv_export(source, {})))

    def test_the_ovw_download_holds_the_converted_calendar(self):
        self.open_page()
        self.choose_files(self.samples.v2, *self.samples.v2_notes)
        self.wait_for_month('February 1992')
        name, data = self.download('download-ovw')
        self.assertTrue(name.endswith('.zip'), name)
        zip_path = os.path.join(self.work, 'converted.zip')
        with open(zip_path, 'wb') as f:
            f.write(data)
        with zipfile.ZipFile(zip_path) as archive:
            names = archive.namelist()
        self.assertIn('status.txt', names)
        self.assertTrue(any(n.upper().endswith('EVEN.OVW') for n in names), names)
        self.assertTrue(any(n.upper().endswith('TASK.OVW') for n in names), f'the to-do file: {names}')

    # ---- Errors -------------------------------------------------------------------------------------------------------

    def test_errors_are_told_in_plain_words(self):
        big = os.path.join(self.work, 'big.APP')
        with open(big, 'wb') as f:
            f.write(b'\0' * (2 << 20))
        cases = [
            # file, service, the answer's status, what the page adds to the service's words
            (self.samples.text, self.service, 422, r''),
            (big, self.small_service, 413, r'too large'),
        ]
        for path, service, status, words in cases:
            with self.subTest(file=os.path.basename(path)):
                answer_status, answer = api_answer(service, '/api/scan', path)
                self.assertEqual(answer_status, status)
                self.open_page(service)
                self.choose_files(path)
                text = self.error_text()
                self.assertIn(answer['error'].lower(), text.lower(), 'the service\'s own words')
                self.assertRegex(text, re.compile(words, re.I))
                self.assertNotIn('{', text, 'the message, not the JSON it came in')
                self.assertFalse(self.by_id('calendars').is_displayed())

    def test_a_damaged_calendar_is_listed_with_its_warning(self):
        expected = ovconv_scan(self.samples.cut)[0]
        self.assertTrue(expected['damaged'], 'the cut table is damaged')
        self.open_page()
        self.choose_files(self.samples.cut)
        row = self.calendar_rows()[0]
        self.assertIn('Damaged', row.text)
        self.assertIn(expected['warnings'][0], row.text)
        # What could be read of it holds nothing to show: said as the service says it.
        status, answer = api_answer(self.service, '/api/preview', self.samples.cut, {'path': 'CUT.DB'})
        if status != 200:
            self.assertIn(answer['error'].lower(), self.error_text().lower())

    # ---- What the service keeps ---------------------------------------------------------------------------------------

    def test_zz_the_service_keeps_no_file(self):
        # Run last (by name): every upload of the tests before is gone.
        deadline = time.monotonic() + 5
        while self.service.left_files() and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(self.service.left_files(), [])
        self.assertEqual(self.small_service.left_files(), [])

    def test_zz_screenshot(self):
        """The page as docs/ovconv-web.png shows it: the samples' folder, the
        family calendar at Christmas 1994 with an appointment selected."""
        self.open_page()
        self.choose_files(self.samples.zip)
        self.calendar_rows()[0].find_element(By.TAG_NAME, 'button').click()
        self.wait_for_month('March 1990')
        for _ in range(4):
            self.by_id('next-year').click()
        self.wait_for_month('March 1994')
        for _ in range(9):
            self.by_id('next-month').click()
        self.wait_for_month('December 1994')
        self.appointment_button(24, "Dinner at Grandma's").click()
        self.driver.execute_script('window.scrollTo(0, 0)')
        height = self.driver.execute_script('return document.documentElement.scrollHeight')
        self.driver.set_window_size(1280, min(max(height, 900), 2400))
        target = os.path.join(self.work, 'ovconv-web.png')
        self.driver.save_screenshot(target)
        if os.environ.get('OVW_SCREENSHOT_DIR'):
            shutil.copy(target, os.path.join(os.environ['OVW_SCREENSHOT_DIR'], 'ovconv-web.png'))
        self.driver.set_window_size(1280, 1100)


def main():
    global ARGS
    ARGS, unittest_args = parse_args()
    reason = missing_browser()
    if reason:
        print(f'skipped: {reason}')
        return SKIPPED
    shutil.rmtree(ARGS.work, ignore_errors=True)
    os.makedirs(ARGS.work)
    program = unittest.main(argv=[sys.argv[0], '-v', *unittest_args], exit=False)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == '__main__':
    sys.exit(main())
