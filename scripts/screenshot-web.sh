#!/usr/bin/env bash
# Makes docs/web.png: the browser viewer's page in headless chromium, showing
# the robots that a tiny client places and drives on a real arenasrv through
# a real arenaweb (trails on, one robot selected in the table). Needs
# chromium, chromium-driver and python3-selenium (scripts/deps.sh test).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
out=${1:-docs/web.png}

bash scripts/configure.sh "$build"
cmake --build "$build" -j"${JOBS:-6}" --target arenasrv arenaweb >/dev/null

# shellcheck source=scripts/serverlib.sh
. scripts/serverlib.sh
make_work
start_arenasrv "$build/server/arenasrv" "$work"
start_arenaweb "$build/web/arenaweb" "$work" "$viewer_port"

mkdir -p "$(dirname "$out")"
ROBOT_PORT=$robot_port PAGE="http://127.0.0.1:$http_port/" OUT=$(realpath "$out") \
    /usr/bin/python3 - <<'PY'
import os, socket, time
from selenium import webdriver
from selenium.webdriver.chrome.service import Service

def request(sock, command, argument):
    sock.sendall(command.encode() + b"\n" + str(argument).encode() + b"\0")
    return sock.recv(100)

# name red green blue x y heading left-motor right-motor
robots = [("Velotar", 220, 40, 40, -25, -20, 0.3, 40, 32),
          ("Bystrik", 40, 160, 60, 10, -28, 1.9, 36, 44),
          ("Klikar", 40, 90, 220, 30, 5, 3.4, 30, 30),
          ("Zuzka", 230, 170, 0, -20, 15, -0.8, 44, 28)]
sockets = []
for name, red, green, blue, x, y, heading, _, _ in robots:
    s = socket.create_connection(("127.0.0.1", int(os.environ["ROBOT_PORT"])), timeout=5)
    sockets.append(s)
    for command, value in (("connect", name), ("Rcolor", red), ("Gcolor", green),
                           ("Bcolor", blue), ("positionX", x), ("positionY", y),
                           ("rotation", heading)):
        request(s, command, value)

options = webdriver.ChromeOptions()
options.binary_location = "/usr/bin/chromium"
for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1280,860",
             "--force-device-scale-factor=1", "--hide-scrollbars"):
    options.add_argument(flag)
driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
try:
    driver.get(os.environ["PAGE"])
    deadline = time.monotonic() + 20
    while driver.execute_script(
            "return document.querySelectorAll('#robots tbody tr').length") < len(robots):
        if time.monotonic() > deadline:
            raise SystemExit("the robots never reached the page")
        time.sleep(0.05)
    driver.find_element("id", "trails").click()
    for s, (_, _, _, _, _, _, _, left, right) in zip(sockets, robots):
        request(s, "setLeftMotor", left)
        request(s, "setRightMotor", right)
    time.sleep(4)
    driver.execute_script("arenaweb.state.selected = 2")
    time.sleep(0.6)  # a status line with a full second of snapshots
    driver.save_screenshot(os.environ["OUT"])
finally:
    driver.quit()
PY
echo a >&9
echo "Wrote $out"
