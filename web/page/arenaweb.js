// The arena in a browser: live snapshots from arenaweb's WebSocket, or a
// position file replayed in the page. Robots are drawn as the Qt viewer
// draws them: a disc in the robot's colour with a black outline and a black
// heading line one unit long; 10 pixels per unit, the world origin at pixel
// (400, 400) and y growing downwards, before any zoom or pan.
'use strict';

(function () {
  const SCALE = 10;   // pixels per world unit at zoom 1
  const ORIGIN = 400; // pixel of the world origin at zoom 1, no pan
  const DESIGNED_RADIUS = 1; // the disc the Qt viewer draws, world units
  const BODY_RADIUS = 0.5;   // a robot's body ("true size"), world units
  const FRAME_RATE = 20; // replay frames a second at 1x
  // The 25 fields of a viewer-stream record in stream order: the order of
  // every robot array arenaweb sends (snapshots and the recording).
  const STREAM_RECORD_FIELDS = [
    'id', 'red', 'green', 'blue', 'x', 'y', 'heading', 'leftSpeed', 'rightSpeed', 'leftPower',
    'rightPower', 'leftEncoder', 'rightEncoder', 'leftServo', 'rightServo', 'sensor1', 'sensor2',
    'sensor3', 'sensor4', 'sensor5', 'sensor6', 'sensor7', 'sensor8', 'led', 'startButton'];
  // The 25 numbers of a position-file record in file order. redShade and
  // greenShade are 192 minus the colour component; blue is not kept.
  const POSITION_RECORD_FIELDS = [
    'frame', 'id', 'x', 'y', 'heading', 'redShade', 'greenShade', 'leftSpeed', 'rightSpeed',
    'leftPower', 'rightPower', 'leftEncoder', 'rightEncoder', 'led', 'tick', 'leftServo',
    'rightServo', 'sensor1', 'sensor2', 'sensor3', 'sensor4', 'sensor5', 'sensor6', 'sensor7',
    'sensor8'];
  // Index of each stream field by name: r[F.x] is a record's x.
  const F = {};
  STREAM_RECORD_FIELDS.forEach(function (name, i) { F[name] = i; });
  const P = {};
  POSITION_RECORD_FIELDS.forEach(function (name, i) { P[name] = i; });
  const TRAIL_POINTS = 2000; // per robot

  // ---- position files --------------------------------------------------
  // One number as the Qt viewer's playback reads it: white space, optional
  // sign, digits with "." and an optional exponent; hexadecimal, inf and nan
  // are text, which ends the reading.
  const NUMBER = /[ \t\n\r\v\f]*([+-]?(?:\d+\.?\d*|\.\d+))(?:([eE][+-]?)(\d*))?/y;

  function truncInt(v) {
    if (v === null || Number.isNaN(v)) return 0;
    if (v >= 2147483647) return 2147483647;
    if (v <= -2147483648) return -2147483648;
    return Math.trunc(v);
  }

  function readNumber(text, at) {
    NUMBER.lastIndex = at;
    const m = NUMBER.exec(text);
    if (!m) return null;
    // An exponent letter and sign without digits are passed over, not read.
    const value = Math.fround(parseFloat(m[1] + (m[3] ? m[2] + m[3] : '')));
    return { value: value, next: NUMBER.lastIndex };
  }

  // The viewer-stream record of a file record: fields of the same name
  // copied, the colour by the playback's rule (192 - shade, blue 255).
  function streamRecordFromFile(v) {
    return STREAM_RECORD_FIELDS.map(function (name) {
      let x;
      if (name === 'red') x = truncInt(192 - v[P.redShade]);
      else if (name === 'green') x = truncInt(192 - v[P.greenShade]);
      else if (name === 'blue') x = 255;
      else x = name in P ? v[P[name]] : 0;
      return Number.isFinite(x) ? x : null;
    });
  }

  // "line L, column C" of an offset into a text, both counted from 1.
  function lineAndColumn(text, at) {
    const before = text.slice(0, at);
    const lineStart = before.lastIndexOf('\n') + 1;
    return 'line ' + (before.split('\n').length) + ', column ' + (at - lineStart + 1);
  }

  // A position file read by the rule of the designed playback, the same as
  // arenaweb's own reader (web/recording.cpp): records of 25 numbers until
  // the end or text that is no number; a record cut short keeps the previous
  // record's values for its missing numbers; a new frame starts where the
  // frame number changes. Gives the frames and, when text stopped the
  // reading, its offset (textAt), else null.
  function readRecording(text) {
    const frames = [];
    const values = new Array(25).fill(0);
    let at = 0, textAt = null;
    for (;;) {
      let read = 0;
      while (read < 25) {
        const n = readNumber(text, at);
        if (!n) break;
        values[read++] = n.value;
        at = n.next;
      }
      if (read < 25) {
        const rest = /[^ \t\n\v\f\r]/g;
        rest.lastIndex = at;
        const found = rest.exec(text);
        if (found) textAt = found.index;
      }
      if (read === 0) break;
      const frame = values[P.frame];
      const last = frames[frames.length - 1];
      if (!last || !(last.frame === frame)) frames.push({ frame: frame, tick: values[P.tick], robots: [] });
      frames[frames.length - 1].robots.push(streamRecordFromFile(values));
      if (read < 25) break;
    }
    return { frames: frames, textAt: textAt };
  }

  function decodeRecording(text) { return readRecording(text).frames; }

  // What is wrong with a file chosen in the page: a refusal (no replay) or a
  // warning (the replay stops early), as arenaweb says of --play.
  function judgeRecording(name, text) {
    if (text.indexOf('\0') >= 0) return { refusal: name + ' is not a text file (it holds a NUL byte)' };
    const read = readRecording(text);
    if (!read.frames.length) {
      return { refusal: name + ' holds no position records (' + (read.textAt === null ?
        'it is empty or only white space' : lineAndColumn(text, read.textAt) +
        ': text that is not a number') + ')' };
    }
    const n = read.frames.length;
    return { frames: read.frames, warning: read.textAt === null ? null :
      lineAndColumn(text, read.textAt) + ': text that is not a number; the replay ends there, after ' +
      n + (n === 1 ? ' frame' : ' frames') };
  }

  // ---- view ------------------------------------------------------------
  const canvas = document.getElementById('arena');
  const ctx = canvas.getContext('2d');
  const $ = function (id) { return document.getElementById(id); };
  const view = { zoom: 1, panX: 0, panY: 0 }; // screen = (v * 10 + 400) * zoom + pan
  const state = {
    link: 'connecting',   // arenaweb's WebSocket: connecting, open, gone
    live: null,           // last live status from arenaweb
    robots: [],           // what is drawn now
    snapshots: 0,         // snapshots received
    arrivals: [],         // arrival times of the last second's snapshots
    replay: null,         // { name, frames, index, playing, speed, fromServer }
    selected: null,       // id of the selected robot
    trails: new Map(),    // id -> [[x, y], ...]
    world: null,          // the world arenaweb draws (--world), or null
    error: null,          // what went wrong with a replay, shown until the next one
  };

  function screenX(x) { return (x * SCALE + ORIGIN) * view.zoom + view.panX; }
  function screenY(y) { return (y * SCALE + ORIGIN) * view.zoom + view.panY; }
  function worldX(sx) { return ((sx - view.panX) / view.zoom - ORIGIN) / SCALE; }
  function worldY(sy) { return ((sy - view.panY) / view.zoom - ORIGIN) / SCALE; }
  // The Qt viewer's pixel: truncation toward zero of the mapped value.
  function px(s) { return Math.trunc(s); }

  function size() { return { w: canvas.clientWidth, h: canvas.clientHeight }; }

  // Zooms by `factor` keeping the screen point (cx, cy) where it is.
  function zoomAbout(factor, cx, cy) {
    const zoom = Math.min(1000, Math.max(0.001, view.zoom * factor));
    const f = zoom / view.zoom;
    view.panX = cx - (cx - view.panX) * f;
    view.panY = cy - (cy - view.panY) * f;
    view.zoom = zoom;
    draw();
  }

  function drawable(r) {
    return Number.isFinite(r[F.x]) && Number.isFinite(r[F.y]) && Math.abs(r[F.x]) < 1e7 &&
      Math.abs(r[F.y]) < 1e7;
  }

  function fit() {
    const shown = state.robots.filter(drawable);
    if (!shown.length) return;
    let x0 = Infinity, x1 = -Infinity, y0 = Infinity, y1 = -Infinity;
    for (const r of shown) {
      x0 = Math.min(x0, r[F.x]); x1 = Math.max(x1, r[F.x]);
      y0 = Math.min(y0, r[F.y]); y1 = Math.max(y1, r[F.y]);
    }
    const margin = 3;
    x0 -= margin; x1 += margin; y0 -= margin; y1 += margin;
    const { w, h } = size();
    view.zoom = Math.min(1000, Math.max(0.001, Math.min(w / ((x1 - x0) * SCALE),
      h / ((y1 - y0) * SCALE))));
    view.panX = w / 2 - (((x0 + x1) / 2) * SCALE + ORIGIN) * view.zoom;
    view.panY = h / 2 - (((y0 + y1) / 2) * SCALE + ORIGIN) * view.zoom;
    draw();
  }

  function centreOn(robot) {
    const { w, h } = size();
    view.panX += w / 2 - screenX(robot[F.x]);
    view.panY += h / 2 - screenY(robot[F.y]);
  }

  // Grid step in world units: 1, 2 or 5 times a power of ten, at least 40 px.
  function gridStep() {
    const want = 40 / (SCALE * view.zoom);
    const p = Math.pow(10, Math.floor(Math.log10(want)));
    for (const m of [1, 2, 5, 10]) if (m * p >= want) return m * p;
    return 10 * p;
  }

  function numberText(v, digits) {
    if (v === null || v === undefined) return '—';
    return Number.isInteger(v) ? String(v) : v.toFixed(digits);
  }

  function drawGrid(w, h) {
    const step = gridStep();
    const left = worldX(0), right = worldX(w), top = worldY(0), bottom = worldY(h);
    ctx.lineWidth = 1;
    ctx.beginPath();
    ctx.strokeStyle = '#e6e6e6';
    for (let x = Math.ceil(left / step) * step; x <= right; x += step) {
      const s = Math.round(screenX(x)) + 0.5;
      ctx.moveTo(s, 0); ctx.lineTo(s, h);
    }
    for (let y = Math.ceil(top / step) * step; y <= bottom; y += step) {
      const s = Math.round(screenY(y)) + 0.5;
      ctx.moveTo(0, s); ctx.lineTo(w, s);
    }
    ctx.stroke();
    ctx.beginPath();
    ctx.strokeStyle = '#c8c8c8';
    const ax = Math.round(screenX(0)) + 0.5, ay = Math.round(screenY(0)) + 0.5;
    ctx.moveTo(ax, 0); ctx.lineTo(ax, h); ctx.moveTo(0, ay); ctx.lineTo(w, ay);
    ctx.stroke();
    // Scale bar, bottom left, above the status line.
    const length = step * SCALE * view.zoom;
    const bx = 16, by = h - 70;
    ctx.fillStyle = '#333';
    ctx.fillRect(bx, by, length, 3);
    ctx.fillRect(bx, by - 4, 1, 11);
    ctx.fillRect(bx + length - 1, by - 4, 1, 11);
    ctx.font = '11px sans-serif';
    ctx.fillText(numberText(step, 3).replace(/\.?0+$/, '') + (step === 1 ? ' unit' : ' units'),
      bx + 4, by - 4);
  }

  function colourOf(r) {
    return 'rgb(' + (truncInt(r[F.red]) & 255) + ',' + (truncInt(r[F.green]) & 255) + ',' +
      (truncInt(r[F.blue]) & 255) + ')';
  }

  // The disc's radius: the body's with "true size", else the designed one.
  function radius() { return $('trueSize').checked ? BODY_RADIUS : DESIGNED_RADIUS; }

  // The world under the robots as the Qt viewer draws it: grey lines for the
  // boundary and the walls, boxes and circles filled light grey.
  function drawWorld(world) {
    ctx.lineWidth = 1;
    ctx.strokeStyle = 'rgb(128,128,128)';
    ctx.fillStyle = 'rgb(224,224,224)';
    const line = function (x1, y1, x2, y2) {
      ctx.moveTo(px(screenX(x1)) + 0.5, px(screenY(y1)) + 0.5);
      ctx.lineTo(px(screenX(x2)) + 0.5, px(screenY(y2)) + 0.5);
    };
    for (const b of world.boxes) {
      const left = px(screenX(b[0])), top = px(screenY(b[1]));
      const right = px(screenX(b[2])), bottom = px(screenY(b[3]));
      ctx.fillRect(left, top, right - left + 1, bottom - top + 1);
      ctx.strokeRect(left + 0.5, top + 0.5, right - left, bottom - top);
    }
    for (const c of world.circles) {
      const left = px(screenX(c[0] - c[2])), right = px(screenX(c[0] + c[2]));
      const top = px(screenY(c[1] - c[2])), bottom = px(screenY(c[1] + c[2]));
      ctx.beginPath();
      ctx.ellipse((left + right + 1) / 2, (top + bottom + 1) / 2, Math.max(0.5, (right - left) / 2),
        Math.max(0.5, (bottom - top) / 2), 0, 0, 2 * Math.PI);
      ctx.fill();
      ctx.stroke();
    }
    ctx.beginPath();
    if (world.boundary) {
      const [x1, y1, x2, y2] = world.boundary;
      line(x1, y1, x2, y1); line(x2, y1, x2, y2); line(x2, y2, x1, y2); line(x1, y2, x1, y1);
    }
    for (const w of world.walls) line(w[0], w[1], w[2], w[3]);
    ctx.stroke();
  }

  function drawRobot(r, showId) {
    const x = r[F.x], y = r[F.y], heading = r[F.heading] === null ? 0 : r[F.heading];
    const RADIUS = radius();
    const left = px(screenX(x - RADIUS)), right = px(screenX(x + RADIUS));
    const top = px(screenY(y - RADIUS)), bottom = px(screenY(y + RADIUS));
    // The ellipse inscribed in the box left..right-1, top..bottom-1.
    const rx = Math.max(0.5, (right - left) / 2 - 0.5), ry = Math.max(0.5, (bottom - top) / 2 - 0.5);
    ctx.beginPath();
    ctx.ellipse((left + right) / 2, (top + bottom) / 2, rx, ry, 0, 0, 2 * Math.PI);
    ctx.fillStyle = colourOf(r);
    ctx.fill();
    ctx.lineWidth = 1;
    ctx.strokeStyle = '#000';
    ctx.stroke();
    ctx.beginPath();
    ctx.moveTo(px(screenX(x)) + 0.5, px(screenY(y)) + 0.5);
    ctx.lineTo(px(screenX(x + Math.cos(heading))) + 0.5, px(screenY(y + Math.sin(heading))) + 0.5);
    ctx.stroke();
    if (showId) {
      ctx.fillStyle = '#000';
      ctx.font = '11px sans-serif';
      ctx.fillText(String(truncInt(r[F.id])), right + 2, top + 2);
    }
  }

  function drawTrails() {
    ctx.lineCap = 'round';
    ctx.lineJoin = 'round';
    ctx.lineWidth = Math.max(1, 2 * radius() * SCALE * view.zoom);
    const byId = new Map();
    for (const r of state.robots) byId.set(r[F.id], r);
    for (const [id, points] of state.trails) {
      if (points.length < 2) continue;
      const robot = byId.get(id);
      ctx.strokeStyle = robot ? colourOf(robot) : '#999';
      ctx.globalAlpha = 0.35;
      ctx.beginPath();
      ctx.moveTo(screenX(points[0][0]), screenY(points[0][1]));
      for (let i = 1; i < points.length; i++) ctx.lineTo(screenX(points[i][0]), screenY(points[i][1]));
      ctx.stroke();
    }
    ctx.globalAlpha = 1;
    ctx.lineCap = 'butt';
    ctx.lineJoin = 'miter';
  }

  let drawPending = false;
  function draw() {
    if (drawPending) return;
    drawPending = true;
    requestAnimationFrame(drawNow);
  }

  function drawNow() {
    drawPending = false;
    const dpr = window.devicePixelRatio || 1;
    const { w, h } = size();
    if (canvas.width !== Math.round(w * dpr) || canvas.height !== Math.round(h * dpr)) {
      canvas.width = Math.round(w * dpr);
      canvas.height = Math.round(h * dpr);
    }
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    if ($('follow').checked && state.selected !== null) {
      const robot = state.robots.find(function (r) { return r[F.id] === state.selected; });
      if (robot && drawable(robot)) centreOn(robot);
    }
    ctx.fillStyle = '#fff';
    ctx.fillRect(0, 0, w, h);
    if ($('grid').checked) drawGrid(w, h);
    if (state.world) drawWorld(state.world);
    if ($('trails').checked) drawTrails();
    const showIds = $('ids').checked;
    for (const r of state.robots) if (drawable(r)) drawRobot(r, showIds);
    updateTable();
    updateStatus();
  }

  // ---- side table and status -------------------------------------------
  let tableShownAt = 0;
  let tableTimer = null;
  function updateTable(force) {
    const now = performance.now();
    // Many robots: at most twice a second, so the table never slows drawing.
    const every = state.robots.length > 200 ? 500 : 100;
    if (!force && now - tableShownAt < every) {
      if (!tableTimer) tableTimer = setTimeout(function () { tableTimer = null; updateTable(true); },
        every);
      return;
    }
    tableShownAt = now;
    const rows = [];
    for (const r of state.robots) {
      const id = truncInt(r[F.id]);
      rows.push('<tr data-id="' + id + '"' + (id === state.selected ? ' class="selected"' : '') +
        '><td>' + id + '</td><td><span class="swatch" style="background:' + colourOf(r) +
        '"></span>' + truncInt(r[F.red]) + ',' + truncInt(r[F.green]) + ',' + truncInt(r[F.blue]) +
        '</td><td>' + numberText(r[F.x], 2) + '</td><td>' + numberText(r[F.y], 2) + '</td><td>' +
        numberText(r[F.heading], 3) + '</td><td>' + numberText(r[F.leftSpeed], 2) + ' / ' +
        numberText(r[F.rightSpeed], 2) + '</td><td>' + truncInt(r[F.leftPower]) + ' / ' +
        truncInt(r[F.rightPower]) + '</td><td>' + truncInt(r[F.leftEncoder]) + ' / ' +
        truncInt(r[F.rightEncoder]) + '</td><td>' + (r[F.led] ? 'on' : 'off') + '</td></tr>');
    }
    document.querySelector('#robots tbody').innerHTML = rows.join('');
  }

  function snapshotsPerSecond() {
    const now = performance.now();
    while (state.arrivals.length && now - state.arrivals[0] > 1000) state.arrivals.shift();
    return state.arrivals.length;
  }

  function updateStatus() {
    const status = $('status');
    const parts = [];
    let link = state.link;
    if (state.replay) {
      const r = state.replay;
      const frame = r.frames[r.index];
      parts.push('replay ' + r.name + ': frame ' + (frame ? numberText(frame.frame, 0) : '—') +
        ' (' + (r.frames.length ? r.index + 1 : 0) + ' of ' + r.frames.length + ')');
      parts.push(r.playing ? 'playing at ' + r.speed + '×' : 'paused');
      parts.push(state.robots.length + ' robots');
      status.dataset.frame = frame ? String(frame.frame) : '';
      if (r.fromServer) link = 'replay';
    } else {
      delete status.dataset.frame;
    }
    if (!state.replay || !state.replay.fromServer) {
      if (state.link === 'gone') {
        parts.push('arenaweb is gone: reconnecting');
      } else if (state.link === 'connecting') {
        parts.push('connecting to arenaweb');
      } else if (state.live && state.live.mode === 'live') {
        const where = state.live.host + ':' + state.live.port;
        if (state.live.server === 'connected') {
          parts.push('connected to the server at ' + where);
          link = 'connected';
        } else {
          parts.push('waiting for the server at ' + where);
          link = 'waiting';
        }
        parts.push(snapshotsPerSecond() + ' snapshots/s');
        if (!state.replay) parts.push(state.robots.length + ' robots alive');
      }
    }
    if (state.replay && state.replay.warning) parts.push(state.replay.warning);
    if (state.error) {
      parts.unshift('replay error: ' + state.error);
      status.dataset.error = state.error;
    } else {
      delete status.dataset.error;
    }
    status.dataset.link = link;
    status.dataset.snapshots = String(state.snapshots);
    status.textContent = parts.join(' · ');
  }
  setInterval(updateStatus, 500);

  // ---- robots shown --------------------------------------------------------
  function show(robots) {
    state.robots = robots;
    if ($('trails').checked) {
      for (const r of robots) {
        if (!drawable(r)) continue;
        let points = state.trails.get(r[F.id]);
        if (!points) state.trails.set(r[F.id], points = []);
        const last = points[points.length - 1];
        if (!last || last[0] !== r[F.x] || last[1] !== r[F.y]) points.push([r[F.x], r[F.y]]);
        if (points.length > TRAIL_POINTS) points.splice(0, points.length - TRAIL_POINTS);
      }
    }
    draw();
  }

  // ---- replay --------------------------------------------------------------
  let replayClock = null;
  function startReplay(name, frames, fromServer, warning) {
    state.error = null;
    state.replay = { name: name, frames: frames, index: 0, playing: false, speed: 1,
      fromServer: fromServer, warning: warning || null };
    state.trails.clear();
    $('replay').hidden = false;
    $('live').hidden = fromServer;
    $('slider').max = String(Math.max(0, frames.length - 1));
    $('slider').value = '0';
    $('speed').value = '1';
    $('play').textContent = 'play';
    showFrame(0);
  }

  function showFrame(index) {
    const r = state.replay;
    r.index = Math.max(0, Math.min(index, r.frames.length - 1));
    $('slider').value = String(r.index);
    const frame = r.frames[r.index];
    $('frameText').textContent = frame ? 'frame ' + numberText(frame.frame, 0) : 'no frames';
    show(frame ? frame.robots : []);
  }

  function replayStep(now) {
    const r = state.replay;
    if (!r || !r.playing) { replayClock = null; return; }
    if (replayClock === null) replayClock = { at: now, carry: 0 };
    const frames = (now - replayClock.at) / 1000 * FRAME_RATE * r.speed + replayClock.carry;
    replayClock.at = now;
    const whole = Math.floor(frames);
    replayClock.carry = frames - whole;
    if (whole > 0) {
      if (r.index + whole >= r.frames.length - 1) {
        showFrame(r.frames.length - 1);
        setPlaying(false);
        return;
      }
      showFrame(r.index + whole);
    }
    requestAnimationFrame(replayStep);
  }

  function setPlaying(playing) {
    const r = state.replay;
    if (!r) return;
    if (playing && r.index >= r.frames.length - 1) showFrame(0);
    r.playing = playing;
    $('play').textContent = playing ? 'pause' : 'play';
    replayClock = null;
    if (playing) requestAnimationFrame(replayStep);
    updateStatus();
  }

  function leaveReplay() {
    state.replay = null;
    replayClock = null;
    state.trails.clear();
    $('replay').hidden = true;
    $('live').hidden = true;
    $('file').value = '';
    show(lastSnapshot);
  }

  // ---- arenaweb's WebSocket -----------------------------------------------
  let lastSnapshot = [];
  function onMessage(text) {
    let message;
    try { message = JSON.parse(text); } catch (e) { return; }
    if (message.type === 'snapshot' && Array.isArray(message.robots)) {
      state.snapshots++;
      state.arrivals.push(performance.now());
      lastSnapshot = message.robots;
      if (!state.replay) show(message.robots);
      else updateStatus();
    } else if (message.type === 'status') {
      const wasPlay = state.live && state.live.mode === 'play';
      state.live = message;
      if (message.mode === 'play' && !wasPlay) loadServerRecording();
      updateStatus();
    }
  }

  function loadServerRecording() {
    fetch('recording', { cache: 'no-store' }).then(function (response) {
      if (!response.ok) throw new Error(response.status);
      return response.json();
    }).then(function (recording) {
      if (!Array.isArray(recording.frames) || !recording.frames.length)
        throw new Error('it holds no frames');
      startReplay(recording.file, recording.frames, true, recording.warning);
    }).catch(function (error) {
      showError('the recording could not be loaded (' + error.message + ')');
    });
  }

  function showError(text) {
    state.error = text;
    updateStatus();
  }

  // The world file arenaweb was started with, if any: drawn under the robots,
  // robots then drawn at their true size.
  function loadWorld() {
    fetch('world', { cache: 'no-store' }).then(function (response) {
      return response.ok ? response.json() : null;
    }).then(function (world) {
      if (!world || world.type !== 'world') return;
      state.world = world;
      $('trueSize').checked = true;
      document.body.dataset.world = world.file;
      draw();
    }).catch(function () { /* no world: nothing to draw */ });
  }

  function connect() {
    state.link = 'connecting';
    const ws = new WebSocket((location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host +
      '/stream');
    ws.onopen = function () { state.link = 'open'; updateStatus(); };
    ws.onmessage = function (event) { onMessage(event.data); };
    ws.onclose = function () {
      state.link = 'gone';
      state.live = null;
      updateStatus();
      setTimeout(connect, 1000);
    };
  }

  // ---- controls ---------------------------------------------------------------
  function centre() { const { w, h } = size(); return [w / 2, h / 2]; }
  $('zoomIn').onclick = function () { zoomAbout(2, ...centre()); };
  $('zoomOut').onclick = function () { zoomAbout(0.5, ...centre()); };
  $('reset').onclick = function () { view.zoom = 1; view.panX = 0; view.panY = 0; draw(); };
  $('fit').onclick = function () { $('follow').checked = false; fit(); };
  for (const id of ['follow', 'ids', 'grid', 'trueSize']) $(id).onchange = draw;
  $('trails').onchange = function () { state.trails.clear(); draw(); };
  canvas.addEventListener('wheel', function (event) {
    event.preventDefault();
    const rect = canvas.getBoundingClientRect();
    const unit = event.deltaMode === 1 ? 33 : event.deltaMode === 2 ? 500 : 1;
    zoomAbout(Math.pow(2, -event.deltaY * unit / 300), event.clientX - rect.left,
      event.clientY - rect.top);
  }, { passive: false });
  let drag = null;
  canvas.addEventListener('mousedown', function (event) {
    drag = { x: event.clientX, y: event.clientY };
    canvas.classList.add('dragging');
  });
  window.addEventListener('mousemove', function (event) {
    if (!drag) return;
    const dx = event.clientX - drag.x, dy = event.clientY - drag.y;
    if (dx || dy) $('follow').checked = false;
    view.panX += dx; view.panY += dy;
    drag = { x: event.clientX, y: event.clientY };
    draw();
  });
  window.addEventListener('mouseup', function () { drag = null; canvas.classList.remove('dragging'); });
  document.querySelector('#robots tbody').addEventListener('click', function (event) {
    const row = event.target.closest('tr');
    if (!row) return;
    state.selected = Number(row.dataset.id);
    $('follow').checked = true;
    draw();
    updateTable(true);
  });
  window.addEventListener('resize', draw);

  $('play').onclick = function () { if (state.replay) setPlaying(!state.replay.playing); };
  $('speed').onchange = function () {
    if (!state.replay) return;
    state.replay.speed = Number($('speed').value);
    replayClock = null;
    updateStatus();
  };
  $('slider').oninput = function () {
    if (!state.replay) return;
    state.trails.clear();
    showFrame(Number($('slider').value));
  };
  $('live').onclick = leaveReplay;
  $('file').onchange = function () {
    const file = $('file').files[0];
    if (!file) return;
    const reader = new FileReader();
    reader.onload = function () {
      const judged = judgeRecording(file.name, reader.result);
      if (judged.refusal) {
        showError(judged.refusal);
        $('file').value = '';
        return;
      }
      startReplay(file.name, judged.frames, false, judged.warning);
    };
    reader.onerror = function () { showError('cannot read ' + file.name); };
    reader.readAsText(file);
  };

  // For people and tests who look inside.
  window.arenaweb = { view: view, state: state, decodeRecording: decodeRecording,
    readRecording: readRecording, STREAM_RECORD_FIELDS: STREAM_RECORD_FIELDS,
    POSITION_RECORD_FIELDS: POSITION_RECORD_FIELDS,
    zoomAbout: zoomAbout, screenX: screenX, screenY: screenY };

  connect();
  loadWorld();
  draw();
})();
