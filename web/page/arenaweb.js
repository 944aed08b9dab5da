// The arena in a browser: live snapshots from arenaweb's WebSocket, or a
// position file replayed in the page. Robots are drawn as the Qt viewer
// draws them: a disc in the robot's colour with a black outline and a black
// heading line one unit long; 10 pixels per unit, the world origin at pixel
// (400, 400) and y growing downwards, before any zoom or pan.
'use strict';

(function () {
  const SCALE = 10;   // pixels per world unit at zoom 1
  const ORIGIN = 400; // pixel of the world origin at zoom 1, no pan
  const RADIUS = 1;   // disc radius, world units
  const FRAME_RATE = 20; // replay frames a second at 1x
  // Fields of a robot record (the viewer stream's order).
  const F = { id: 0, r: 1, g: 2, b: 3, x: 4, y: 5, heading: 6, leftSpeed: 7, rightSpeed: 8,
    leftPower: 9, rightPower: 10, leftEncoder: 11, rightEncoder: 12, led: 23 };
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

  // The viewer-stream record of a file record (file values 1 to 25).
  function streamRecordFromFile(v) {
    const r = new Array(25).fill(0);
    r[0] = v[1];
    r[1] = truncInt(192 - v[5]);
    r[2] = truncInt(192 - v[6]);
    r[3] = 255;
    r[4] = v[2]; r[5] = v[3]; r[6] = v[4];
    r[7] = v[7]; r[8] = v[8]; r[9] = v[9]; r[10] = v[10]; r[11] = v[11]; r[12] = v[12];
    r[13] = v[15]; r[14] = v[16];
    for (let s = 0; s < 8; s++) r[15 + s] = v[17 + s];
    r[23] = v[13];
    return r.map(function (x) { return Number.isFinite(x) ? x : null; });
  }

  // Frames of a position file: records of 25 numbers until the end or text
  // that is no number; a record cut short keeps the previous record's values
  // for its missing numbers; a new frame starts where the frame number changes.
  function decodeRecording(text) {
    const frames = [];
    const values = new Array(25).fill(0);
    let at = 0;
    for (;;) {
      let read = 0;
      while (read < 25) {
        const n = readNumber(text, at);
        if (!n) break;
        values[read++] = n.value;
        at = n.next;
      }
      if (read === 0) break;
      const frame = values[0];
      const last = frames[frames.length - 1];
      if (!last || !(last.frame === frame)) frames.push({ frame: frame, tick: values[14], robots: [] });
      frames[frames.length - 1].robots.push(streamRecordFromFile(values));
      if (read < 25) break;
    }
    return frames;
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
    return 'rgb(' + (truncInt(r[F.r]) & 255) + ',' + (truncInt(r[F.g]) & 255) + ',' +
      (truncInt(r[F.b]) & 255) + ')';
  }

  function drawRobot(r, showId) {
    const x = r[F.x], y = r[F.y], heading = r[F.heading] === null ? 0 : r[F.heading];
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
    ctx.lineWidth = Math.max(1, 2 * RADIUS * SCALE * view.zoom);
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
        '"></span>' + truncInt(r[F.r]) + ',' + truncInt(r[F.g]) + ',' + truncInt(r[F.b]) +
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
  function startReplay(name, frames, fromServer) {
    state.replay = { name: name, frames: frames, index: 0, playing: false, speed: 1,
      fromServer: fromServer };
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
      startReplay(recording.file, recording.frames, true);
    }).catch(function () {
      $('status').textContent = 'the recording could not be loaded';
    });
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
  for (const id of ['follow', 'ids', 'grid']) $(id).onchange = draw;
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
    reader.onload = function () { startReplay(file.name, decodeRecording(reader.result), false); };
    reader.onerror = function () { $('status').textContent = 'cannot read ' + file.name; };
    reader.readAsText(file);
  };

  // For people and tests who look inside.
  window.arenaweb = { view: view, state: state, decodeRecording: decodeRecording,
    zoomAbout: zoomAbout, screenX: screenX, screenY: screenY };

  connect();
  draw();
})();
