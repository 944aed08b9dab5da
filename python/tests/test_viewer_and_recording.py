"""The viewer stream cut into records and snapshots, whatever the pieces it
arrives in, and position files read as records."""

import socket
import threading

import pytest

import arena

R0 = "0;255;0;0;12.5;-3.25;1.5708;15;15;127;127;15000;15000;0;0;0;0;0;0;0;0;0;0;0;0;$"
R1 = "1;0;128;255;-1e+006;1e-005;-0.333333;0;-7.5;-20;300;-10;62;1;2;3;4;5;6;7;8;9;10;1;1;$"

REC0 = arena.RobotRecord(
    id=0, red=255, green=0, blue=0, x=12.5, y=-3.25, heading=1.5707999467849731,
    left_speed=15.0, right_speed=15.0, left_power=127, right_power=127,
    left_encoder=15000, right_encoder=15000, left_servo=0, right_servo=0,
    sensors=(0, 0, 0, 0, 0, 0, 0, 0), led=False, start_button=False,
)  # fmt: skip
REC1 = arena.RobotRecord(
    id=1, red=0, green=128, blue=255, x=-1000000.0, y=9.999999747378752e-06,
    heading=-0.33333298563957214, left_speed=0.0, right_speed=-7.5, left_power=-20,
    right_power=300, left_encoder=-10, right_encoder=62, left_servo=1, right_servo=2,
    sensors=(3, 4, 5, 6, 7, 8, 9, 10), led=True, start_button=True,
)  # fmt: skip

STREAM = R0 + R1 + R0 + R1 + R0


def test_a_record_reads_into_named_fields():
    record = arena.parse_robot_record(R1)
    assert record == REC1
    assert record.x == -1000000.0 and record.sensors[7] == 10 and record.led is True


@pytest.mark.parametrize(
    "text",
    [
        "1;2;3;$",
        R0.replace(";$", "$"),
        R0.replace("0;$", "0;0;$"),
        "",
    ],
)
def test_a_record_of_another_form_raises(text):
    with pytest.raises(arena.ProtocolError):
        arena.parse_robot_record(text)


def test_the_cutter_gives_the_same_records_for_a_stream_split_at_every_byte():
    cutter = arena.StreamCutter()
    records = []
    for byte in STREAM:
        records += cutter.feed(byte)
    assert records == [REC0, REC1, REC0, REC1, REC0]
    assert cutter.pending == ""


def test_the_cutter_refuses_a_record_without_end():
    cutter = arena.StreamCutter()
    cutter.feed("1;" * 1000)
    with pytest.raises(arena.ProtocolError, match="no record end"):
        for _ in range(100):
            cutter.feed("1;" * 1000)


def test_the_cutter_keeps_a_partial_record_for_the_next_piece():
    cutter = arena.StreamCutter()
    assert cutter.feed(R0 + R1[:10]) == [REC0]
    assert cutter.pending == R1[:10]
    assert cutter.feed(R1[10:]) == [REC1]


class StreamPeer:
    """A viewer port that sends a given text one byte per send, then closes
    (or stays silent)."""

    def __init__(self, text, close=True):
        self._listener = socket.create_server(("127.0.0.1", 0))
        self.port = self._listener.getsockname()[1]
        self._text = text.encode("latin-1")
        self._close = close
        self._done = threading.Event()
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        connection, _ = self._listener.accept()
        connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        for i in range(len(self._text)):
            connection.sendall(self._text[i : i + 1])
        if not self._close:
            self._done.wait(30)
        connection.close()
        self._listener.close()

    def finish(self):
        self._done.set()
        self._thread.join(30)


def test_the_viewer_iterates_snapshots_from_a_stream_sent_byte_by_byte():
    peer = StreamPeer(STREAM)
    with arena.Viewer("127.0.0.1", peer.port, timeout=20) as viewer:
        snapshots = list(viewer)
    peer.finish()
    # A snapshot ends where an id is not larger than the one before it; the
    # last one ends with the stream.
    assert snapshots == [[REC0, REC1], [REC0, REC1], [REC0]]


def test_the_viewer_gives_each_record_as_it_arrives():
    peer = StreamPeer(R0 + R1 + R0, close=False)
    with arena.Viewer("127.0.0.1", peer.port, timeout=20) as viewer:
        records = viewer.records()
        assert [next(records), next(records), next(records)] == [REC0, REC1, REC0]
    peer.finish()


def test_a_silent_viewer_port_raises_timeout():
    peer = StreamPeer(R0[:20], close=False)
    with arena.Viewer("127.0.0.1", peer.port, timeout=0.3) as viewer:
        with pytest.raises(arena.Timeout):
            list(viewer)
    peer.finish()


def test_a_malformed_stream_raises_protocol_error():
    peer = StreamPeer(R0 + "1;2;3;$")
    with arena.Viewer("127.0.0.1", peer.port, timeout=20) as viewer:
        with pytest.raises(arena.ProtocolError):
            list(viewer)
    peer.finish()


RECORDING = (
    "1 0 12.5 -3.25 1.57079637 -63 192 15 15 127 127 15000 15000 1 7 0 0 0 0 0 0 0 0 0 0\n"
    "1 1 -1000000 1e-05 -0.333333343 192 64 0 -7.5 -20 300 -10 62 0 7 1 2 3 4 5 6 7 8 9 10\n"
    "2\t0 13.25 -3.25 1.57079637 -63 192 15 15 127 127 15750 15750 1 8\n0 0 0 0 0 0 0 0 0 0\n"
)


def test_a_recording_reads_into_records_with_named_fields(tmp_path):
    path = tmp_path / "run.txt"
    path.write_text(RECORDING)
    records = arena.read_recording(path)
    assert records[1] == arena.RecordingRecord(
        frame=1, id=1, x=-1000000.0, y=9.999999747378752e-06, heading=-0.3333333432674408,
        red_shade=192, green_shade=64, left_speed=0.0, right_speed=-7.5, left_power=-20,
        right_power=300, left_encoder=-10, right_encoder=62, led=0, tick=7, left_servo=1,
        right_servo=2, sensors=(3, 4, 5, 6, 7, 8, 9, 10),
    )  # fmt: skip
    assert records[0].heading == 1.5707963705062866
    assert (records[0].red, records[0].green) == (255, 0)
    assert (records[1].red, records[1].green) == (0, 128)
    assert [r.frame for r in records] == [1, 1, 2]
    assert records[2].x == 13.25 and records[2].left_encoder == 15750 and records[2].tick == 8
    assert [[r.id for r in frame] for frame in arena.frames(records)] == [[0, 1], [0]]


def test_an_empty_recording_has_no_records(tmp_path):
    path = tmp_path / "empty.txt"
    path.write_text(" \n")
    assert arena.read_recording(path) == []


@pytest.mark.parametrize(
    "text, message",
    [
        (RECORDING + "1 2 3", "78 numbers are not whole records of 25"),
        (RECORDING.replace("-7.5", "x"), "<text>:2: 'x' is not a number"),
        (RECORDING.replace("-7.5", "inf"), "'inf' is not a number"),
        (RECORDING.replace("-7.5", "0x10"), "'0x10' is not a number"),
        (RECORDING.replace("-7.5", "1;"), "'1;' is not a number"),
    ],
)
def test_a_file_of_other_content_raises_recording_error(text, message):
    with pytest.raises(arena.RecordingError, match=message):
        arena.parse_recording(text)


# The reader rule of the package: where the viewers' playback stops at text
# or draws a last record cut short with the numbers before it, a library
# tells, and nothing of the file is returned.
@pytest.mark.parametrize(
    "tail, message",
    [
        ("end\n", "'end' is not a number"),
        # One number short of a whole record.
        ("3" + " 0" * 23 + "\n", "99 numbers are not whole records of 25"),
    ],
)
def test_the_reader_raises_where_the_playback_stops(tmp_path, tail, message):
    path = tmp_path / "positions.txt"
    path.write_text(RECORDING + tail)
    with pytest.raises(arena.RecordingError, match=message):
        arena.read_recording(path)
