"""The page's world, true size and error states in a real headless chromium,
against the real arenaweb (and arenasrv for the live view)."""

import json

from conftest import Web, server_and_page, wait_until
from test_browser import disc, place, recording, status

GREY_FILL = (224, 224, 224)
GREY_LINE = (128, 128, 128)

WORLD = {"boundary": [-30, -25, 30, 25],
         "walls": [[-20, 10, 20, 10]],
         "circles": [[15, -5, 3]],
         "boxes": [[-25, -20, -15, -12]]}


def pixel(driver, x, y):
    return driver.execute_script(
        "const d = document.getElementById('arena').getContext('2d')"
        ".getImageData(arguments[0], arguments[1], 1, 1).data; return [d[0], d[1], d[2]];", x, y)


def test_a_world_file_is_drawn_and_robots_are_drawn_at_true_size(tmp_path, children, browser):
    world = tmp_path / "world.json"
    world.write_text(json.dumps(WORLD))
    play = tmp_path / "run.txt"
    play.write_text(recording(3))
    web = Web(tmp_path, ["--play", str(play), "--world", str(world)])
    children.append(web)
    browser.get(web.url)
    wait_until(lambda: browser.execute_script("return document.body.dataset.world") == "world.json",
               what="the world loaded")
    assert browser.find_element("id", "trueSize").is_selected()
    wait_until(lambda: status(browser, "frame") == "1", what="frame 1")
    # 10 px a unit, origin (400, 400): the box's inside, the circle's centre,
    # the wall at y = 10 and the boundary's left side at x = -30.
    wait_until(lambda: pixel(browser, 200, 240) == list(GREY_FILL), what="the box drawn")
    assert pixel(browser, 550, 350) == list(GREY_FILL)
    assert pixel(browser, 400, 500) == list(GREY_LINE)
    assert pixel(browser, 100, 400) == list(GREY_LINE)
    assert pixel(browser, 305, 205) == [255, 255, 255]
    # Robot 1 of the recording stands at (-10, -10): a disc of radius 0.5, 10 px
    # wide with its outline (the designed one is 20).
    small = wait_until(lambda: disc(browser, (100, 100, 255)), what="robot 1")
    x0, y0, x1, y1 = small["box"]
    assert 4 <= x1 - x0 <= 10 and 4 <= y1 - y0 <= 10, small
    browser.find_element("id", "trueSize").click()
    big = wait_until(lambda: (lambda d: d if d and d["box"][2] - d["box"][0] >= 14 else None)(
        disc(browser, (100, 100, 255))), what="the designed disc")
    assert abs(big["x"] - small["x"]) <= 1 and abs(big["y"] - small["y"]) <= 1, (small, big)


def test_without_a_world_the_designed_disc_is_the_default(tmp_path, children, browser):
    server, web = server_and_page(tmp_path, children)
    robot = place(server, "Sized", 0, 0, (10, 200, 10))
    browser.get(web.url)
    found = wait_until(lambda: disc(browser, (10, 200, 10)), what="the robot")
    assert not browser.find_element("id", "trueSize").is_selected()
    assert 14 <= found["box"][2] - found["box"][0] <= 20, found
    robot.close()


def test_text_that_stops_a_replay_is_shown_in_the_page(tmp_path, children, browser):
    play = tmp_path / "cut.txt"
    play.write_text(recording(4) + "garbage after the frames\n")
    web = Web(tmp_path, ["--play", str(play)])
    children.append(web)
    browser.get(web.url)
    wait_until(lambda: status(browser, "frame") == "1", what="frame 1")
    text = browser.find_element("id", "status").text
    assert "line 9, column 1: text that is not a number; the replay ends there, after 4 frames" \
        in text, text
    assert "(1 of 4)" in text
    assert "line 9, column 1: text that is not a number" in web.err


def test_a_file_chosen_in_the_page_that_is_no_recording_is_an_error(tmp_path, children, browser):
    _, web = server_and_page(tmp_path, children)
    browser.get(web.url)
    wait_until(lambda: status(browser, "link") == "connected", what="connected")
    for name, body, error in (
            ("notes.txt", b"these are notes\n", "notes.txt holds no position records "
             "(line 1, column 1: text that is not a number)"),
            ("empty.txt", b"\n\n", "empty.txt holds no position records "
             "(it is empty or only white space)"),
            ("binary.bin", b"1 2\0\1\2", "binary.bin is not a text file (it holds a NUL byte)")):
        path = tmp_path / name
        path.write_bytes(body)
        browser.find_element("id", "file").send_keys(str(path))
        wait_until(lambda: status(browser, "error") == error, what="the error of " + name)
        text = browser.find_element("id", "status").text
        assert text.startswith("replay error: " + error), text
        assert "0 of 0" not in text
        assert not browser.find_element("id", "replay").is_displayed()
    # A good file afterwards replays, and the error is gone.
    good = tmp_path / "good.txt"
    good.write_text(recording(2))
    browser.find_element("id", "file").send_keys(str(good))
    wait_until(lambda: status(browser, "frame") == "1", what="the good file's first frame")
    assert status(browser, "error") == ""
