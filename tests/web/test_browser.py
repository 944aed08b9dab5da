"""The page in a real headless chromium against the real arenasrv and arenaweb."""

from conftest import Robot, Server, Web, server_and_page, wait_until

# Centre, bounding box and count of the canvas pixels of exactly one colour.
FIND_COLOUR = """
const [r, g, b] = arguments;
const canvas = document.getElementById('arena');
const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
let n = 0, sx = 0, sy = 0, x0 = 1e9, x1 = -1, y0 = 1e9, y1 = -1;
for (let y = 0; y < canvas.height; y++)
  for (let x = 0; x < canvas.width; x++) {
    const i = (y * canvas.width + x) * 4;
    if (data[i] === r && data[i + 1] === g && data[i + 2] === b) {
      n++; sx += x; sy += y;
      x0 = Math.min(x0, x); x1 = Math.max(x1, x); y0 = Math.min(y0, y); y1 = Math.max(y1, y);
    }
  }
return n ? {n: n, x: sx / n + 0.5, y: sy / n + 0.5, box: [x0, y0, x1, y1],
            w: canvas.clientWidth, h: canvas.clientHeight} : null;
"""


def disc(driver, colour):
    return driver.execute_script(FIND_COLOUR, *colour)


def status(driver, key):
    return driver.execute_script(
        "return document.getElementById('status').dataset[arguments[0]] || ''", key)


def place(server, name, x, y, colour):
    robot = Robot(server.robot_port, name)
    for command, value in (("Rcolor", colour[0]), ("Gcolor", colour[1]), ("Bcolor", colour[2]),
                           ("positionX", x), ("positionY", y), ("rotation", 0)):
        assert robot.request(command, str(value)) == "1"
    return robot


def test_robot_appears_at_its_pixels_and_zoom_doubles_its_distance(tmp_path, children, browser):
    server, web = server_and_page(tmp_path, children)
    colour = (200, 30, 30)
    robot = place(server, "Pixel", 5, -3, colour)
    browser.get(web.url)
    found = wait_until(lambda: disc(browser, colour), what="the robot's disc")
    # 10 pixels per unit, origin at (400, 400), y down: centre (450, 370),
    # disc box 440..459 by 360..379.
    assert abs(found["x"] - 450) <= 1.0 and abs(found["y"] - 370) <= 1.0, found
    x0, y0, x1, y1 = found["box"]
    assert 439 <= x0 <= 442 and 457 <= x1 <= 460 and 359 <= y0 <= 362 and 377 <= y1 <= 380, found

    cx, cy = found["w"] / 2, found["h"] / 2
    before = ((found["x"] - cx) ** 2 + (found["y"] - cy) ** 2) ** 0.5
    browser.find_element("id", "zoomIn").click()

    def zoomed():
        now = disc(browser, colour)
        return now if now and now["n"] > 3 * found["n"] else None

    after_disc = wait_until(zoomed, what="the zoomed disc")
    after = ((after_disc["x"] - cx) ** 2 + (after_disc["y"] - cy) ** 2) ** 0.5
    assert abs(after - 2 * before) <= 2.0, (before, after, found, after_disc)
    robot.close()


def test_status_shows_the_live_state_and_the_table_lists_robots(tmp_path, children, browser):
    server, web = server_and_page(tmp_path, children)
    robots = [place(server, "T%d" % i, 3 * i, 2, (10 + i, 20, 30)) for i in range(3)]
    browser.get(web.url)
    wait_until(lambda: status(browser, "link") == "connected", what="connected")
    rows = wait_until(lambda: (lambda r: r if len(r) == 3 else None)(browser.execute_script(
        "return [...document.querySelectorAll('#robots tbody tr')]"
        ".map(row => [...row.cells].map(cell => cell.textContent))")), what="three table rows")
    # id, colour, x, y, heading, speeds, powers, encoders, LED
    assert rows[1] == ["1", "11,20,30", "3", "2", "0", "0 / 0", "0 / 0", "0 / 0", "off"], rows
    text = wait_until(lambda: (lambda t: t if "3 robots alive" in t else None)(
        browser.find_element("id", "status").text), what="status text")
    assert "connected to the server at localhost:%d" % server.viewer_port in text
    assert "snapshots/s" in text
    # A click on a row selects and follows that robot: it moves to the centre.
    browser.execute_script("document.querySelectorAll('#robots tbody tr')[2].cells[0].click()")
    assert browser.find_element("id", "follow").is_selected()
    found = wait_until(lambda: (lambda d: d if d and abs(d["x"] - d["w"] / 2) <= 1.5 else None)(
        disc(browser, (12, 20, 30))), what="the followed robot centred")
    assert abs(found["y"] - found["h"] / 2) <= 1.5, found
    for robot in robots:
        robot.close()


def recording(frames):
    """A position file: one robot moving 1 unit right per frame, one standing still."""
    lines = []
    for k in range(1, frames + 1):
        # frame id x y heading 192-red 192-green speeds powers encoders LED tick servos sensors
        tail = " 0 0 0 0 0 0 0 %d 0 0 0 0 0 0 0 0 0 0" % (k - 1)
        lines.append("%d 0 %d 2 0 -8 162%s" % (k, k, tail))
        lines.append("%d 1 -10 -10 1.5 92 92%s" % (k, tail))
    return "\n".join(lines) + "\n"


def scrub_to(browser, index):
    browser.execute_script(
        "const s = document.getElementById('slider'); s.value = String(arguments[0]);"
        "s.dispatchEvent(new Event('input', {bubbles: true}));", index)


def check_frame(browser, k):
    wait_until(lambda: status(browser, "frame") == str(k), what="frame %d" % k)
    # Robot 0 of frame k stands at (k, 2) in colour (200, 30, 255).
    found = wait_until(lambda: (lambda d: d if d and abs(d["x"] - (400 + 10 * k)) <= 1.0 else None)(
        disc(browser, (200, 30, 255))), what="robot 0 at frame %d" % k)
    assert abs(found["y"] - 420) <= 1.0, found
    assert disc(browser, (100, 100, 255)) is not None  # robot 1 of every frame


def test_replay_from_the_command_line_scrubs_to_a_frame(tmp_path, children, browser):
    path = tmp_path / "run.txt"
    path.write_text(recording(40))
    web = Web(tmp_path, ["--play", str(path)])
    children.append(web)
    browser.get(web.url)
    check_frame(browser, 1)
    scrub_to(browser, 16)
    check_frame(browser, 17)
    scrub_to(browser, 39)
    check_frame(browser, 40)
    text = browser.find_element("id", "status").text
    assert "replay run.txt: frame 40 (40 of 40)" in text


def test_a_real_recording_scrubbed_to_a_frame_shows_that_frame(tmp_path, children, browser):
    server = Server(tmp_path, extra=["--record", "run.txt", "--ticks", "80"])
    children.append(server)
    robot = place(server, "Recorded", -20, 3, (200, 30, 90))
    assert robot.request("setLeftMotor", "127") == "1"
    assert robot.request("setRightMotor", "120") == "1"
    assert server.proc.wait(60) == 0
    robot.close()
    frames = {}
    for line in (tmp_path / "run.txt").read_text().splitlines():
        values = line.split()
        assert len(values) == 25, line
        frames.setdefault(int(values[0]), {})[int(values[1])] = (float(values[2]), float(values[3]))
    numbers = sorted(frames)
    assert numbers == list(range(1, len(numbers) + 1)) and len(numbers) > 50
    web = Web(tmp_path, ["--play", str(tmp_path / "run.txt")])
    children.append(web)
    browser.get(web.url)
    wait_until(lambda: status(browser, "frame") == "1", what="the first frame")
    for index in (45, 12):
        x, y = frames[index + 1][0]
        scrub_to(browser, index)
        wait_until(lambda: status(browser, "frame") == str(index + 1), what="the frame")
        # The recording keeps red and green as 192 minus them, blue as 255.
        found = wait_until(lambda: (lambda d: d if d and abs(d["x"] - (x * 10 + 400)) <= 1.5
                                    else None)(disc(browser, (200, 30, 255))), what="robot 0")
        assert abs(found["y"] - (y * 10 + 400)) <= 1.5, (found, x, y)


def test_replay_of_a_file_chosen_in_the_page(tmp_path, children, browser):
    server, web = server_and_page(tmp_path, children)
    path = tmp_path / "chosen.txt"
    path.write_text(recording(25))
    browser.get(web.url)
    wait_until(lambda: status(browser, "link") == "connected", what="connected")
    browser.find_element("id", "file").send_keys(str(path))
    check_frame(browser, 1)
    scrub_to(browser, 9)
    check_frame(browser, 10)
    # Play at 16x runs to the last frame and stops there.
    browser.execute_script("const s = document.getElementById('speed'); s.value = '16';"
                           "s.dispatchEvent(new Event('change'));")
    browser.find_element("id", "play").click()
    check_frame(browser, 25)
    wait_until(lambda: browser.find_element("id", "play").text == "play", what="end of replay")


def test_server_gone_is_reported_and_recovery_on_the_same_port(tmp_path, children, browser):
    first_dir = tmp_path / "first"
    first_dir.mkdir()
    server = Server(first_dir)
    children.append(server)
    web = Web(tmp_path, ["--port", str(server.viewer_port)])
    children.append(web)
    colour = (20, 180, 40)
    robot = place(server, "Before", -5, 5, colour)
    browser.get(web.url)
    wait_until(lambda: status(browser, "link") == "connected", what="connected")
    wait_until(lambda: disc(browser, colour), what="the first robot")
    robot.close()
    server.stop()
    wait_until(lambda: status(browser, "link") == "waiting", what="waiting for the server")
    assert "waiting for the server at localhost:%d" % server.viewer_port in \
        browser.find_element("id", "status").text

    second_dir = tmp_path / "second"
    second_dir.mkdir()
    again = Server(second_dir, server.robot_port, server.viewer_port)
    children.append(again)
    colour2 = (40, 40, 200)
    robot2 = place(again, "After", 8, 1, colour2)
    wait_until(lambda: status(browser, "link") == "connected", what="connected again")
    found = wait_until(lambda: disc(browser, colour2), what="the robot of the new server")
    assert abs(found["x"] - 480) <= 1.0 and abs(found["y"] - 410) <= 1.0, found
    robot2.close()


def test_the_page_reads_position_numbers_as_the_playback(tmp_path, children, browser):
    server, web = server_and_page(tmp_path, children)
    browser.get(web.url)
    wait_until(lambda: status(browser, "link") == "connected", what="connected")
    frames = browser.execute_script("""
const decode = window.arenaweb.decodeRecording;
const record = function (frame) {
  let text = frame + ' 0 1 2 0 0 0';
  for (let v = 8; v <= 25; v++) text += ' ' + v;
  return text + '\\n';
};
const brief = function (frames) {
  return frames.map(function (f) { return [f.frame, f.robots[0][0], f.robots[0][4]]; });
};
return [brief(decode(record(1) + '2 5 inf ' + record(3))), brief(decode('nan 1')),
        brief(decode('1e+ 2 0x10'))];
""")
    # "inf" ends the reading: the short record keeps the earlier x (1).
    assert frames[0] == [[1, 0, 1], [2, 5, 1]]
    assert frames[1] == []
    # An exponent letter and sign without digits are passed over; "0x10" reads as 0.
    assert frames[2] == [[1, 2, 0]]
