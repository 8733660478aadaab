#!/usr/bin/env python3
"""The web page in Debian's headless chromium (selenium + chromedriver) against a running
zentrova-web on two agents over simulated UPSes. Line 2 carries a name with markup.

Environment: WEB_URL, UPS2_CONTROL (the simulator's control socket), AGENT2 (host:port),
ZENTROVACTL (path). Prints one line per check and the page load time; exits non-zero on failure.
"""
import json
import os
import socket
import subprocess
import sys
import time
import unittest

from selenium import webdriver
from selenium.common.exceptions import NoAlertPresentException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

URL = os.environ['WEB_URL']
MARKUP_NAME = '<img src=x onerror=alert(1)>'


def browser(width, height, scripts=True):
    options = webdriver.ChromeOptions()
    options.binary_location = '/usr/bin/chromium'
    for arg in ('--headless=new', '--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage',
                f'--window-size={width},{height}', '--no-first-run', '--disable-extensions'):
        options.add_argument(arg)
    if not scripts:
        options.add_experimental_option('prefs', {'profile.managed_default_content_settings.javascript': 2})
    driver = webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)
    driver.set_page_load_timeout(30)
    return driver


def wait_for(predicate, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    return predicate()


def ups_control(command):
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.settimeout(5)
        s.connect(os.environ['UPS2_CONTROL'])
        s.sendall((command + '\n').encode())
        return s.recv(200).decode().strip()


def agent_on_battery():
    out = subprocess.run([os.environ['ZENTROVACTL'], '--agent', os.environ['AGENT2'], 'state', '--raw', '--json'],
                         capture_output=True, text=True, timeout=10).stdout
    try:
        return bool(json.loads(out).get('LedOnBattery'))
    except ValueError:
        return False


def cards(driver):
    # Read in one script: the page replaces its cards every 2 s, so elements found earlier go stale.
    return [tuple(c) for c in driver.execute_script(
        "return Array.from(document.querySelectorAll('#cards .card'), c => [c.dataset.line, c.dataset.state]);")]


class Page(unittest.TestCase):
    def tearDown(self):
        if getattr(self, 'driver', None):
            self.driver.quit()

    def test_1_lists_both_loads_fast_and_shows_markup_as_text(self):
        self.driver = d = browser(1366, 768)
        d.get(URL + '/')
        self.assertEqual(sorted(line for line, _ in cards(d)), ['1', '2'])
        names = d.execute_script("return Array.from(document.querySelectorAll('#cards .card h2'), h => h.textContent);")
        self.assertIn(MARKUP_NAME, names)
        self.assertEqual(d.find_elements(By.CSS_SELECTOR, '#cards img'), [])
        with self.assertRaises(NoAlertPresentException):
            d.switch_to.alert.text
        loads = []
        for _ in range(5):
            d.get(URL + '/')
            loads.append(d.execute_script(
                "const n = performance.getEntriesByType('navigation')[0];"
                "const p = performance.getEntriesByName('first-contentful-paint')[0];"
                "return [n.domContentLoadedEventEnd, p ? p.startTime : -1];"))
        loads.sort()
        print('page load (navigation start to DOMContentLoaded, first contentful paint), median of 5: '
              f'{loads[2][0]:.0f} ms, {loads[2][1]:.0f} ms', flush=True)
        self.assertLess(loads[2][0], 300)

    def test_2_mains_off_moves_the_card_first_without_reload(self):
        self.driver = d = browser(390, 844)
        d.get(URL + '/')
        d.execute_script('window.__sameDocument = true;')
        self.assertEqual(ups_control('mains off'), 'OK mains=off')
        try:
            self.assertTrue(wait_for(agent_on_battery, 30), 'the agent never reported the mains failure')
            seen_by_agent = time.monotonic()
            on_battery = wait_for(lambda: cards(d) and cards(d)[0] == ('2', 'on_battery'), 5)
            delay = time.monotonic() - seen_by_agent
            print(f'card on battery {delay:.2f} s after the agent', flush=True)
            self.assertTrue(on_battery, cards(d))
            self.assertLessEqual(delay, 3.0)
            self.assertTrue(d.execute_script('return window.__sameDocument === true;'), 'the page reloaded')
            self.assertIn('батаре', d.find_element(By.ID, 'announce').text)
            width = d.execute_script('return [document.documentElement.scrollWidth, window.innerWidth];')
            self.assertLessEqual(width[0], width[1], 'wider than the window at 390 px')
        finally:
            ups_control('mains on')

    def test_3_first_view_reads_without_scripts(self):
        self.driver = d = browser(1024, 768, scripts=False)
        d.get(URL + '/')
        self.assertEqual(sorted(line for line, _ in cards(d)), ['1', '2'])
        self.assertIn(MARKUP_NAME, d.page_source.replace('&lt;', '<').replace('&gt;', '>'))

    def test_4_detail_draws_four_charts_from_the_history(self):
        self.driver = d = browser(1366, 768)
        d.get(URL + '/ups/1')
        points = "return Array.from(document.querySelectorAll('figure.chart'), f => Number(f.dataset.points || 0));"
        drawn = wait_for(lambda: all(n > 0 for n in d.execute_script(points)), 20)
        self.assertTrue(drawn, d.execute_script(points))
        self.assertEqual(len(d.execute_script(points)), 4)
        self.assertEqual(len(d.find_elements(By.CSS_SELECTOR, 'figure.chart svg polyline')), 4)
        self.assertTrue(d.find_elements(By.CSS_SELECTOR, '#log li'))


if __name__ == '__main__':
    unittest.main(verbosity=2)
